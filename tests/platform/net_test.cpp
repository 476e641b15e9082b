// What every implementation of net.h must do, against tests/server.py on 127.0.0.1: built for
// Linux (curl) and for Windows (WinINet, under Wine; windows/tests/). An error's words come
// from the system on Windows and from us on Linux, so here an error is held to what both say:
// the URL first, and the texts that are ours on both targets.
#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using pvtest::ErrorOf;

using Clock = std::chrono::steady_clock;

// A level of QueryInfo that a connection does not answer (WinINet's HTTP_QUERY_DATE).
constexpr DWORD kQueryDate = 9;

// The term i / 251 keeps blocks apart: i * 131 alone repeats every 256 bytes, so all blocks of
// 8192 would be equal and a lost or swapped one would go unnoticed. A shorter pattern is the
// beginning of a longer one.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

// Each test gets a server and a session of its own, so rules, recorded requests and timeouts do
// not carry over from one test to the next.
class NetTest : public ::testing::Test {
protected:
    // Declared before the session, so it is destroyed after it and the session never outlives its
    // server.
    pvtest::HttpTestServer server;
    CInternetSession session{"NetTest"};
};

// Reads a whole body the way the download pass does, 8192 bytes at a time.
std::vector<UINT> ReadBlocks(CHttpFile& file, std::string& body) {
    // Holds the result of each Read, the closing 0 included, so that a test can check the block
    // sizes as well as the bytes.
    std::vector<UINT> sizes;
    char block[8192];
    for (;;) {
        UINT n = file.Read(block, sizeof block);
        sizes.push_back(n);
        if (n == 0)
            return sizes;
        body.append(block, n);
    }
}

// Measured on the steady clock, which a change of the system's time does not move.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(NetTest, StatusLengthAndBodyOfAFoundAndAMissingFile) {
    server.Put("xml/m.xml", "<manifest/>");
    // The page for a missing file is the server's own, so just its beginning is compared; whole
    // marks the case whose body is known in full.
    struct Case {
        const char* path;
        DWORD status;
        std::string body_start;
        bool whole;
    } cases[] = {
        {"/xml/m.xml", 200, "<manifest/>", true},
        {"/xml/none.xml", 404, "<html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = session.OpenURL(server.Url(c.path).c_str());
        DWORD status = 0, length = 0;
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
        std::string body;
        ReadBlocks(*file, body);
        EXPECT_EQ(length, body.size());
        EXPECT_EQ(body.rfind(c.body_start, 0), 0u) << body;
        if (c.whole) {
            EXPECT_EQ(body, c.body_start);
        }

        // HttpGet must agree with the connection read by hand, and a 404 comes back as a status
        // with its page, not as an exception.
        pv::HttpResponse r = pv::HttpGet(session, server.Url(c.path).c_str());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, body);
    }
    // Without the level's number flag, or for another level, there is no answer.
    auto file = session.OpenURL(server.Url("/xml/m.xml").c_str());
    DWORD value = 0;
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_STATUS_CODE, value));
    EXPECT_FALSE(file->QueryInfo(kQueryDate | HTTP_QUERY_FLAG_NUMBER, value));
}

TEST_F(NetTest, TheAgentAndNoCacheReachTheServer) {
    server.Put("m.xml", "x");
    pv::HttpGet(session, server.Url("/m.xml").c_str());
    pv::HttpGet(session, server.Url("/m.xml").c_str());
    session.OpenURL(server.Url("/m.xml").c_str())->Close();
    // Without INTERNET_FLAG_RELOAD a cache may answer: what lies at the address never changes.
    session.OpenURL(server.Url("/m.xml").c_str(), 1, INTERNET_FLAG_TRANSFER_ASCII)->Close();
    auto requests = server.Requests();
    // Two HttpGet calls and two opens make four requests. Stopping here on another count matters,
    // since the loop tells the requests apart by their order.
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& request = requests[i];
        EXPECT_NE(request.find("\"user_agent\": \"NetTest\""), std::string::npos) << request;
        // The first three went out with the default flags, which bypass caches; the fourth passed
        // flags without INTERNET_FLAG_RELOAD and must carry neither header.
        const bool bypassed = i < 3;
        EXPECT_EQ(request.find("\"cache_control\": \"no-cache\"") != std::string::npos, bypassed)
            << request;
        EXPECT_EQ(request.find("\"pragma\": \"no-cache\"") != std::string::npos, bypassed)
            << request;
    }
}

