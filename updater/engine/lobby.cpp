/*
 * Recognises either published lobby name, letter case aside, so that planning can map both to one
 * installed file.
 */
#include "updater/engine/lobby.h"

#include "product/product.h"
#include "updater/engine/names.h"

bool IsLobbyName(std::string_view name) {
    return pv::EqualNoCase(name, product::kLobbyExe) ||
           pv::EqualNoCase(name, product::kLobbyOtherExe);
}
