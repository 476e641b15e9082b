// The engine's one failure: what it tells the player and the log for each kind of cause.
#include "platform/base/errors.h"
#include "updater/engine/failure.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateFailure, TellsTheFileAndTheSystemsWordsAndLogsTheCause) {
    struct Case {
        const char* label;
        UpdateFailure failure;
        // The system's words follow a full-width colon only when the error carries them; without
        // them the text ends at 文件失败. The "why" given to the last case is not told to the player
        // either.
        std::string told;
        // Of puts 下载失败： before the error's own text, while Logged passes its line through
        // unchanged.
        std::vector<std::string> log;
        // Set by the kind of error, not the subject: the HTTP 404 line comes from a server, yet
        // counts as false because no InternetError lies behind it.
        bool from_network;
    } cases[] = {
        {"the network, with words",
         UpdateFailure::Of("a.bin", pv::InternetError("http://h/a: reset", "连接被重置")),
         "下载 a.bin 文件失败：连接被重置",
         {"下载失败：http://h/a: reset"},
         true},
        {"the network, without words (an abort)",
         UpdateFailure::Of("a.bin", pv::InternetError("http://h/a: aborted")),
         "下载 a.bin 文件失败",
         {"下载失败：http://h/a: aborted"},
         true},
        {"a file",
         UpdateFailure::Of("b.dll", pv::FileError("cannot open /t/b.dll.dtm", "拒绝访问。")),
         "下载 b.dll 文件失败：拒绝访问。",
         {"下载失败：cannot open /t/b.dll.dtm"},
         false},
        {"a line of the log's own",
         UpdateFailure::Logged("c.txt", "下载错误 HTTP 404 -- http://h/c"),
         "下载 c.txt 文件失败",
         {"下载错误 HTTP 404 -- http://h/c"},
         false},
        {"nothing to log", UpdateFailure("d.txt", "why", {}), "下载 d.txt 文件失败", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.failure.Told(), c.told);
        EXPECT_EQ(c.failure.LogLines(), c.log);
        EXPECT_EQ(c.failure.FromNetwork(), c.from_network);
    }
    // A retry's line names the cause as the failure itself gives it.
    EXPECT_STREQ(cases[0].failure.what(), "http://h/a: reset");
    // Picked by position, so a case inserted above the Logged one shifts this index.
    EXPECT_STREQ(cases[3].failure.what(), "下载错误 HTTP 404 -- http://h/c");
}

} // namespace
