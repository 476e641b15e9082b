// A program that logs as the updater does: it opens the process's log with the title given
// first, writes every further argument as one line, and says whether the log opened.
#include "updater/log/update_log.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TITLE [TEXT...]\n", argv[0]);
        return 2;
    }
    bool opened = UpdateLog::Instance().Open(argv[1]);
    for (int i = 2; i < argc; ++i)
        UpdateLog::Instance().Write(LogNotice, argv[i]);
    std::printf("open %d\n", opened ? 1 : 0);
    return 0;
}
