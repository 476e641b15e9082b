#pragma once
// The manifest check: fetch (the manifest's bytes and, with a key, its signature and stamp),
// read (ReadManifest) and plan (PlanUpdate), with the check's log lines. It returns the plan;
// the dialog decides what to show.
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CInternetSession;

// Far beyond any client's manifest (ten thousand entries take about 1.5 MB), and small
// enough that a server cannot make the updater hold whatever it sends.
inline constexpr std::size_t kManifestMaxBytes = 32u << 20;

// The manifest's bytes at url over session, within timeout seconds. With keys (the publisher's
// Ed25519 public keys as ManifestKey's base64 text; empty for none), the signature at
// url + ".sig" must verify by one of them over the exact bytes before anything in them is read.
// Throws UpdateFailure for a signature that is missing or wrong and a key that is not one (with
// its log line) and for an answer other than 200, and the platform's errors for the request.
std::string FetchManifest(CInternetSession& session, const std::string& url, int timeout,
                          std::string_view keys);

// With a key, the manifest's stamp must name the manifest that url asks for (or, from a
// publisher before names, none, until a named one was taken), be no older than one already
// taken under that name (remembered in download_folder) and not expired (manifest_stamp.h); a
// refused one throws UpdateFailure with its log line, and nothing is written for it.
void AcceptStamp(const ManifestContents& contents, const std::string& url,
                 const std::string& download_folder);

// What the check reads, and nothing of the stages after it.
struct CheckContext {
    // The session the manifest and its signature are fetched on: the download's first
    // connection, which then keeps its connection to the server for the first package.
    CInternetSession* session = nullptr;
    // The manifest's time limit and key, and whether digests are remembered between runs
    // within their limits.
    Settings settings;
    // Where the plan puts files; its download folder keeps the stamps taken and the digests
    // remembered.
    InstallPlace place;
    // The clock the remembered digests go by (pv::FileClockNow when empty), which tests set.
    std::function<std::int64_t()> digest_clock;
};

// The whole check in a context, with digests remembered between runs when the settings allow.
// Logs "分析UEL" first, and a failure's line naming the address and the reason; then the plan
// ends Failed, naming the file read last (none for a failure before the entries). Never throws.
UpdatePlan CheckManifest(const std::string& url, const CheckContext& context);
