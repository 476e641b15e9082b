#include "platform/win32/kernel/shell.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

HINSTANCE Answer(int value) {
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(value));
}

int ShellValue(int error, const std::string& file) {
    switch (error) {
    case ENOENT: {
        // The folder decides between "no file" and "no folder".
        std::string folder = file.substr(0, file.find_last_of('/'));
        struct stat st {};
        if (file.find('/') != std::string::npos && !folder.empty() &&
            ::stat(folder.c_str(), &st) != 0)
            return SE_ERR_PNF;
        return SE_ERR_FNF;
    }
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return SE_ERR_PNF;
    case EACCES:
    case EPERM:
    case EISDIR:
        return SE_ERR_ACCESSDENIED;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
        return static_cast<int>(ERROR_BAD_FORMAT);
    case ETXTBSY:
        return SE_ERR_SHARE;
    default:
        return 0;
    }
}

// Only async-signal-safe calls from here on: the caller may have other threads.
[[noreturn]] void Exec(const char* path, char* const argv[], const char* directory, int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(sig, &plain, nullptr);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    // Whatever a library left inheritable goes at the exec, with the report pipe.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    int error = 0;
    if (directory != nullptr && ::chdir(directory) != 0)
        error = ENOTDIR;
    else
        ::execve(path, argv, environ);
    if (error == 0)
        error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    if (verb != nullptr && std::strcmp(verb, "open") != 0)
        return Answer(SE_ERR_NOASSOC);
    if (file == nullptr || *file == '\0')
        return Answer(SE_ERR_FNF);
    std::string path, folder;
    try {
        path = pv::HostPath(file);
        if (directory != nullptr && *directory != '\0')
            folder = pv::HostPath(directory);
    } catch (const pv::TextError&) {
        return Answer(SE_ERR_FNF);
    }
    if (path.front() != '/') {
        // Taken from our directory even when the program is to run in another.
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr)
            return Answer(SE_ERR_PNF);
        path = std::string(here) + "/" + path;
    }
    std::string argument = parameters != nullptr ? parameters : "";
    char* argv[3] = {path.data(), argument.empty() ? nullptr : argument.data(), nullptr};

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Answer(0);
    // Two forks, so that the program is not our child: nothing of ours waits for it, and it
    // outlives us without becoming a zombie of ours.
    pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Answer(0);
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t program = ::fork();
        if (program < 0) {
            int error = EAGAIN;
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(1);
        }
        if (program == 0)
            Exec(path.c_str(), argv, folder.empty() ? nullptr : folder.c_str(), report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    // The pipe closes without a word when the exec succeeds; a failure sends its errno.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        int value = ShellValue(error, path);
        SetLastError(pv::ErrorFromErrno(error));
        return Answer(value);
    }
    if (got != 0)
        return Answer(0);
    SetLastError(ERROR_SUCCESS);
    return Answer(42);
}
