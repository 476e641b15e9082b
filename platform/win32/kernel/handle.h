#pragma once
// Kernel objects behind HANDLE values: whatever the programs close with CloseHandle (a named
// mutex, and any other kind that derives from KernelObject). Handle values are checked on
// every use and never reused, so a stale handle fails cleanly with ERROR_INVALID_HANDLE.
#include "platform/base/wintypes.h"

#include <memory>

BOOL CloseHandle(HANDLE handle);

namespace pv {

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;
};

// A new handle for the object.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The live object behind a handle, or null (with ERROR_INVALID_HANDLE). Holding the result
// keeps the object alive even if another thread closes the handle meanwhile.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

} // namespace pv