TEST_F(NetTest, GetFollowsRedirects) {
    server.Put("new/m.xml", "moved here");
    server.SetRules(R"([{"path": "/old/m.xml", "redirect": "/new/m.xml"}])");
    pv::HttpResponse r = pv::HttpGet(session, server.Url("/old/m.xml").c_str());
    // The status is that of the last answer, not of the redirect before it.
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "moved here");
}

TEST_F(NetTest, ARedirectLoopEndsWithAnErrorAfterTenRedirects) {
    // Answered at once, each redirect is a sign of life: only a count of them ends the loop.
    server.SetRules(R"([{"path": "/loop/m.xml", "redirect": "/loop/m.xml"},
                        {"path": "/hop1", "redirect": "/hop2"},
                        {"path": "/hop2", "redirect": "/hop3"},
                        {"path": "/hop3", "redirect": "/xml/m.xml"}])");
    server.Put("xml/m.xml", "three hops away");
    const std::string url = server.Url("/loop/m.xml");
    const auto start = Clock::now();
    const std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_LT(SecondsSince(start), 30.0);
    EXPECT_EQ(text.rfind(url + ": ", 0), 0u) << text;
    // The first request and the ten redirects followed make 11; the eleventh redirect is the one
    // refused.
    EXPECT_EQ(server.CountRequests("/loop/m.xml"), 11);
    // A package whose address loops fails the same way, however it is opened.
    EXPECT_THROW(session.OpenURL(url.c_str()), pv::InternetError);

    // Three redirects stay well under the limit, so an honest chain still arrives after the loop
    // has failed on the same session.
    pv::HttpResponse r = pv::HttpGet(session, server.Url("/hop1").c_str());
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "three hops away");
}

TEST_F(NetTest, UnreachableServerNamesTheUrl) {
    std::string url = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/m.xml";
    std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_EQ(text.rfind(url + ": ", 0), 0u) << text;
    // The 2 stands for the colon and the space, so at least one character of a cause must follow
    // them.
    EXPECT_GT(text.size(), url.size() + 2) << "no cause given";
}

TEST_F(NetTest, ConnectionReadsFullBlocksAndReportsTheLength) {
    std::string body = Pattern(20000);
    server.Put("7Zip/a.tl", body);
    // The doubled slash is deliberate: such an address must still find 7Zip/a.tl.
    auto file = session.OpenURL(server.Url("/7Zip//a.tl").c_str());
    DWORD length = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
    EXPECT_EQ(length, 20000u);
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
    EXPECT_EQ(status, 200u);
    std::string got;
    // 8192 + 8192 + 3616 = 20000. Read fills the block however the bytes arrive from the network,
    // and is short just at the end of the body.
    EXPECT_EQ(ReadBlocks(*file, got), (std::vector<UINT>{8192, 8192, 3616, 0}));
    EXPECT_EQ(got, body);
    char c;
    // Reading on after the end gives 0 again, not an error, and the same holds after Close, which
    // may be called twice.
    EXPECT_EQ(file->Read(&c, 1), 0u);
    file->Close();
    file->Close();
    EXPECT_EQ(file->Read(&c, 1), 0u);
}

TEST_F(NetTest, ASessionKeepsItsConnectionForTheNextRequestAndSessionsRunSideBySide) {
    const std::string a = Pattern(30000), b = Pattern(5000);
    server.Put("7Zip/a.tl", a);
    server.Put("7Zip/b.tl", b);
    // The body is read to its end before Close, since a connection with an unread answer on it
    // could not simply carry the next request.
    const auto fetch = [&](CInternetSession& s, const char* path) {
        auto file = s.OpenURL(server.Url(path).c_str());
        std::string body;
        ReadBlocks(*file, body);
        file->Close();
        return body;
    };
    // One after another on one session: one connection, the next request on it.
    EXPECT_EQ(fetch(session, "/7Zip/a.tl"), a);
    EXPECT_EQ(fetch(session, "/7Zip/b.tl"), b);
    EXPECT_EQ(pv::HttpGet(session, server.Url("/7Zip/a.tl").c_str()).body, a);
    // Three requests, two through OpenURL and one through HttpGet, share the one connection.
    EXPECT_EQ(server.CountConnections(), 1);

    // Sessions of their own on threads of their own, as a program's connections are: each
    // keeps its connection, and the server sees no more than there are sessions.
    server.ForgetRequests();
    // Set before the threads start, so that four sessions may be connected to the one server at
    // the same time.
    pv::AllowConnectionsPerServer(4);
    std::vector<std::thread> threads;
    // Sized in full beforehand: thread t writes just the places t * 5 to t * 5 + 4, so the threads
    // share no string and the vector never moves. That is why no lock is needed.
    std::vector<std::string> bodies(4 * 5);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CInternetSession own("NetTest");
            for (int i = 0; i < 5; ++i)
                bodies[static_cast<std::size_t>(t * 5 + i)] =
                    fetch(own, i % 2 ? "/7Zip/a.tl" : "/7Zip/b.tl");
        });
    // All threads must be done before bodies is read and before the locals they refer to go away.
    for (std::thread& thread : threads)
        thread.join();
    // i % 5 gives back the thread's own counter, whose odd values fetched a.tl. For i = 7 that is
    // 2, so b is expected.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i], i % 5 % 2 ? a : b) << i;
    EXPECT_EQ(server.Requests().size(), 20u);
    EXPECT_LE(server.CountConnections(), 4);
}

