#pragma once
// How a command of pelluvar-publish fails: one PublishFailure, thrown where the failure is
// found and caught only in main, which writes its message and ends with its exit code. What a
// caller chooses between is a returned value, never a failure.
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

// The program's exit codes, as its help lists them.
enum Exit {
    kDone = 0,
    kFailed = 1,
    kUsage = 2,
    kRefused = 3,
    kCannotWrite = 4,
    kCannotDecode = 5,
    kBusy = 6,
    kDamaged = 7,
};

class PublishFailure : public std::runtime_error {
public:
    // message is written after "pelluvar-publish: "; one that is empty was told already, as
    // md5 tells each file's failure where it goes on past it.
    PublishFailure(Exit exit, const std::string& message);

    // Stopped by signal, which the process then ends by, as callers expect of a program
    // interrupted; options.stop holds it (tools/publish/signals.h).
    static PublishFailure Stopped(int signal, const std::string& message);

    Exit exit() const { return exit_; }
    int signal() const { return signal_; }

private:
    Exit exit_;
    int signal_ = 0;
};

// Input refused: nothing was written, which is said after "refused, " (for instance "nothing
// was published"), and every problem found is listed, one per line, each naming its file.
PublishFailure Refusal(const std::string& nothing_written,
                       const std::vector<std::string>& problems);

// What a publish's refusal says was written.
inline constexpr char kNothingPublished[] = "nothing was published";

// A command line that cannot be used; main adds where help is.
PublishFailure UsageFailure(const std::string& problem);

} // namespace publish
