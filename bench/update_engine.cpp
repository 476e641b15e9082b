// One whole update by the engine, for bench/update.sh: the manifest check, then the worker's
// download and installation passes, as the updater runs them. Prints the seconds it took and
// the process's peak resident memory. CONNECTIONS (1 to 16) sets how many packages are fetched
// at once; without it the updater's default holds.
//
//   pelluvar-bench-update MANIFEST_URL INSTALL_DIR [CONNECTIONS]
#include "updater/engine/update/update_engine.h"
#include "updater/engine/check/check.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/settings.h"
#include "updater/engine/update_sink.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// Turns the engine's notifications into one blocking wait: UpdateNotify stores an ending code and
// Wait returns it.
class Run : public UpdateSink {
public:
    void UpdateNotify(std::uint32_t, std::uint32_t, std::int32_t code, const char* text) override {
        if (code == NotifyFailed)
            std::fprintf(stderr, "failed: %s\n", text ? text : "");
        if (code == NotifyCancelled || code == NotifyInstallDone || code == NotifyFailed) {
            // Storing the code under the mutex keeps it from slipping in between Wait's test and
            // its sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            last_ = code;
            ended_.notify_all();
        }
    }
    std::int32_t Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The test also covers an end reported before Wait was called. Zero means not ended, so an
        // ending code has to be nonzero.
        ended_.wait(lock, [&] { return last_ != 0; });
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::int32_t last_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s MANIFEST_URL INSTALL_DIR [CONNECTIONS]\n", argv[0]);
        return 2;
    }
    Settings settings;
    if (argc == 4) {
        char* end = nullptr;
        long connections = std::strtol(argv[3], &end, 10);
        if (*end != '\0' || connections < 1 || connections > 16) {
            std::fprintf(stderr, "CONNECTIONS must be 1 to 16, not %s\n", argv[3]);
            return 2;
        }
        settings.connections = static_cast<int>(connections);
    }
    std::string url = argv[1];
    std::string folder = std::string(argv[2]) + "/";
    std::string base = url.substr(0, url.find("xml/"));
    auto start = Clock::now();
    Run run;
    UpdateEngine engine;
    engine.Open(&run, base.c_str(), (folder + "Update").c_str(), folder.c_str(), settings);
    const UpdatePlan plan =
        CheckManifest(url, {engine.GetSession(), engine.GetSettings(), engine.Place(), {}});
    if (!plan.Ready()) {
        std::fprintf(stderr, "nothing to update\n");
        return 1;
    }
    engine.Queue(plan);
    engine.Start();
    std::int32_t last = run.Wait();
    engine.Shutdown();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    return last == NotifyInstallDone ? 0 : 1;
}
