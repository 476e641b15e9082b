#pragma once
// Named mutexes between processes. A named mutex is a lock file in the per-user runtime
// folder held with flock, so the system releases it when its owner ends, however it ends.
// Names are arbitrary bytes and never become a path: the file is named by their SHA-256.
#include "platform/base/wintypes.h"
#include "platform/win32/kernel/handle.h"

// Creates the mutex, owned by the caller when no one else holds it. Existence and ownership
// are one lock here: a creator holds it even with initial_owner FALSE (the programs always
// pass TRUE and never release before they end). When another holder (this process or another)
// already has it, answers a handle that does not own it and sets ERROR_ALREADY_EXISTS. A null or
// empty name makes an unnamed mutex, which never already exists. Answers null when the runtime
// folder is unusable or the lock file cannot be made. The security attributes are not used and must
// be null.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security_attributes, BOOL initial_owner, LPCSTR name);
