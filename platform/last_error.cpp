/*
 * Keeps one error code per thread, starting at ERROR_SUCCESS, so threads never overwrite each
 * other's.
 */
#include "platform/wintypes.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return last_error;
}
void SetLastError(DWORD code) {
    last_error = code;
}
