/*
 * Talks to the lobby by window messages, looking the window up again in each call because it can
 * close between calls. AskToClose sends and so blocks until the lobby answers, which is why
 * LobbyWait calls it on its own thread; TellInstalled posts and returns at once.
 */
#include "updater/app/lobby_window.h"

#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "product/product.h"

using product::kLobbyCloseMessage;
using product::kLobbyCloseWParam;
using product::kLobbyInstalledMessage;
using product::kLobbyInstalledWParam;
using product::kLobbyWindowClass;

bool WindowLobby::IsOpen() {
    return FindWindowA(kLobbyWindowClass, nullptr) != nullptr;
}

bool WindowLobby::AskToClose() {
    const HWND lobby = FindWindowA(kLobbyWindowClass, nullptr);
    if (!lobby)
        return false;
    ::SendMessageA(lobby, kLobbyCloseMessage, kLobbyCloseWParam, 0);
    return true;
}

void WindowLobby::TellInstalled(std::int32_t update_id) {
    if (HWND lobby = FindWindowA(kLobbyWindowClass, nullptr))
        PostMessageA(lobby, kLobbyInstalledMessage, kLobbyInstalledWParam,
                     static_cast<LPARAM>(update_id));
}
