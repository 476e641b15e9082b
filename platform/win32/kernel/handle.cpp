#include "platform/win32/kernel/handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace pv {
namespace {

struct HandleTable {
    std::mutex lock;
    std::uintptr_t next = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> live;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives every static destructor
    return *table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    // Multiples of four, as the system's own handles are; never 0 and never reused.
    t.next += 4;
    t.live.emplace(t.next, std::move(object));
    return reinterpret_cast<HANDLE>(t.next);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.live.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

} // namespace pv

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<pv::KernelObject> object;
    {
        pv::HandleTable& t = pv::Table();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.live.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.live.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.live.erase(it);
    }
    // The object goes outside the table's lock: its destructor may take locks of its own.
    return TRUE;
}
