/*
 * Builds a setup program by running NSIS's makensis as a child process. MakeSetup fills a scratch
 * folder with links to the files and a generated script, has makensis work there, and moves the
 * result to its final place. Errors leave as PublishFailure, with makensis's own output when it
 * ran and failed. The scratch folder goes when MakeSetup returns or throws, so the result and the
 * log must be used before that.
 */
#include "tools/publish/makensis.h"

#include "tools/publish/failure.h"
#include "tools/publish/installer_script.h"
#include "tools/publish/pack.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace publish {
namespace {

// Runs makensis on script and returns its exit code, with what it printed in output.
int RunMakensis(const std::string& makensis, const fs::path& script, const fs::path& output_log) {
    // O_CLOEXEC closes this descriptor when makensis starts; the copies that dup2 makes do not
    // inherit the flag and stay open as its output.
    const int log = ::open(output_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        throw PublishFailure(kFailed,
                             "cannot create " + output_log.string() + ": " + std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(log);
        throw PublishFailure(kFailed,
                             std::string("cannot start makensis: ") + std::strerror(errno));
    }
    // The child leaves only through exec or _exit: a plain exit would flush the parent's stdio
    // buffers a second time.
    if (child == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
        }
        // makensis takes the script's paths from its folder, and so does a stand-in.
        if (::chdir(script.parent_path().c_str()) != 0) {
            ::_exit(126);
        }
        const std::string input = script.string();
        const char* argv[] = {makensis.c_str(), "-V2",         "-INPUTCHARSET",
                              "UTF8",           input.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(log);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code; 128 stands in, so that MakeSetup sees a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder removed with everything in it when it goes out of scope.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/pelluvar-setup-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so pattern is the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw PublishFailure(kFailed, std::string("cannot make a scratch folder: ") +
                                              std::strerror(errno));
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // remove_all deletes links without following them, so the files they point to stay. The
        // error code keeps the destructor from throwing.
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Puts the setup that makensis made at output, whole or not at all: a rename, or across file
// systems a copy placed whole.
void PlaceSetup(const fs::path& made, const fs::path& output) {
    std::error_code error;
    fs::rename(made, output, error);
    if (error == std::errc::cross_device_link) {
        CopyInto(made, output);
    } else if (error) {
        throw PublishFailure(kFailed, "cannot write " + output.string() + ": " + error.message());
    }
}

} // namespace

void MakeSetup(const std::string& makensis, const std::vector<InstalledFile>& files,
               const std::string& name, const std::string& title, const fs::path& output) {
    ScratchFolder scratch;
    // Each file under a name of its number: links, which makensis follows, cost no copy.
    const fs::path staged = scratch.path() / kStagedFolder;
    fs::create_directory(staged);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A relative target would be looked up from the link's own folder, so source has to be
        // absolute.
        fs::create_symlink(files[i].source, staged / std::to_string(i));
    }
    const fs::path script = scratch.path() / "setup.nsi";
    {
        std::ofstream out(script, std::ios::binary);
        out << "\xEF\xBB\xBF" << InstallerScript(files, name, title);
        // Write errors may show only when the buffer is flushed, and makensis must find the whole
        // script.
        if (!out.flush()) {
            throw PublishFailure(kFailed, "cannot write " + script.string());
        }
    }
    const fs::path log = scratch.path() / "makensis.log";
    const int status = RunMakensis(makensis, script, log);
    // 127 is what the child returns when execvp fails; the log then has nothing to explain it, so
    // this case comes first.
    if (status == 127) {
        throw PublishFailure(kFailed, makensis +
                                          " could not be run: install NSIS (Debian's nsis package; "
                                          "tools/windows/setup.sh installs it)");
    }
    if (status != 0) {
        throw PublishFailure(kFailed, "makensis failed (exit " + std::to_string(status) + "):\n" +
                                          ReadText(log));
    }
    // The chdir happened in the child only, so a relative output still counts from the caller's
    // folder.
    PlaceSetup(scratch.path() / kMadeSetup, fs::absolute(output));
}

} // namespace publish
