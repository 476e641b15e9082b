#pragma once
// What the manifest check asks of its caller, for the benchmarks that run the engine without
// a dialog: the install folder, the engine, a tally of the bytes to fetch, and message boxes
// written to standard error.
#include "updater/engine/downloader.h"
#include "updater/engine/manifest.h"

#include <cstdio>
#include <string>

namespace bench {

class EngineHost : public ManifestHost {
public:
    explicit EngineHost(std::string folder) : folder_(std::move(folder)) {}
    const std::string& GetInstallFolder() const override { return folder_; }
    void AddTotalBytes(std::uint32_t size) override { total += size; }
    Downloader& GetEngine() override { return engine; }
    void ShowDialog() override {}
    int ShowMessage(const char* text, const char*, MessageKind) override {
        std::fprintf(stderr, "message box: %s\n", text);
        return 1;
    }

    std::uint32_t total = 0;
    Downloader engine;

private:
    std::string folder_;
};

} // namespace bench
