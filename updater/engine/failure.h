#pragma once
// The engine's one failure: a file that cannot be had. A stage throws it; only the edge of the
// thread the stage runs on catches it: a transfer's connection, which hands it to the worker
// for the task's turn, and the download pass's worker, which logs it and sends the failure
// notification. What a caller chooses between (a 404 that falls back, a range that starts over,
// a patch that is not there) is a returned value, never one of these.
#include <stdexcept>
#include <string>
#include <vector>

namespace pv {
class FileError;
class InternetError;
} // namespace pv

class UpdateFailure : public std::runtime_error {
public:
    // why is the cause in a line, as a retry's log line names it; log_lines are what the log
    // says once the failure ends the pass; words, the player's reason (empty for none).
    UpdateFailure(std::string file, std::string why, std::vector<std::string> log_lines,
                  std::string words = "");
    // A failure whose line in the log is its cause.
    static UpdateFailure Logged(std::string file, std::string line);
    // The platform's errors as they cross into a stage: the log's line names the address or
    // the path, the player reads the system's words.
    static UpdateFailure Of(std::string file, const pv::InternetError& error);
    static UpdateFailure Of(std::string file, const pv::FileError& error);

    // The server name of the file that failed.
    const std::string& File() const { return file_; }
    const std::vector<std::string>& LogLines() const { return log_lines_; }
    const std::string& Words() const { return words_; }
    // A failure of the network, which an exit also causes when it aborts the transfers: the
    // pass then ends as cancelled.
    bool FromNetwork() const { return from_network_; }
    // The text of the notification that tells the player.
    std::string Told() const;

private:
    std::string file_;
    std::vector<std::string> log_lines_;
    std::string words_;
    bool from_network_ = false;
};
