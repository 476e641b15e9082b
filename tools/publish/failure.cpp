/*
 * Builds the failures that commands throw, each pairing an exit code with the message handed to
 * std::runtime_error.
 */
#include "tools/publish/failure.h"

namespace publish {

PublishFailure::PublishFailure(Exit exit, const std::string& message)
    : std::runtime_error(message), exit_(exit) {}

PublishFailure PublishFailure::Stopped(int signal, const std::string& message) {
    PublishFailure failure(kFailed, message);
    // The constructor leaves signal_ at 0, so a value other than 0 marks a failure made here.
    failure.signal_ = signal;
    return failure;
}

PublishFailure Refusal(const std::string& nothing_written,
                       const std::vector<std::string>& problems) {
    // Two problems "a" and "b" give three lines: "refused, nothing was published:", then each
    // problem indented by two spaces.
    std::string message = "refused, " + nothing_written + ":";
    for (const std::string& problem : problems)
        message += "\n  " + problem;
    return PublishFailure(kRefused, message);
}

PublishFailure UsageFailure(const std::string& problem) {
    return PublishFailure(kUsage, problem);
}

} // namespace publish
