/*
 * Joins the program's arguments into one line and keeps it in a single string for the whole
 * process.
 */
#include "platform/base/cmdline.h"

namespace pv {
namespace {

std::string& Stored() {
    static std::string line;
    return line;
}

} // namespace

std::string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    std::size_t start = 0;
    // Arguments get no quotes, so "a b" and "c" become "a b c"; a line of blanks alone becomes
    // empty.
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32)
        ++start;
    return line.substr(start);
}

void SetCommandLine(int argc, const char* const* argv) {
    Stored() = JoinArguments(argc, argv);
}

const std::string& CommandLine() {
    return Stored();
}

} // namespace pv
