#pragma once
// The per-user folder where the layer keeps what processes share: lock files of named
// mutexes, sockets of windows other processes can find.
#include <string>

namespace pv {

// $XDG_RUNTIME_DIR/pelluvar when that variable is set, else /tmp/pelluvar-<uid>, as a host
// path. Created with mode 0700 when missing. Throws FileError when it cannot be created, or
// when what is there is not ours alone: not a real folder, owned by another user, or
// writable by group or others (anyone could then plant or remove what we rely on).
std::string RuntimeDir();

} // namespace pv
