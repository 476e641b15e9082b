#pragma once
// The manifest check and the update plan. CheckManifest fetches the server's manifest, walks
// its file entries in document order and hands each to PlanEntry, which compares it with the
// file on disk and queues the files that are missing or differ.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class DigestCache;
class Downloader;

// How a message of the check is shown: plainly, or as a warning. The dialog picks the box
// (updater/app/message_box_type.h).
enum class MessageKind {
    Plain,
    Warning,
};

// What the check and the plan use of the update dialog, so that they can run without it.
class ManifestHost {
public:
    virtual ~ManifestHost() = default;
    // The folder of the updater's executable, ending in a separator.
    virtual const std::string& GetInstallFolder() const = 0;
    // Adds a queued file's size to the bytes the update will fetch.
    virtual void AddTotalBytes(std::uint32_t size) = 0;
    // The download queue, opened (its session carries the manifest's request too).
    virtual Downloader& GetEngine() = 0;
    // ShowWindow with SW_SHOW on the dialog.
    virtual void ShowDialog() = 0;
    // A message box owned by the dialog, with an OK button; the button pressed.
    virtual int ShowMessage(const char* text, const char* caption, MessageKind kind) = 0;
};

// The values of one manifest `file` element. Texts are code page 936.
struct ManifestEntry {
    std::string filename;
    std::uint32_t filesize = 0;
    std::string fileversion;
    std::string md5;
};

enum class PlanResult {
    Current, // the file on disk has the manifest's digest
    Queued,  // missing or different: a task was queued
    Stopped, // the entry's size is 0, which ends the whole check
};

// Plans one entry. Throws for a file that exists but cannot be digested, and for a name or
// digest that does not fit a task (more than 63 bytes) or a name that would leave the install
// folder; the check's one failure place handles both.
// digest_of gives the digest of the file at a path (GetFileMd5 when none is given), so that
// the check can read files ahead or remember them between runs; known, where the check has
// already looked, spares a second look at the same file.
struct KnownFile {
    std::string local; // the entry's file in the install folder
    bool exists = false;
};
PlanResult PlanEntry(const ManifestEntry& entry, ManifestHost& dialog,
                     const std::function<std::string(const std::string&)>& digest_of = {},
                     const KnownFile* known = nullptr);

// The check's work once the manifest's bytes are in: reads every entry of body and plans
// each, in document order, with digests through cache (none when null). 1 when at least one
// file was queued and no entry stopped the check, else 0. Throws for what fails the check (not
// XML, an entry that cannot be read or planned), and then entry names the file read last.
int PlanManifest(const std::string& body, ManifestHost& dialog, DigestCache* cache,
                 ManifestEntry& entry);

// 1 when the whole manifest was processed and at least one file was queued; 0 otherwise,
// including after a failure, which has been shown in a message box.
//
// manifest_key: the publisher's Ed25519 public key as base64 text, two such keys separated by a
// comma, or empty. With a key, the signature at url + ".sig" must verify by one of them over the
// manifest's exact bytes before anything in it is read, and the manifest's stamp must be no
// older than one already taken under its name and not expired (manifest_stamp.h); a signature
// that is missing or wrong, a key that is not one, and a stamp that is refused fail the check
// like an unreachable server, and are logged naming the address.
int CheckManifest(const char* url, ManifestHost& dialog, std::string_view manifest_key = {});
