#pragma once
// A program's command line as a Windows program receives it: the text after the program's
// name. Here it is the arguments after argv[0] joined by single blanks, with the leading
// characters of code 32 or less skipped as that platform skips them after the name. The
// bytes are what the arguments hold (code page 936), unconverted.
#include <string>

namespace pv {

std::string JoinArguments(int argc, const char* const* argv);

// Called once by each program's main() before anything reads the command line.
void SetCommandLine(int argc, const char* const* argv);
// The command line set by SetCommandLine; empty before.
const std::string& CommandLine();

} // namespace pv
