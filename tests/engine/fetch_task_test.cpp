// Each task's way to its temporary file: the one an earlier run left, or a failure before any
// request.
#include "tests/engine/engine_fixture.h"

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using FetchTaskTest = pvtest::UpdateEngineTest;

TEST_F(FetchTaskTest, AFolderWhereTheTemporaryFileBelongsFailsWithTheSystemsWords) {
    // A folder stops root too.
    OpenEngine(engine, sink);
    Queue("a.txt", pvtest::Content(1000, 17));
    std::filesystem::create_directories(Temporary("a.txt"));
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{NotifyFailed}));
    EXPECT_EQ(sink.All().back().text,
              std::optional<std::string>("下载 a.txt 文件失败：拒绝访问。"));
    EXPECT_EQ(Log(), (std::vector<std::string>{"下载失败：cannot open " + temp +
                                               "/a.txt.dtm: Is a directory"}));
    EXPECT_FALSE(std::filesystem::exists(Installed("a.txt")));
}

TEST_F(FetchTaskTest, KeptTemporaryFilesAreUsedWhenTheirDigestMatches) {
    const std::string kept = pvtest::Content(3000, 4), stale = pvtest::Content(4000, 5);
    OpenEngine(engine, sink);
    Queue("kept.bin", kept);
    Queue("stale.bin", stale);
    pvtest::PutFile(Temporary("kept.bin"), kept);
    pvtest::PutFile(Temporary("stale.bin"), "an older version");
    RunWorker();

    EXPECT_EQ(server.CountRequests(PackagePath("kept.bin")), 0);
    EXPECT_EQ(server.CountRequests(PackagePath("stale.bin")), 1);
    EXPECT_EQ(pvtest::ReadFile(Installed("kept.bin")), kept);
    EXPECT_EQ(pvtest::ReadFile(Installed("stale.bin")), stale);
    // Only the fetched file is announced, and the kept one does not count in the progress.
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{
                                  NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone,
                                  NotifyDownloadsDone, NotifyInstallStart, NotifyInstallDone}));
    EXPECT_EQ(sink.All()[sink.All().size() - 5].b, 4000u);
}

} // namespace
