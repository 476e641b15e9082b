// bench-manifest-check.exe: the part of bench-manifest-check that the Windows build runs under
// Wine, where there is no md5sum to compare with and the test server runs around the program
// (bench/manifest_duplicates.sh starts it through windows/tests/with_server.py).
//
//   bench-manifest-check.exe --duplicates N [--rounds R]
#include "bench/manifest_duplicates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int duplicates = 0, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--duplicates") == 0)
            duplicates = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (duplicates <= 0) {
        std::fprintf(stderr, "usage: bench-manifest-check.exe --duplicates N [--rounds R]\n");
        return 2;
    }
    return CheckDuplicates(duplicates, rounds);
}
