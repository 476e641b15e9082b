#pragma once
// tests/server.py on 127.0.0.1, as the tests of either target see it: a folder it serves, rules
// that make it misbehave (see the script's help) and the requests it received, one JSON text
// each. How the server is found is the one thing that differs:
// - on Linux each object starts a server of its own over a fresh folder (test_server.h);
// - on Windows the tests run under Wine, where a Python server cannot be started from inside,
//   so windows/tests/with_server.py runs one around the whole program and describes it in the
//   environment, paths as Wine's Z: drive shows them:
//     PELLUVAR_TEST_SERVER_URL      http://127.0.0.1:PORT
//     PELLUVAR_TEST_SERVER_ROOT     the folder it serves, empty at the start
//     PELLUVAR_TEST_SERVER_CONTROL  its control file
//     PELLUVAR_TEST_SERVER_LOG      the requests, as the script writes them
//   Each object there starts with no rules and tells only of the requests made from then on.
#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/test_server.h"
#endif

#include "platform/base/errors.h"
#include "tests/support/requests.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pvtest {

namespace detail {

#ifdef _WIN32
class ServerLink {
public:
    ServerLink()
        : url_(Env("PELLUVAR_TEST_SERVER_URL")), root_(Env("PELLUVAR_TEST_SERVER_ROOT")),
          control_(Env("PELLUVAR_TEST_SERVER_CONTROL")), log_(Env("PELLUVAR_TEST_SERVER_LOG")) {}

    const std::filesystem::path& root() const { return root_; }
    std::string Url(const std::string& path) const { return url_ + path; }
    std::string FileUrl(const std::string& name) const {
        return "file:///" + (root_ / name).generic_string();
    }
    // The server reads the file on every request, so it is replaced whole.
    void SetRules(const std::string& rules) const {
        const std::string next = control_ + ".tmp";
        WriteBytes(next, "{\"rules\": " + rules + "}");
        if (!MoveFileExA(next.c_str(), control_.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw std::runtime_error("cannot replace " + control_);
    }
    std::vector<std::string> Requests() const {
        std::ifstream in(log_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

private:
    static std::string Env(const char* name) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            throw std::runtime_error(std::string(name) +
                                     " is not set (run through with_server.py)");
        return value;
    }

    std::string url_;
    std::filesystem::path root_;
    std::string control_;
    std::string log_;
};
#else
class ServerLink {
public:
    const std::filesystem::path& root() const { return root_.path(); }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    std::string FileUrl(const std::string& name) const {
        return "file://" + (root_ / name).string();
    }
    void SetRules(const std::string& rules) { server_.SetRules(rules); }
    std::vector<std::string> Requests() const { return server_.Requests(); }

    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        WriteFile(path, bytes);
    }

private:
    TempDir root_;
    TestServer server_{root_.path()};
};
#endif

} // namespace detail

class HttpTestServer {
public:
    HttpTestServer() {
        SetRules("[]");
        ForgetRequests();
    }
    // Where the server outlives the object, the next test must not inherit its rules.
    ~HttpTestServer() {
        try {
            SetRules("[]");
        } catch (const std::exception&) {
        }
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // The folder it serves.
    const std::filesystem::path& root() const { return link_.root(); }
    std::string Url(const std::string& path = "/") const { return link_.Url(path); }
    // A file below the served folder, as a file: URL of this machine.
    std::string FileUrl(const std::string& name) const { return link_.FileUrl(name); }

    // Writes a file below the served folder, creating the folders above it first.
    void Put(const std::string& path, const std::string& bytes) const {
        const std::filesystem::path file = root() / path;
        std::filesystem::create_directories(file.parent_path());
        detail::ServerLink::WriteBytes(file, bytes);
    }

    // rules: the JSON array of the script's "rules".
    void SetRules(const std::string& rules) { link_.SetRules(rules); }

    // From now on, Requests tells only of later requests.
    void ForgetRequests() { forgotten_ = link_.Requests().size(); }

    // One JSON text per request received since this object was made or ForgetRequests, in
    // order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines = link_.Requests();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(forgotten_, lines.size())));
        return lines;
    }

    // How many of those requests named this decoded path.
    int CountRequests(const std::string& path) const {
        int n = 0;
        for (const std::string& line : Requests())
            n += line.find("\"path\": \"" + path + "\"") != std::string::npos;
        return n;
    }

    // How many connections those requests came on.
    int CountConnections() const { return pvtest::CountConnections(Requests()); }

private:
    detail::ServerLink link_;
    std::size_t forgotten_ = 0;
};

// The text of the internet error that call throws; empty when it throws none.
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const pv::InternetError& e) {
        return e.what();
    }
    return "";
}

#ifdef _WIN32
// A port on 127.0.0.1 that nothing listens on (it was free a moment ago). In a source of its
// own, http_test_server_windows.cpp, because the sockets' header must come before
// <windows.h>, which the platform's headers bring first. (On Linux, test_server.h has it.)
int UnusedPort();
#endif

} // namespace pvtest
