/*
 * Packs one file into a package at the path given. The package is written under a temporary name
 * and gets its own name only once PackFile has returned, so a failure or a stop signal during
 * packing never leaves half a package under the output's name.
 */
#include "format/part_file.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "tools/publish/pack.h"
#include "tools/publish/signals.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace publish {

void PackCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        throw UsageFailure("pack needs FILE and OUT.tl");
    }
    const fs::path out = args[1];
    CatchStopSignals();
    // Whatever stops it, the temporary file goes.
    PartFile part(out);
    // Called as the packing goes on. Throwing from here unwinds through PackFile and destroys
    // part, which takes the temporary file with it.
    const PackedFile packed = PackFile(args[0], part.Temporary(), [&](std::uint64_t) {
        if (const int signal = g_stop.load(std::memory_order_relaxed); signal != 0) {
            throw PublishFailure::Stopped(signal, "stopped by " + SignalName(signal) + "; " +
                                                      args[1] + " was not written");
        }
    });
    part.Place();
    std::printf("%s: %llu bytes, md5 %s; %s: %llu bytes\n", args[0].c_str(),
                static_cast<unsigned long long>(packed.size), packed.md5.c_str(), args[1].c_str(),
                static_cast<unsigned long long>(packed.package_size));
}

} // namespace publish
