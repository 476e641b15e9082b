#include "updater/engine/install/move_into_place.h"

#include "platform/base/error_text.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "updater/engine/names.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/task.h"

#include <exception>

namespace {

Moved Move(const std::string& source, const std::string& local, const std::string& own_name,
           const std::string& install_folder) {
    std::string destination;
    bool self_copy = false;
    if (pv::EqualNoCase(local, own_name)) {
        // Named after the running executable rather than the task: on a file system that
        // tells letter cases apart, only that name is the one beside it.
        destination = install_folder + pv::FileStem(own_name) + product::kOwnCopyExtension;
        self_copy = true;
    } else {
        destination = InstalledPath(install_folder, local);
        CreateFolders(destination);
    }
    const bool program = self_copy || pv::EndsWithNoCase(local, ".exe");

    // The new file takes the place of the one it replaces, permissions included; a new
    // program, and the updater's own copy, must be runnable where running needs a
    // permission.
    const int replaced_mode = pv::GetFileMode(destination.c_str());
    // Through to the disk: after a power cut the file is its old or its new version, whole.
    if (!MoveFileExA(source.c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return {Moved::End::Refused,
                destination + " (" + pv::SystemErrorText(GetLastError()) + ")"};
    int mode = replaced_mode >= 0 ? replaced_mode : pv::GetFileMode(destination.c_str());
    if (mode >= 0 && (self_copy || (program && replaced_mode < 0)))
        mode |= (mode & 0444) >> 2;
    if (mode >= 0)
        pv::SetFileMode(destination.c_str(), mode);
    return {};
}

} // namespace

Moved MoveIntoPlace(const std::string& source, const std::string& local,
                    const std::string& own_name, const std::string& install_folder) {
    // A name the system's calls cannot take (text that is not code page 936) is one more file
    // that stays where it is.
    try {
        return Move(source, local, own_name, install_folder);
    } catch (const std::exception& e) {
        return {Moved::End::Failed, e.what()};
    }
}
