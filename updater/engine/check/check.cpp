#include "updater/engine/check/check.h"

#include "format/server.h"
#include "platform/services/net.h"
#include "platform/services/signature.h"
#include "platform/win32/kernel/files.h"
#include "product/texts.h"
#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/failure.h"
#include "updater/engine/plan/digest_cache.h"
#include "updater/log/update_log.h"

#include <memory>
#include <vector>

namespace {

// A manifest that the configured key does not vouch for. Unlike the check's other failures it
// is logged as such, so that an operator can tell a forged or unsigned manifest from a dead
// server.
UpdateFailure Unsigned(const std::string& url, const std::string& why) {
    return UpdateFailure("", why, {texts::Fill(texts::kLogManifestUnsigned, {url, why})});
}

// The publisher's public keys, decoded once the check begins, so that a broken setting stops
// every update instead of quietly turning the check off. Two keys, separated by a comma, let
// an operator move to a new key while players still hold manifests signed with the old one.
std::vector<std::string> DecodeManifestKeys(const std::string& url, std::string_view manifest_key) {
    std::vector<std::string> keys;
    for (;;) {
        const std::size_t comma = manifest_key.find(',');
        std::string_view text = manifest_key.substr(0, comma);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        std::string key;
        if (!pv::Base64Decode(text, key) || key.size() != 32)
            throw Unsigned(url, "ManifestKey is not the base64 text of one or two 32-byte keys");
        keys.push_back(std::move(key));
        if (comma == std::string_view::npos)
            break;
        manifest_key.remove_prefix(comma + 1);
    }
    if (keys.size() > 2)
        throw Unsigned(url, "ManifestKey is not the base64 text of one or two 32-byte keys");
    return keys;
}

// Fetches url + ".sig" on the manifest's session and checks it against the body's exact bytes:
// any one of the keys may have signed it.
void VerifyManifest(CInternetSession& session, const std::string& url, const std::string& body,
                    const std::vector<std::string>& keys) {
    const std::string sig_url = SignatureAddress(url);
    pv::HttpResponse response;
    try {
        response = pv::HttpGet(session, sig_url.c_str());
    } catch (const std::exception& e) {
        throw Unsigned(url, std::string("no signature: ") + e.what());
    }
    if (response.status != 200)
        throw Unsigned(url, "no signature: status " + std::to_string(response.status));
    std::string signature;
    if (!pv::Base64Decode(response.body, signature) || signature.size() != 64)
        throw Unsigned(url, "the signature is not the base64 text of 64 bytes");
    for (const std::string& key : keys)
        if (pv::Ed25519Verify(key, body, signature))
            return;
    throw Unsigned(url, "the signature does not match the manifest");
}

// The reason a manifest request failed, without the address that the log line names already.
std::string Reason(const std::string& url, const std::string& what) {
    if (what.compare(0, url.size() + 2, url + ": ") == 0)
        return what.substr(url.size() + 2);
    return what;
}

// Digests remembered from earlier runs, written back however the check ends.
class CheckCache {
public:
    explicit CheckCache(const CheckContext& context) {
        if (context.settings.digest_cache)
            cache_ = std::make_unique<DigestCache>(
                context.place.download_folder + "/" + DigestCache::kFileName,
                context.place.install_folder,
                DigestCache::Options{context.settings.digest_cache_limits, "",
                                     context.digest_clock});
    }
    ~CheckCache() {
        if (cache_)
            cache_->Save();
    }
    CheckCache(const CheckCache&) = delete;
    CheckCache& operator=(const CheckCache&) = delete;
    DigestCache* Get() const { return cache_.get(); }

private:
    std::unique_ptr<DigestCache> cache_;
};

UpdatePlan Failed(const std::string& why) {
    UpdatePlan plan;
    plan.end = PlanEnd::Failed;
    plan.why = why;
    return plan;
}

} // namespace

