#pragma once
// The framework's error kinds. Each carries a text that names what failed (a path, a URL)
// and why, so the one place that catches it can log or show something a person can act on.
#include <stdexcept>
#include <string>

namespace pv {

// A file could not be opened, read, written or moved. The text (code page 936) is for the log;
// the words, for the player.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text, std::string words = "")
        : std::runtime_error(text), words_(std::move(words)) {}
    // The cause in the system's own words (code page 936), as Windows puts it; empty where the
    // failure has none to give.
    const std::string& Words() const { return words_; }

private:
    std::string words_;
};

// An HTTP request failed: no connection, a transfer error, an aborted transfer. The text is
// for the log; the words, for the player.
class InternetError : public std::runtime_error {
public:
    // What went wrong, where a caller decides by it.
    enum class Kind {
        Other,
        // The server answered, but with redirects that lead nowhere (a loop, too many, or from
        // https to http): asking again gets the same.
        Redirects,
    };
    explicit InternetError(const std::string& text, std::string words = "", Kind kind = Kind::Other)
        : std::runtime_error(text), words_(std::move(words)), kind_(kind) {}
    // What the failure comes to in the player's language (code page 936): the system's own
    // words where it has them, else ours; empty for one that is not the player's business (an
    // aborted transfer).
    const std::string& Words() const { return words_; }
    Kind GetKind() const { return kind_; }

private:
    std::string words_;
    Kind kind_;
};

// Text that is not valid in the code page it claims to be in.
class TextError : public std::runtime_error {
public:
    explicit TextError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace pv
