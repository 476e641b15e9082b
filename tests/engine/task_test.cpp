// Where a task's file waits between the passes, and the folders made for it.
#include "tests/engine/engine_fixture.h"
#include <regex>

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using TaskTest = pvtest::UpdateEngineTest;

TEST_F(TaskTest, InADeepInstallFolderATemporaryPathNeverReachesTheLengthWindowsRefuses) {
    // An install folder of 237 characters: the files' own paths fit in 259, the usual
    // temporary paths one level deeper and with ".dtm" behind them would not.
    std::filesystem::path deep = dir / std::string(100, 'd');
    deep /= std::string(237 - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), 237u);
    std::filesystem::create_directories(deep);
    const std::string deep_temp = (deep / "Update").string();
    const std::vector<std::string> names = {"short.txt", "data/cards/deck-2.pak"};
    UpdateEngine e;
    RecordingSink s;
    ASSERT_TRUE(e.Open(&s, BaseUrl().c_str(), deep_temp.c_str(), (deep.string() + "/").c_str()));
    for (const std::string& name : names) {
        const std::string content = pvtest::Content(3000 + name.size(), 3);
        const std::string digest = Publish(name, content);
        ASSERT_LT((deep / name).string().size(), 260u);
        ASSERT_TRUE(
            e.AddTask(name.c_str(), static_cast<std::uint32_t>(content.size()), digest.c_str()));
    }
    ASSERT_EQ(e.DownloadAll(), PassResult::Done);
    std::vector<std::string> waiting;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(deep_temp))
        if (entry.is_regular_file()) {
            EXPECT_LT(entry.path().string().size(), 260u) << entry.path();
            waiting.push_back(entry.path().lexically_relative(deep_temp).string());
        }
    ASSERT_EQ(waiting.size(), 2u);
    // The short name fits as it is; the other waits under eight letters of its name's digest.
    if (waiting[0] != "short.txt.dtm")
        std::swap(waiting[0], waiting[1]);
    EXPECT_EQ(waiting[0], "short.txt.dtm");
    EXPECT_TRUE(std::regex_match(waiting[1], std::regex("[a-z2-7]{8}\\.dtm"))) << waiting[1];
    e.Install();
    for (const std::string& name : names)
        EXPECT_EQ(pvtest::ReadFile(deep / name), pvtest::Content(3000 + name.size(), 3)) << name;
    EXPECT_EQ(e.GetInstalledCount(), 2);
    EXPECT_EQ(e.GetLeftOutCount(), 0);
}

TEST(CreateFolders, MakesEveryFolderButTheLast) {
    pvtest::TempDir dir;
    std::string path = (dir / "a/b/c/file.txt").string();
    CreateFolders(path);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b/c/file.txt"));
    // A file in the way stops nothing else and is left alone.
    pvtest::WriteFile(dir / "f", "x");
    CreateFolders((dir / "f/g/h").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "f"));
}

} // namespace
