/*
 * Gives a file that is still being written a name tied to this process, and moves it to its own
 * name in one rename. PartFile keeps the temporary name for as long as it must clean up: an empty
 * name means there is nothing left to remove. PlaceWhole runs a caller's writer between the two
 * steps.
 */
#include "format/part_file.h"

#include "format/decimal.h"
#include "platform/win32/kernel/file_helpers.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string Mark() {
    return kPartMark + std::to_string(pv::CurrentProcessId());
}

} // namespace

fs::path PartPath(const fs::path& path) {
    fs::path temporary = path;
    temporary += Mark();
    return temporary;
}

fs::path HiddenPartPath(const fs::path& path) {
    fs::path name = ".";
    name += path.filename();
    name += Mark();
    return path.parent_path() / name;
}

std::uint32_t PartOwner(std::string_view filename, std::string_view* written) {
    // The last mark counts, so a file whose own name holds the mark still reads back:
    // "a.part-1.part-22" gives 22 and "a.part-1".
    const std::size_t mark = filename.rfind(kPartMark);
    if (mark == std::string_view::npos)
        return 0;
    // A process id is a positive number of the system's signed type.
    std::int32_t id = 0;
    if (ReadDecimal(filename.substr(mark + std::string_view(kPartMark).size()), id) !=
            Decimal::Read ||
        id <= 0)
        return 0;
    if (written)
        *written = filename.substr(0, mark);
    return static_cast<std::uint32_t>(id);
}

PartFile::PartFile(fs::path path) : PartFile(path, PartPath(path)) {}

PartFile::PartFile(fs::path path, fs::path temporary)
    : path_(std::move(path)), temporary_(std::move(temporary)) {
    std::error_code ignored;
    // A failed removal is passed over here, as it is in Discard, which the destructor calls and
    // which must not throw.
    fs::remove(temporary_, ignored);
}

PartFile::~PartFile() {
    Discard();
}

// The name is exchanged for an empty one because a moved path's content is unspecified, and the
// other's destructor would remove the file it still named.
PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        // This object's own unplaced file goes first, or nothing would remember its name.
        Discard();
        path_ = std::move(other.path_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

void PartFile::Place() {
    fs::rename(temporary_, path_);
    // Cleared only after the rename has succeeded; when it throws, the name stays for the
    // destructor to remove.
    temporary_.clear();
}

void PartFile::Discard() {
    if (temporary_.empty())
        return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
}

void PlaceWhole(const fs::path& path, const std::function<void(const fs::path&)>& write) {
    PlaceWhole(path, PartPath(path), write);
}

void PlaceWhole(const fs::path& path, const fs::path& temporary,
                const std::function<void(const fs::path&)>& write) {
    PartFile part(path, temporary);
    write(part.Temporary());
    part.Place();
}