TEST_F(NetTest, ARangeIsAskedWithTheCallersHeadersAndItsVersionIsRead) {
    const std::string body = Pattern(30000);
    server.Put("7Zip/r.tl", body);
    const std::string url = server.Url("/7Zip/r.tl");
    // The version as the whole answer names it.
    std::string etag, modified, range;
    {
        // A plain request first: it supplies the tag and the date that the cases below send back
        // in If-Range.
        auto file = session.OpenURL(url.c_str());
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_ETAG, etag));
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_LAST_MODIFIED, modified));
        EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_RANGE, range));
        EXPECT_EQ(etag.front(), '"');
        EXPECT_NE(modified.find("GMT"), std::string::npos) << modified;
    }
    // If-Range decides between part and whole: with the tag or date still current the server sends
    // the part, 20000 to 29999 being 10000 bytes, and with another tag it sends all 30000 with
    // status 200. The last byte is number 29999, so a range from 30000 has nothing to give and is
    // answered with 416.
    struct Case {
        const char* label;
        std::string headers;
        DWORD status;
        std::string range;
        std::string body;
    } cases[] = {
        {"the rest of the same version", "Range: bytes=20000-\r\nIf-Range: " + etag + "\r\n", 206,
         "bytes 20000-29999/30000", body.substr(20000)},
        {"by its date", "Range: bytes=1-\r\nIf-Range: " + modified + "\r\n", 206,
         "bytes 1-29999/30000", body.substr(1)},
        {"another version", "Range: bytes=20000-\r\nIf-Range: \"other\"\r\n", 200, "", body},
        {"past the end", "Range: bytes=30000-\r\n", 416, "bytes */30000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto file =
            session.OpenURL(url.c_str(), 1, INTERNET_FLAG_TRANSFER_ASCII, c.headers.c_str());
        DWORD status = 0;
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
        EXPECT_EQ(status, c.status);
        std::string got_range;
        // An answer without the header gives FALSE and leaves the string empty, which the next
        // comparison relies on.
        EXPECT_EQ(file->QueryInfo(HTTP_QUERY_CONTENT_RANGE, got_range),
                  c.range.empty() ? FALSE : TRUE);
        EXPECT_EQ(got_range, c.range);
        std::string got;
        ReadBlocks(*file, got);
        EXPECT_TRUE(got == c.body) << got.size() << " bytes";
    }
    // A server that knows nothing of ranges answers with the whole.
    server.SetRules(R"([{"path": "*", "ignore_range": true}])");
    auto file =
        session.OpenURL(url.c_str(), 1, INTERNET_FLAG_TRANSFER_ASCII, "Range: bytes=100-\r\n");
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
    // The caller has to look at the status: 200 means that the body begins at byte 0, although a
    // range from 100 was asked for.
    EXPECT_EQ(status, 200u);
    std::string got;
    ReadBlocks(*file, got);
    EXPECT_EQ(got.size(), body.size());
}

TEST_F(NetTest, BodiesWithoutALengthAreReadToTheEnd) {
    const std::string body = Pattern(20000);
    server.Put("a.tl", body);
    for (const char* rule :
         {R"({"path": "*", "content_length": "omit"})", R"({"path": "*", "chunked": true})"}) {
        SCOPED_TRACE(rule);
        server.SetRules(std::string("[") + rule + "]");
        auto file = session.OpenURL(server.Url("/a.tl").c_str());
        DWORD length = 0;
        // An unknown length is reported as no answer, so that it cannot be mistaken for a length
        // of 0.
        EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
        std::string got;
        // The blocks are as full as with a known length; how the server frames the body does not
        // show in them.
        EXPECT_EQ(ReadBlocks(*file, got), (std::vector<UINT>{8192, 8192, 3616, 0}));
        EXPECT_EQ(got, body);
    }
}

