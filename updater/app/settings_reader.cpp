/*
 * Gathers the updater's settings from two INI files into one Settings value. ReadSettings reads
 * the lobby's file first, because the update host found there becomes the download site when the
 * own file names none. Numbers go through ReadNumber, whose fallbacks are the values a fresh
 * Settings starts with.
 */
#include "updater/app/settings_reader.h"

#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/profile.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/log/executable.h"

#include <cstdlib>

namespace {

// The lobby's values were read into buffers of 255 bytes.
constexpr std::size_t kLobbyValueBuffer = 255;

// A whole number from the own INI file, from 1 to most; anything else is the default.
int ReadNumber(const std::string& ini, const char* section, const char* key, int default_value,
               long most) {
    const std::string text =
        pv::ReadProfileString(ini.c_str(), section, key, std::to_string(default_value).c_str());
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text without a leading number leaves end at the start, and a number too big for a long comes
    // back as LONG_MAX or LONG_MIN, so both give the default. Nothing is clamped: with most at
    // 86400, 86401 gives the default too. Text after the digits is ignored, so "30s" reads as 30.
    if (end == text.c_str() || value < 1 || value > most)
        return default_value;
    return static_cast<int>(value);
}

} // namespace

std::string OwnIniPath() {
    return ExecutableFolder() + OwnIniName();
}

std::string LobbyIniPath() {
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    // The cut keeps 259 characters, leaving room for a terminating zero; a longer path loses its
    // end.
    return (std::string(current) + "\\" + product::kLobbyIni).substr(0, MAX_PATH - 1);
}

Settings ReadSettings(const std::string& login_ini, const std::string& own_ini,
                      const std::string& download_site) {
    Settings s;
    s.platform_name = pv::ReadProfileString(login_ini.c_str(), "server1", "name",
                                            texts::kPlatformNameDefault, kLobbyValueBuffer);
    s.update_host = pv::ReadProfileString(login_ini.c_str(), "server1", "UpdateIp", "127.0.0.1",
                                          kLobbyValueBuffer);

    const char* own = own_ini.c_str();
    s.site = pv::ReadProfileString(own, "Download", "site1", s.update_host.c_str());
    s.temp_folder = pv::ReadProfileString(own, "Setup", "TempDir", product::kDefaultTempFolder);
    s.manifest_key = pv::ReadProfileString(own, "Security", "ManifestKey", "");
    s.failure_caption =
        pv::ReadProfileString(own, "messages", "ErrorMsg",
                              texts::Fill(texts::kFailureCaptionDefault, {download_site}).c_str());

    constexpr long kDay = 24 * 3600;
    s.stall_timeout = ReadNumber(own_ini, "Download", "StallTimeout", s.stall_timeout, kDay);
    s.connections =
        ReadNumber(own_ini, "Download", "Connections", s.connections, Settings::kMostConnections);
    s.manifest_timeout =
        ReadNumber(own_ini, "Download", "ManifestTimeout", s.manifest_timeout, kDay);
    // Only the exact text "0" turns the cache off; "00" or "no" leaves it on.
    s.digest_cache = pv::ReadProfileString(own, "Setup", "DigestCache", "1") != "0";
    DigestCacheLimits& limits = s.digest_cache_limits;
    limits.days = ReadNumber(own_ini, "Setup", "DigestCacheDays", limits.days, 10000);
    limits.checks = ReadNumber(own_ini, "Setup", "DigestCacheChecks", limits.checks, 10000);
    return s;
}
