#pragma once
// nginx as the update server of the end-to-end tests, on a port of its own.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pvtest {

namespace fs = std::filesystem;

// nginx on a free port of 127.0.0.1, serving root with a configuration and a prefix of its
// own in folder, for as long as the object lives.
//
// The test binds the port and hands nginx the listening socket (nginx takes sockets named in
// its NGINX variable as its own when the configuration listens at their address), so no test
// running alongside can take the port between its choice and nginx's start, and a port that
// another test was told is unused never becomes nginx's.
class Nginx {
public:
    Nginx(const fs::path& root, const fs::path& folder)
        : Nginx(folder, "", "    root " + root.string() + ";\n") {}

    // nginx with a server block of its own (what follows its listen line) and more lines of
    // its http block, such as a cache's path.
    Nginx(const fs::path& folder, const std::string& http, const std::string& server) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 64) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot listen on 127.0.0.1 for nginx");
        }
        port_ = ntohs(addr.sin_port);
        const std::string f = folder.string();
        fs::create_directories(folder / "temp");
        // One worker under a master: nginx takes over sockets only with a master process. Run
        // as root, the worker would be nobody, who cannot read the test's private folders.
        const std::string user = ::geteuid() == 0 ? "user root;\n" : "";
        WriteFile(folder / "nginx.conf",
                  user + "daemon off;\nmaster_process on;\nworker_processes 1;\npid " + f +
                      "/nginx.pid;\nerror_log " + f +
                      "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + f +
                      "/access.log;\n  client_body_temp_path " + f +
                      "/temp/body;\n  proxy_temp_path " + f + "/temp/proxy;\n  fastcgi_temp_path " +
                      f + "/temp/fastcgi;\n  uwsgi_temp_path " + f +
                      "/temp/uwsgi;\n  scgi_temp_path " + f +
                      "/temp/scgi;\n  default_type application/octet-stream;\n" + http +
                      "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n" + server +
                      "  }\n}\n");
        {
            ScopedEnv inherit("NGINX", (std::to_string(fd) + ";").c_str());
            process_ = std::make_unique<StartedProgram>(
                std::vector<std::string>{"/usr/sbin/nginx", "-p", f, "-c",
                                         (folder / "nginx.conf").string(), "-e",
                                         (folder / "error.log").string()},
                "/dev/null", "", "", std::vector<int>{fd});
        }
        ::close(fd);
        // The socket accepts from the start; the pid file says nginx has taken it over.
        if (!WaitUntil([&] { return fs::exists(folder / "nginx.pid"); }))
            throw std::runtime_error(
                "nginx did not start: " +
                (fs::is_regular_file(folder / "error.log") ? ReadFile(folder / "error.log") : ""));
    }

    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    ~Nginx() {
        ::kill(process_->pid(), SIGQUIT);
        process_->Finish();
    }
    int port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<StartedProgram> process_;
};

} // namespace pvtest
