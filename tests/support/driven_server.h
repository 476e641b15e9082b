#pragma once
// tests/server.py as a Windows test program under Wine sees it: windows/tests/with_server.py
// runs the server on 127.0.0.1 around the whole program and describes it in the environment,
// paths as Wine's Z: drive shows them:
//   PELLUVAR_TEST_SERVER_URL      http://127.0.0.1:PORT
//   PELLUVAR_TEST_SERVER_ROOT     the folder it serves, empty at the start
//   PELLUVAR_TEST_SERVER_CONTROL  its control file (the rules that make it misbehave)
//   PELLUVAR_TEST_SERVER_LOG      one JSON text per request, as the script writes it
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pvtest {

class DrivenServer {
public:
    // Starts with no rules, and tells only of the requests made from now on.
    DrivenServer()
        : url_(Env("PELLUVAR_TEST_SERVER_URL")), root_(Env("PELLUVAR_TEST_SERVER_ROOT")),
          control_(Env("PELLUVAR_TEST_SERVER_CONTROL")), log_(Env("PELLUVAR_TEST_SERVER_LOG")) {
        SetRules("[]");
        ForgetRequests();
    }
    ~DrivenServer() { SetRules("[]"); }
    DrivenServer(const DrivenServer&) = delete;
    DrivenServer& operator=(const DrivenServer&) = delete;

    std::string Url(const std::string& path) const { return url_ + path; }
    // A file the server serves, as a file: URL of this machine.
    std::string FileUrl(const std::string& path) const {
        return "file:///" + (root_ / path).generic_string();
    }

    // Writes a file below the served folder, creating the folders above it first.
    void Put(const std::string& path, const std::string& bytes) const {
        WriteBytes(root_ / path, bytes);
    }

    // rules: the JSON array of the script's "rules". The server reads the file on every
    // request, so it is replaced whole.
    void SetRules(const std::string& rules) const {
        const std::string next = control_ + ".tmp";
        WriteBytes(next, "{\"rules\": " + rules + "}");
        if (!MoveFileExA(next.c_str(), control_.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw std::runtime_error("cannot replace " + control_);
    }

    // From now on, Requests tells only of later requests.
    void ForgetRequests() {
        log_start_ = std::filesystem::exists(log_) ? std::filesystem::file_size(log_) : 0;
    }

    // The requests received since this object was made, or since ForgetRequests.
    std::vector<std::string> Requests() const {
        std::ifstream in(log_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(log_start_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    static std::string Env(const char* name) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            throw std::runtime_error(std::string(name) +
                                     " is not set (run through with_server.py)");
        return value;
    }
    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    std::string url_;
    std::filesystem::path root_;
    std::string control_;
    std::string log_;
    std::uintmax_t log_start_ = 0;
};

} // namespace pvtest
