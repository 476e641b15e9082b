// Packages at their addresses by content: asked for there, where caches may answer, when the
// manifest names that address, and by their names when it holds nothing.
#include "format/coder.h"
#include "format/package_stream.h"
#include "format/server.h"
#include "tests/engine/engine_fixture.h"

namespace {

using pvtest::RecordingSink;

// Every test starts with the package already published under its name, because the constructor
// puts it there. A test that also wants it at its address by content calls PutAtContentAddress
// before Run.
class ContentTest : public pvtest::EngineTest {
protected:
    static constexpr const char* kName = "data\\cards.pak";

    // The digest is that of the unpacked content, as Publish returns it, not of the compressed
    // package.
    ContentTest() : content(pvtest::Content(50000, 3)) { digest = Publish(kName, content); }

    std::string ContentRequest() const { return "/update1916/" + ContentPath(digest); }
    void PutAtContentAddress() const {
        // The leading slash has to go: joining an absolute path to server_root would discard
        // server_root.
        pvtest::PutFile(server_root / ContentRequest().substr(1), pvtest::Pack(content));
    }
    // The request for path, as the server logged it.
    std::string RequestOf(const std::string& path) const {
        // The closing quote is part of the match, so a longer path that merely begins with this
        // one is passed over.
        for (const std::string& request : server.Requests())
            if (request.find("\"path\": \"" + path + "\"") != std::string::npos)
                return request;
        // An empty result makes the callers' searches fail, so a request that never came fails the
        // test too.
        return "";
    }

    std::int32_t Run() {
        RecordingSink sink;
        UpdateEngine engine;
        OpenEngine(engine, sink);
        UpdatePlan plan;
        ManifestEntry entry{kName, static_cast<std::uint32_t>(content.size()), "1", digest, {}};
        entry.content_addressed = true;
        plan.files = {entry};
        engine.Queue(plan);
        EXPECT_TRUE(pvtest::RunToEnd(engine, sink));
        // RunToEnd has shut the engine down by now, so no later notification can follow this one.
        return sink.All().back().code;
    }

    std::string content;
    std::string digest;
};

TEST_F(ContentTest, APackageIsFetchedAtItsAddressByContentWhereCachesMayAnswer) {
    PutAtContentAddress();
    EXPECT_EQ(Run(), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / "data/cards.pak") == content);
    EXPECT_EQ(server.CountRequests(ContentRequest()), 1);
    // The package is there under its name as well, so a count of zero shows the name was not
    // needed.
    EXPECT_EQ(server.CountRequests("/update1916/7Zip/data/cards.pak.tl"), 0);
    const std::string request = RequestOf(ContentRequest());
    EXPECT_NE(request.find("\"cache_control\": null"), std::string::npos) << request;
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(ContentTest, AnAddressByContentThatHoldsNothingFallsBackToTheName) {
    EXPECT_EQ(Run(), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / "data/cards.pak") == content);
    EXPECT_EQ(server.CountRequests(ContentRequest()), 1);
    EXPECT_EQ(server.CountRequests("/update1916/7Zip/data/cards.pak.tl"), 1);
    // The package by its name is asked past the caches, as ever.
    const std::string request = RequestOf("/update1916/7Zip/data/cards.pak.tl");
    EXPECT_NE(request.find("\"cache_control\": \"no-cache\""), std::string::npos) << request;
    // The logged address has two slashes after 7Zip, while the request counted above has one.
    EXPECT_EQ(Log(),
              std::vector<std::string>{"内容地址没有文件包：" + server.Url(ContentRequest()) +
                                       "，改用：" + BaseUrl() + "7Zip//data/cards.pak.tl"});
}

} // namespace
