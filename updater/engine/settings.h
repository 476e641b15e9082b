#pragma once
// The updater's settings as one value: read once at start-up from the lobby's login.ini and the
// updater's own INI file (updater/app/settings_reader.h), and handed to what needs them. Each
// field says where it comes from and what it is when missing or out of range.
#include <string>

// When a digest that the plan remembered between runs (plan/digest_cache.h) no longer serves:
// the file is read again at least once in every `checks` checks that look at it, and once its
// digest is `days` days old.
struct DigestCacheLimits {
    int days = 7;
    int checks = 20;
};

struct Settings {
    // login.ini [server1] name: the platform's name, in the window's title and the log's header.
    std::string platform_name;
    // login.ini [server1] UpdateIp: the update server when the own INI file names none.
    std::string update_host;

    // [Download] site1: the update server, with or without "http://" or "https://".
    std::string site;
    // [Setup] TempDir: the download folder's name below the install folder.
    std::string temp_folder;
    // [Security] ManifestKey: the publisher's Ed25519 public key as base64 text, or two
    // separated by a comma; empty takes manifests unsigned.
    std::string manifest_key;
    // [messages] ErrorMsg: the caption of the boxes that say the update failed.
    std::string failure_caption;

    // [Download] StallTimeout: seconds a transfer may receive nothing (1 to a day, default 60).
    int stall_timeout = 60;
    // [Download] Connections: packages fetched at once, each on a connection of its own (1 to
    // kMostConnections, default 6, the usual limit of browsers per server; 1 fetches one after
    // another).
    int connections = 6;
    static constexpr int kMostConnections = 16;
    // [Download] ManifestTimeout: seconds within which the whole manifest must have arrived
    // (1 to a day, default 120).
    int manifest_timeout = 120;
    // [Setup] DigestCache: whether the up-to-date check may take digests remembered from
    // earlier runs (anything but 0 lets it).
    bool digest_cache = true;
    // [Setup] DigestCacheDays, DigestCacheChecks (1 to 10,000): when a remembered digest must
    // be read again.
    DigestCacheLimits digest_cache_limits;
};
