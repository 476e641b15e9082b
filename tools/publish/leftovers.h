#pragma once
// What a publisher writes under a temporary name of its own before renaming it into place
// ("NAME.tl.part-PID" for a package, ".NAME.xml.part-PID" and ".NAME.xml.sig.part-PID" for a
// manifest and its signature, ".publish.record.part-PID" for the package record, "MD5.part-PID"
// for a kept version), and what killed runs leave of it.
// The names are format/part_file.h's.
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace publish {

// The process that writes under the temporary name filename, or 0 for any other name: a
// client's own file may well hold ".part-" too.
pid_t TempOwner(const std::string& filename);

// Removes what killed runs left under temporary names below tree; returns how many went.
// Those of a process that still runs stay: the tree lock keeps other publishers out, but not a
// pack command writing here. (A dead run's number taken by a new process only keeps its files
// until that one ends.)
std::size_t RemoveLeftovers(const std::filesystem::path& tree);

} // namespace publish
