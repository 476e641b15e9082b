// Our kernel extensions over the real kernel32.
#include "platform/win32/kernel/files.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/profile.h"

namespace pv {

std::string ModulePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            throw FileError("cannot read the executable's path: error " +
                            std::to_string(GetLastError()));
        // A full buffer may hold a cut path: only a shorter answer is the whole of it.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string ReadProfileString(const char* file, const char* section, const char* key,
                              const char* default_value, std::size_t size) {
    std::string buffer(size == 0 ? 1 : size, '\0');
    const DWORD n = GetPrivateProfileStringA(section, key, default_value, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file);
    buffer.resize(n);
    return buffer;
}

} // namespace pv
