// Replays a fuzz target's corpus without libFuzzer: every regular file below the folders
// (or the files) named on the command line, in name order, goes once through
// LLVMFuzzerTestOneInput. A broken property aborts, which fails the test. An empty corpus
// fails too, since it would replay nothing.
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <filesystem>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus to replay\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        const std::string bytes = pvtest::ReadFile(path);
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