std::string FetchManifest(CInternetSession& session, const std::string& url, int timeout,
                          std::string_view keys) {
    const std::vector<std::string> decoded =
        keys.empty() ? std::vector<std::string>() : DecodeManifestKeys(url, keys);
    pv::HttpResponse response = pv::HttpGet(session, url.c_str(), timeout, kManifestMaxBytes);
    if (response.status != 200)
        throw UpdateFailure("", "HTTP " + std::to_string(response.status), {});
    if (!decoded.empty())
        VerifyManifest(session, url, response.body, decoded);
    return std::move(response.body);
}

void AcceptStamp(const ManifestContents& contents, const std::string& url,
                 const std::string& download_folder) {
    if (!contents.stamp_error.empty())
        throw Unsigned(url, contents.stamp_error);
    const ManifestStamp& stamp = contents.stamp;
    // Whole seconds on both sides, as an expiry's text says no more.
    const std::int64_t now_ns = pv::FileClockNow();
    const std::int64_t now = now_ns / 1'000'000'000 - (now_ns % 1'000'000'000 < 0 ? 1 : 0);
    if (stamp.expires && now >= *stamp.expires)
        throw Unsigned(url, "the manifest expired at " + UtcTimeText(*stamp.expires) + " (serial " +
                                std::to_string(stamp.serial) + ")");
    SeenSerials seen(download_folder + "/" + SeenSerials::kFileName);
    // The manifest's name, as the updater's command line gave it.
    const std::string name = ManifestNameOfAddress(url);
    if (stamp.name && *stamp.name != name)
        throw Unsigned(url, "a manifest signed for another name: " + *stamp.name + ", asked for " +
                                name + " (serial " + std::to_string(stamp.serial) + ")");
    // A manifest without a name is one of a publisher before names: taken, so that a tree not
    // published again since keeps updating its players. Once a named one was taken under this
    // name the tree's publisher writes names, so an unnamed one is then an old manifest of any
    // name, served to get round the check above.
    const bool named = seen.Named(name);
    if (!stamp.name && named)
        throw Unsigned(url, "a manifest signed without its name, where one signed with it was "
                            "taken: asked for " +
                                name + " (serial " + std::to_string(stamp.serial) + ")");
    std::uint64_t highest = 0;
    const bool known = seen.Get(name, highest);
    if (known && stamp.serial < highest)
        throw Unsigned(url, "an older manifest than one already seen: serial " +
                                std::to_string(stamp.serial) + ", already seen " +
                                std::to_string(highest));
    if (!known || stamp.serial > highest || (stamp.name && !named))
        seen.Record(name, stamp.serial, stamp.name.has_value());
}

UpdatePlan CheckManifest(const std::string& url, const CheckContext& context) {
    Log(texts::Fill(texts::kLogCheck, {url}));
    const Settings& settings = context.settings;
    const CheckCache cache(context);
    UpdatePlan plan;
    try {
        if (!context.session)
            throw UpdateFailure("", "the engine has no session", {});
        const std::string body =
            FetchManifest(*context.session, url, settings.manifest_timeout, settings.manifest_key);
        const ManifestContents contents = ReadManifest(body);
        if (!settings.manifest_key.empty())
            AcceptStamp(contents, url, context.place.download_folder);
        plan = PlanUpdate(contents, context.place, cache.Get());
    } catch (const UpdateFailure& failure) {
        plan = Failed(failure.what());
        // A failure that brings its own lines is logged by them alone.
        if (!failure.LogLines().empty()) {
            for (const std::string& line : failure.LogLines())
                Log(line);
            return plan;
        }
    } catch (const std::exception& e) {
        // The platform's own errors (the request, the document): the box names a file at
        // most; the operator needs to know what the server did.
        plan = Failed(e.what());
    }
    if (plan.end == PlanEnd::Failed)
        Log(texts::Fill(texts::kLogManifestFailedBecause, {url, Reason(url, plan.why)}));
    return plan;
}
