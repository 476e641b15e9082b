#pragma once
// Moving a verified temporary file to where its local name says, through to the disk, with the
// permissions of the file it replaces.
#include <string>

struct Moved {
    enum class End {
        Moved,   // the file is in place
        Refused, // the system refused the move: why names the destination and the cause
        Failed,  // something else stopped it: why says what
    };
    End end = End::Moved;
    std::string why;
};

// The updater's own name beside the running executable becomes ".EX_", the lobby goes under
// its one local name, anything else below the install folder, with the folders along the way
// created. The install folder ends in its separator, as the plan joins names to it too: a "\"
// on Windows, where another "/" would make each path a character longer than the file's own,
// against the system's path limit. What cannot be moved stays where it is.
Moved MoveIntoPlace(const std::string& source, const std::string& local,
                    const std::string& own_name, const std::string& install_folder);
