#pragma once
// What the tests of the manifest check share: a plan's outline as the dialog shows it, manifests
// written as the publisher writes them, and the check of a manifest served by the test's server,
// signed or not.
#include "platform/services/net.h"
#include "platform/services/signature.h"
#include "platform/win32/kernel/files.h"
#include "tests/engine/engine_fixture.h"
#include "updater/engine/check/check.h"
#include "updater/engine/check/manifest_stamp.h"
#include "updater/log/executable.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace checktest {

// How a plan ended before its last entry, naming the file read last, as the dialog's box
// shows it: nothing for a plan that ended complete.
struct Stop {
    PlanEnd end = PlanEnd::Complete;
    std::string name;
    bool operator==(const Stop&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stop& s) {
    return out << "{" << static_cast<int>(s.end) << ", " << pv::GbkToUtf8(s.name) << "}";
}

inline Stop StopOf(const UpdatePlan& plan) {
    if (plan.end == PlanEnd::Complete)
        return {};
    return {plan.end, plan.last.filename};
}

inline Stop Failure(const std::string& name) {
    return {PlanEnd::Failed, name};
}

inline Stop ZeroSize(const std::string& name) {
    return {PlanEnd::ZeroSize, name};
}

struct Queued {
    std::string name;
    std::int32_t size;
    std::string digest;
    bool operator==(const Queued&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Queued& q) {
    return out << "{" << pv::GbkToUtf8(q.name) << ", " << q.size << ", " << q.digest << "}";
}

inline std::vector<Queued> Tasks(const UpdatePlan& plan) {
    std::vector<Queued> tasks;
    for (const ManifestEntry& file : plan.files)
        tasks.push_back({file.filename, static_cast<std::int32_t>(file.filesize), file.md5});
    return tasks;
}

inline std::string File(const std::string& name, const std::string& size, const std::string& md5) {
    return "<file filename=\"" + name + "\" filesize=\"" + size + "\" fileversion=\"1.0\" md5=\"" +
           md5 + "\"/>";
}

inline std::string Manifest(const std::string& files, const std::string& encoding = "UTF-8") {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<manifest><filelist>" + files +
           "</filelist></manifest>";
}

inline const std::string kDigestA(32, 'a');
inline const std::string kDigestB(32, 'b');
inline const std::string kDigestC(32, 'c');

// The check of manifests served by this test's server, in the context the dialog gives it.
class CheckTest : public pvtest::EngineTest {
protected:
    // The check of the manifest at url in a context of its own on this server's session with
    // settings, over the install folder and its download folder, which the engine's opening
    // makes before the check; prepare sees the context before the check.
    UpdatePlan CheckAt(const std::string& url, const Settings& settings = {},
                       const std::function<void(CheckContext&)>& prepare = {}) {
        std::filesystem::create_directories(temp);
        CInternetSession session(ExecutableStem());
        session.SetStallTimeout(settings.stall_timeout);
        CheckContext context;
        context.session = &session;
        context.settings = settings;
        context.place = {InstallFolder(), temp, OwnIniName()};
        if (prepare)
            prepare(context);
        return CheckManifest(url, context);
    }
    UpdatePlan Check(const std::string& manifest) {
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", manifest);
        return CheckAt(ManifestUrl());
    }
    std::string ManifestUrl() const { return BaseUrl() + "xml/Quenloft.xml"; }
};

// A manifest signed with the publisher's key, served beside its signature.
class SignedManifestTest : public CheckTest {
protected:
    SignedManifestTest()
        : key(pv::Ed25519Generate()), public_key(pv::Base64Encode(key.public_raw)) {}

    void Serve(const std::string& text, const std::string& signature) {
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", text);
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml.sig", signature);
    }
    std::string SignatureText(const std::string& text) const {
        return pv::Base64Encode(pv::Ed25519Sign(key.private_pem, text)) + "\n";
    }
    // The check at url with keys as the ManifestKey setting.
    UpdatePlan CheckWithKey(const std::string& url, const std::string& keys) {
        Settings settings;
        settings.manifest_key = keys;
        return CheckAt(url, settings);
    }

    pv::Ed25519KeyPair key;
    std::string public_key;
    const std::string manifest =
        Manifest(File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB));
};

// A signed manifest's stamp: what makes an older or a stale one lose to what was taken before.
class StampedManifestTest : public SignedManifestTest {
protected:
    static std::string Stamped(std::uint64_t serial, const std::string& expires = "") {
        const std::string files = File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest serial=\"" +
               std::to_string(serial) + "\"" +
               (expires.empty() ? "" : " expires=\"" + expires + "\"") + "><filelist>" + files +
               "</filelist></manifest>";
    }
    // One check of the manifest, signed by signer: the tasks it queued, and the log line of a
    // refusal (empty when it was taken).
    struct Outcome {
        std::size_t tasks = 0;
        std::string refusal;
    };
    Outcome CheckSigned(const std::string& text, const std::string& keys,
                        const pv::Ed25519KeyPair* signer = nullptr) {
        Serve(text, pv::Base64Encode(pv::Ed25519Sign((signer ? *signer : key).private_pem, text)));
        const std::size_t lines = Log().size();
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), keys);
        Outcome outcome{plan.files.size(), ""};
        const std::vector<std::string> log = Log();
        if (!plan.Ready()) {
            EXPECT_EQ(StopOf(plan), Failure(""));
            EXPECT_EQ(log.size(), lines + 2);
            const std::string prefix = "清单签名未通过验证：" + ManifestUrl() + " (";
            if (log.size() == lines + 2 && log.back().rfind(prefix, 0) == 0)
                outcome.refusal = log.back().substr(prefix.size());
        }
        return outcome;
    }
    std::filesystem::path Memory() const {
        return std::filesystem::path(temp) / "ManifestSerials.dat";
    }
    static std::string Days(int days) {
        return UtcTimeText(pv::FileClockNow() / 1'000'000'000 + std::int64_t{days} * 86'400);
    }
};

} // namespace checktest
