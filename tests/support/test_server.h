#pragma once
// Runs tests/server.py on 127.0.0.1 for as long as the object lives. The server serves root;
// SetRules makes it misbehave (see the script's help), Requests tells what it was asked.
#include "tests/support/requests.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pvtest {

// Writes a file, creating the folders above it first.
inline void PutFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, bytes);
}

class TestServer {
public:
    explicit TestServer(const std::filesystem::path& root)
        : control_(dir_ / "control.json"), log_(dir_ / "requests.log"),
          process_({"/usr/bin/env", "python3", Script(), "--root", root.string(), "--control",
                    control_.string(), "--log", log_.string(), "--until-stdin-closes"}) {
        port_ = std::atoi(process_.ReadLine().c_str());
        if (port_ <= 0)
            throw std::runtime_error("the test server did not start");
    }

    int port() const { return port_; }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // rules: the JSON array of the script's "rules".
    void SetRules(const std::string& rules) { SetControl("{\"rules\": " + rules + "}"); }
    // The whole control object, rules and the bound on connections.
    void SetControl(const std::string& control) {
        WriteFile(control_.string() + ".tmp", control);
        std::filesystem::rename(control_.string() + ".tmp", control_);
    }

    // One JSON text per request received, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // How many requests named this decoded path.
    int CountRequests(const std::string& path) const {
        int n = 0;
        for (const auto& line : Requests())
            n += line.find("\"path\": \"" + path + "\"") != std::string::npos;
        return n;
    }

    void ForgetRequests() { std::filesystem::remove(log_); }

    // How many connections the requests came on.
    int CountConnections() const { return pvtest::CountConnections(Requests()); }

private:
    static std::string Script() {
        const char* tests = std::getenv("PELLUVAR_TESTS");
        if (!tests)
            throw std::runtime_error("PELLUVAR_TESTS is not set");
        return std::string(tests) + "/server.py";
    }

    TempDir dir_;
    std::filesystem::path control_;
    std::filesystem::path log_;
    // Closing its input, as the destructor does, ends the server.
    Child process_;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
inline int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace pvtest
