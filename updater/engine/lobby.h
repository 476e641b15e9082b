#pragma once
// What the updater knows of the lobby program, which lies outside it (its names and numbers are
// in product/product.h): the names it is published under, and the exchange with its window, which
// the engine and the wait before a lobby update go through without reaching windows themselves.
#include <cstdint>
#include <string_view>

// Whether a manifest name is one of the two names the lobby's executable is published
// under, product::kLobbyExe and product::kLobbyOtherExe, with ASCII letters in any case. A name
// with a folder in front is not.
bool IsLobbyName(std::string_view name);

// The running lobby as the updater speaks to it. The dialog provides it, over the lobby's
// top-level window (updater/app/lobby_window.h). Every call may come from any thread, and
// each finds the lobby anew: it may close or start between two calls.
class Lobby {
public:
    virtual ~Lobby() = default;
    // Whether the lobby is running.
    virtual bool IsOpen() = 0;
    // Asks the lobby to close and returns once it has answered, however long that takes.
    // False, with nothing asked, when the lobby is not running.
    virtual bool AskToClose() = 0;
    // Tells the lobby, without waiting for it, that an installation pass of the update ended;
    // nothing when it is not running.
    virtual void TellInstalled(std::int32_t update_id) = 0;
};