TEST_F(NetTest, ContentLengthQueries) {
    // 4294967295 is the largest value a DWORD holds. One more does not fit and must count as
    // unknown, where cutting it to 32 bits would give 0. The empty body of the last case has a
    // known length that really is 0.
    struct Case {
        const char* rule;
        BOOL known;
        DWORD length;
    } cases[] = {
        {R"({"path": "*", "body": "abc", "content_length": "omit"})", FALSE, 0},
        {R"({"path": "*", "body": "abc", "content_length": 4294967295, "stall_after": 3})", TRUE,
         4294967295u},
        {R"({"path": "*", "body": "abc", "content_length": 4294967296, "stall_after": 3})", FALSE,
         0},
        {R"({"path": "*", "body": "", "status": 500})", TRUE, 0},
    };
    for (const Case& c : cases) {
        server.SetRules(std::string("[") + c.rule + "]");
        auto file = session.OpenURL(server.Url("/x.tl").c_str());
        DWORD length = 0;
        EXPECT_EQ(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length),
                  c.known)
            << c.rule;
        if (c.known) {
            EXPECT_EQ(length, c.length) << c.rule;
        }
    }
}

TEST_F(NetTest, BodyShorterThanItsLengthIsAnError) {
    server.Put("a.tl", Pattern(30000));
    for (const char* rule :
         {R"({"path": "*", "drop_after": 10000})", R"({"path": "*", "content_length": 40000})"}) {
        server.SetRules(std::string("[") + rule + "]");
        std::string url = server.Url("/a.tl");
        // Opening and reading are both inside the call, so the error counts wherever it is
        // noticed. One rule breaks off after 10000 of 30000 bytes, the other announces 40000 and
        // has 30000 to send.
        std::string text = ErrorOf([&] {
            auto file = session.OpenURL(url.c_str());
            std::string got;
            ReadBlocks(*file, got);
        });
        EXPECT_EQ(text.rfind(url + ": ", 0), 0u) << rule << ": " << text;
    }
}

TEST_F(NetTest, StallsEndWithAnErrorWithinABound) {
    server.Put("a.tl", Pattern(30000));
    session.SetStallTimeout(1);
    std::string url = server.Url("/a.tl");

    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    auto file = session.OpenURL(url.c_str());
    char block[8192];
    // Exactly what the server sends before it falls silent, so this read succeeds and the next one
    // has nothing to wait for but the timeout.
    EXPECT_EQ(file->Read(block, sizeof block), 8192u);
    auto start = Clock::now();
    std::string text = ErrorOf([&] { file->Read(block, sizeof block); });
    // Far more than the one second set, to leave room for a slow machine, yet enough to tell a
    // timeout from a hang.
    EXPECT_LT(SecondsSince(start), 20.0);
    EXPECT_EQ(text.rfind(url + ": the server sent nothing for 1 seconds", 0), 0u) << text;

    server.SetRules(R"([{"path": "*", "stall_headers": true}])");
    start = Clock::now();
    // Without headers there is no connection to read from yet, so here the open itself has to run
    // into the timeout.
    text = ErrorOf([&] { session.OpenURL(url.c_str()); });
    EXPECT_LT(SecondsSince(start), 20.0);
    EXPECT_EQ(text.rfind(url + ": the server sent nothing for 1 seconds", 0), 0u) << text;
}

TEST_F(NetTest, TheWholeAnswerMustArriveWithinTheLimitAndTheSize) {
    // Ten minutes puts the stall timeout out of play: what ends the requests below has to be the
    // limit of 2 seconds given to HttpGet.
    session.SetStallTimeout(600);
    server.SetRules(R"([{"path": "/slow", "trickle_ms": 20},
                        {"path": "/held", "stall_headers": true}])");
    for (const char* path : {"/slow", "/held"}) {
        SCOPED_TRACE(path);
        std::string url = server.Url(path);
        auto start = Clock::now();
        std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str(), 2); });
        EXPECT_LT(SecondsSince(start), 20.0);
        EXPECT_EQ(text.rfind(url + ": the answer did not arrive whole in time", 0), 0u) << text;
    }

    server.Put("big.tl", Pattern(70000));
    std::string url = server.Url("/big.tl");
    // The size limit is inclusive: 70000 bytes pass a limit of 70000 and fail one of 69999.
    EXPECT_EQ(pv::HttpGet(session, url.c_str(), 60, 70000).body.size(), 70000u);
    EXPECT_EQ(ErrorOf([&] { pv::HttpGet(session, url.c_str(), 60, 69999); }),
              url + ": the answer is longer than 69999 bytes");
}

