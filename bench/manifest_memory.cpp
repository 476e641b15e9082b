// The memory of the check of a large manifest: the peak resident size of a process that reads a
// manifest of N entries from its bytes and plans it against an empty install folder, beside the
// manifest's own size. Each size is read in a process of its own, so that no peak is another's.
// The sizes by default: a large real client, the most entries a manifest may list, and a
// manifest that lists more, just under the 32 MiB a manifest may take.
//
//   bench-manifest-memory [--entries N]...
#include "updater/engine/check/check.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/plan/plan.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child's side: reads the manifest, then checks it; prints the peak before and after.
int ReadOne(const char* manifest, const char* install) {
    std::ifstream in(manifest, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long before = PeakKib();
    std::string outcome;
    try {
        const ManifestContents contents = ReadManifest(bytes);
        const std::string folder = std::string(install) + "/";
        const UpdatePlan plan =
            PlanUpdate(contents, {folder, folder + "Update", "Pelluvar.INI"}, nullptr);
        outcome = plan.end == PlanEnd::Failed ? "refused (" + plan.why + ")"
                                              : std::to_string(plan.files.size()) + " to fetch";
    } catch (const std::exception& e) {
        outcome = std::string("refused (") + e.what() + ")";
    }
    std::printf("%ld %ld %s\n", before, PeakKib(), outcome.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0)
        return ReadOne(argv[2], argv[3]);
    std::vector<long> sizes;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--entries") == 0)
            sizes.push_back(std::atol(argv[i + 1]));
    if (sizes.empty())
        sizes = {30000, static_cast<long>(kManifestMaxEntries), 342349};

    char folder_template[] = "/tmp/bench-manifest-memory-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr)
        return 1;
    const std::filesystem::path dir(folder);
    std::filesystem::create_directories(dir / "install");
    const std::string md5(32, '0');
    for (const long entries : sizes) {
        const std::filesystem::path manifest = dir / "manifest.xml";
        {
            std::ofstream out(manifest, std::ios::binary);
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest><filelist>\n";
            for (long i = 0; i < entries; ++i)
                out << "<file filename=\"f" << i << "\" filesize=\"1\" fileversion=\"1\" md5=\""
                    << md5 << "\"/>\n";
            out << "</filelist></manifest>\n";
        }
        const auto bytes = std::filesystem::file_size(manifest);
        int out[2];
        if (pipe(out) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string manifest_path = manifest.string();
        const std::string install = (dir / "install").string();
        char* child_argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--read"),
                              const_cast<char*>(manifest_path.c_str()),
                              const_cast<char*>(install.c_str()), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, self.c_str(), &actions, nullptr, child_argv, environ) != 0)
            return 1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char line[512] = {};
        const ssize_t n = read(out[0], line, sizeof line - 1);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        long before = 0, after = 0;
        int used = 0;
        if (n <= 0 || std::sscanf(line, "%ld %ld %n", &before, &after, &used) < 2) {
            std::fprintf(stderr, "the reading of %ld entries ended without its figures\n", entries);
            return 1;
        }
        std::string outcome(line + used);
        while (!outcome.empty() && outcome.back() == '\n')
            outcome.pop_back();
        const double mib = static_cast<double>(bytes) / 1048576;
        const double checked_mib = static_cast<double>(after - before) / 1024;
        std::printf("manifest memory: %ld entries, %.1f MiB: peak %.0f MiB (%.0f MiB for the "
                    "check, %.1f times the manifest): %s\n",
                    entries, mib, static_cast<double>(after) / 1024, checked_mib, checked_mib / mib,
                    outcome.c_str());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
