#include "updater/log/executable.h"

#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/path.h"
#include "product/product.h"

#include <exception>

std::string ExecutablePath() {
    try {
        return pv::ModulePath();
    } catch (const std::exception&) {
        return {};
    }
}

std::string ExecutableFolder() {
    // The path functions work in a path buffer: a longer path is cut as the platform cuts it.
    char folder[MAX_PATH + 16] = {};
    const std::string path = pv::MbCut(ExecutablePath(), MAX_PATH - 1);
    path.copy(folder, path.size());
    PathRemoveFileSpecA(folder);
    PathAddBackslashA(folder);
    return folder;
}

std::string ExecutableName() {
    const std::string path = ExecutablePath();
    return PathFindFileNameA(path.c_str());
}

std::string ExecutableStem() {
    return pv::FileStem(ExecutableName());
}

std::string OwnIniName() {
    return ExecutableStem() + product::kIniExtension;
}
