#pragma once
// Reads the updater's settings (updater/engine/settings.h), once, at start-up.
#include "updater/engine/settings.h"

#include <string>

// The updater's own INI file: its executable's path with ".INI" in place of the extension.
std::string OwnIniPath();

// The lobby's login.ini in the current folder, which the lobby starts the updater from; cut to
// a path buffer, as the platform's paths are.
std::string LobbyIniPath();

// The settings from the lobby's login.ini and the updater's own INI file, with the INI rules
// (sections and keys in any case, values trimmed, the default when missing) and each value cut
// to the buffer it has always been read into: 255 bytes for login.ini, 4096 for the own file.
// download_site is the product's site, which the default failure caption sends the player to.
Settings ReadSettings(const std::string& login_ini, const std::string& own_ini,
                      const std::string& download_site);
