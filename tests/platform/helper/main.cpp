// A second process for the platform tests: it does one thing the test asks for, says so on
// its standard output, and holds what it got until its standard input closes.
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/mutex.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void WaitForEndOfInput() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "exe-path" && argc == 2) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        Say(std::string(path, n));
        return 0;
    }
    if (command == "hold-write" && argc == 3) {
        std::FILE* f = pv::OpenStream(argv[2], "wb");
        if (f == nullptr) {
            Say(std::string("failed ") + std::strerror(errno));
            return 1;
        }
        std::fputs("partial", f);
        std::fflush(f);
        Say("ready");
        WaitForEndOfInput();
        std::fclose(f);
        return 0;
    }
    if (command == "hold-read" && argc == 3) {
        try {
            CFile file(argv[2], CFile::modeRead | CFile::shareDenyWrite);
            Say("ready");
            WaitForEndOfInput();
        } catch (const pv::FileError& e) {
            Say(std::string("failed ") + e.what());
            return 1;
        }
        return 0;
    }
    if ((command == "mutex" || command == "mutex-spawn") && argc == 3) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[2]);
        DWORD error = GetLastError();
        if (mutex == nullptr)
            Say("none " + std::to_string(error));
        else
            Say(error == ERROR_ALREADY_EXISTS ? "exists" : "owned");
        if (command == "mutex-spawn") {
            // A child that outlives us must not keep the mutex: it inherits no descriptor.
            char* args[] = {argv[0], const_cast<char*>("wait"), nullptr};
            pid_t child;
            if (::posix_spawn(&child, argv[0], nullptr, nullptr, args, environ) != 0)
                return 1;
            return 0;
        }
        WaitForEndOfInput();
        return 0;
    }
    if (command == "wait" && argc == 2) {
        Say("waiting");
        WaitForEndOfInput();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s exe-path | hold-write PATH | hold-read PATH | mutex NAME"
                 " | mutex-spawn NAME | wait\n",
                 argv[0]);
    return 2;
}
