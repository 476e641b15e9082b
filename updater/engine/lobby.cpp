#include "updater/engine/lobby.h"

#include "updater/engine/names.h"

bool IsLobbyName(std::string_view name) {
    return pv::EqualNoCase(name, "Quenloft.exe") || pv::EqualNoCase(name, "Quenloft131.exe");
}
