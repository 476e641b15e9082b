#pragma once
// What the updater knows of the lobby program, which lies outside it: the name of its
// executable, the class of its top-level window and the two messages it is sent.
#include "platform/base/wintypes.h"

#include <string_view>

// The lobby's executable, without its extension, in the updater's folder.
inline constexpr char LobbyExeName[] = "Quenloft";

// The class of the lobby's top-level window, found by class alone.
inline constexpr char kLobbyWindowClass[] = "MoxQuenloft";

// Sent (WM_USER + 104, wParam 1, lParam 0) until the lobby's window is gone, before a lobby
// update; the lobby closes its window in answer.
inline constexpr UINT kLobbyCloseMessage = 1128;
inline constexpr WPARAM kLobbyCloseWParam = 1;

// Posted (WM_USER + 1000, wParam 20, lParam the update id) after every installation pass.
inline constexpr UINT kLobbyInstalledMessage = 2024;
inline constexpr WPARAM kLobbyInstalledWParam = 20;

// Update ids that update the lobby itself: it is closed first and started again after.
inline constexpr bool IsLobbyUpdate(int update_id) {
    return update_id == 6000 || update_id == 6001;
}

// Whether a manifest name is one of the two names the lobby's executable is published
// under, "Quenloft.exe" and "Quenloft131.exe", with ASCII letters in any case. A name with a
// folder in front is not.
bool IsLobbyName(std::string_view name);
