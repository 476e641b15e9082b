#include "updater/engine/lobby.h"

#include "updater/engine/names.h"

bool IsLobbyName(std::string_view name) {
    return EqualNoCase(name, "Quenloft.exe") || EqualNoCase(name, "Quenloft131.exe");
}
