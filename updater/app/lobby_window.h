#pragma once
// The lobby reached through its top-level window, found by its class alone, with the messages
// the lobby answers (product/product.h).
#include "updater/engine/lobby.h"

class WindowLobby : public Lobby {
public:
    bool IsOpen() override;
    // Sends message 1128 (WM_USER + 104, wParam 1, lParam 0); the lobby closes its window in
    // answer.
    bool AskToClose() override;
    // Posts message 2024 (WM_USER + 1000, wParam 20, lParam the update id).
    void TellInstalled(std::int32_t update_id) override;
};
