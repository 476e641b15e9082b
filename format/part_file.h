#pragma once
// Files that the publisher puts into the server's tree are written under a temporary name of
// the writing process's own and renamed to their name once whole, so that a reader (a client,
// a cache, the next publish) finds the whole file there or none. A temporary name is the
// file's name, or its name after a ".", followed by the mark and the writer's process id:
//
//   7Zip/FILE.tl.part-PID          beside the file (PartPath)
//   xml/.NAME.xml.part-PID         hidden beside it (HiddenPartPath), where a listing of the
//                                  folder must not show it
//
// The process id tells a killed run's leftovers (PartOwner) from those of a run that still
// writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

inline constexpr char kPartMark[] = ".part-";

// "PATH.part-PID", this process's temporary name for path.
std::filesystem::path PartPath(const std::filesystem::path& path);
// "FOLDER/.NAME.part-PID" for path FOLDER/NAME.
std::filesystem::path HiddenPartPath(const std::filesystem::path& path);

// The process id of a temporary name ("WRITTEN.part-PID", the id a positive decimal that a
// process id can be), and with written the name before the mark; 0 for any other name.
std::uint32_t PartOwner(std::string_view filename, std::string_view* written = nullptr);

// A file being written at its temporary name, renamed to its own when Place is called.
// Until then the temporary file is removed when the PartFile goes, however it goes, so that a
// failure or a stop leaves nothing behind.
class PartFile {
public:
    // At PartPath(path), or at the temporary name given. What lies there already (a file of an
    // earlier process of the same id) is removed.
    explicit PartFile(std::filesystem::path path);
    PartFile(std::filesystem::path path, std::filesystem::path temporary);
    ~PartFile();
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Where the file is written until it is placed.
    const std::filesystem::path& Temporary() const { return temporary_; }
    // Renames the temporary file to its path, replacing what is there. Throws
    // std::filesystem::filesystem_error, and the temporary file stays until the PartFile goes.
    void Place();
    // Removes the temporary file now.
    void Discard();

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_; // empty once placed or discarded
};

// The file that write makes at PartPath(path) (or at temporary), renamed to path once it is
// whole; the temporary file goes when write or the rename throws, and the exception goes on.
// What write makes is as durable as write makes it: a file renamed into place is whole after a
// power cut only if its data reached the disk before the rename.
void PlaceWhole(const std::filesystem::path& path,
                const std::function<void(const std::filesystem::path&)>& write);
void PlaceWhole(const std::filesystem::path& path, const std::filesystem::path& temporary,
                const std::function<void(const std::filesystem::path&)>& write);