// Aborts from this thread once another is blocked in f (it calls blocked() first) and
// returns what f failed with.
std::string AbortWhileBlocked(CInternetSession& session,
                              const std::function<void(const std::function<void()>&)>& f) {
    std::mutex mutex;
    std::condition_variable changed;
    bool blocked = false;
    // The call runs on a thread of its own, and ErrorOf turns its exception into text there, so
    // the future carries a string.
    auto reader = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            f([&] {
                // The flag changes under the mutex that the waiting side holds while testing it,
                // so the notification cannot fall between its test and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                blocked = true;
                changed.notify_all();
            });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a reader that was quicker and set the flag before this thread
        // began to wait.
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return blocked; })) {
            // Ends the reader as well, which the future waits for as it goes.
            session.Abort();
            return "never blocked";
        }
    }
    auto start = Clock::now();
    session.Abort();
    if (reader.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return "still blocked";
    EXPECT_LT(SecondsSince(start), 10.0);
    return reader.get();
}

TEST_F(NetTest, AbortEndsABlockedCallAndEveryLaterOpen) {
    server.Put("a.tl", Pattern(30000));
    server.SetRules(R"([{"path": "/read.tl", "stall_after": 100},
                        {"path": "/open.tl", "stall_headers": true}])");
    struct Case {
        const char* path;
        // Blocks in a call of the session, telling blocked() first.
        std::function<void(CInternetSession&, const std::string&, const std::function<void()>&)>
            run;
    } cases[] = {
        {"/read.tl",
         [](CInternetSession& target, const std::string& url,
            const std::function<void()>& blocked) {
             auto file = target.OpenURL(url.c_str());
             char block[8192];
             // 50 of the 100 bytes the server sends are there at once. The next read asks for more
             // than the 50 left and has to wait.
             ASSERT_EQ(file->Read(block, 50), 50u);
             // Told just before the read, so the abort may come shortly before it or in the middle
             // of it; the same error is expected either way.
             blocked();
             file->Read(block, sizeof block);
         }},
        // The open is under way once the server has the request; it never answers.
        {"/open.tl",
         [this](CInternetSession& target, const std::string& url,
                const std::function<void()>& blocked) {
             // This thread is about to be held in OpenURL, so another one has to watch for the
             // request to reach the server.
             std::thread watch([&] {
                 pvtest::WaitUntil([&] { return !server.Requests().empty(); }, 30);
                 blocked();
             });
             // The error is caught here so that watch can be joined first: leaving with a joinable
             // thread would end the program.
             std::string text = ErrorOf([&] { target.OpenURL(url.c_str()); });
             watch.join();
             // Thrown again for the ErrorOf in AbortWhileBlocked, which would otherwise see a call
             // that succeeded.
             throw pv::InternetError(text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without this the watcher could take the previous case's request for its own and report
        // too early.
        server.ForgetRequests();
        // An abort lasts for the life of the session, so each case needs a new one.
        CInternetSession aborted("NetTest");
        // Long enough that the abort, not a stall, is what ends the call.
        aborted.SetStallTimeout(600);
        std::string url = server.Url(c.path);
        std::string text = AbortWhileBlocked(
            aborted, [&](const std::function<void()>& blocked) { c.run(aborted, url, blocked); });
        EXPECT_EQ(text, url + ": the transfer was aborted");
        EXPECT_EQ(ErrorOf([&] { aborted.OpenURL(url.c_str()); }),
                  url + ": the transfer was aborted");
        EXPECT_EQ(ErrorOf([&] { pv::HttpGet(aborted, url.c_str()); }),
                  url + ": the transfer was aborted");
    }
}

TEST(UrlEncodePath, KeepsUnreservedAndSlashesOnly) {
    // Each byte is encoded by itself with upper-case digits, so a three-byte UTF-8 character
    // becomes three escapes. A space is %20 and not a plus, and a backslash is escaped, not turned
    // into a slash.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Quenloft.exe", "Quenloft.exe"},
        {"bin/sub-dir/a_b~c.dll", "bin/sub-dir/a_b~c.dll"},
        {"a b#c?d%e+f&g", "a%20b%23c%3Fd%25e%2Bf%26g"},
        {"\xE4\xB8\xAD.txt", "%E4%B8%AD.txt"},
        {"back\\slash:x", "back%5Cslash%3Ax"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pv::UrlEncodePath(c.in), c.out) << c.in;
}

} // namespace
