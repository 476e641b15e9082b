#pragma once
// What the updater remembers of the signed manifests it took: per manifest name, the highest
// serial of the stamp (format/stamp.h), so that whoever answers for the server cannot hand it
// an older signed manifest again (a rollback).
#include "format/stamp.h"

#include <cstdint>
#include <string>

// The highest serial taken for each manifest name, and whether one that was taken named
// itself, in a small file of the download folder. A missing or damaged file is one that has
// seen nothing.
class SeenSerials {
public:
    explicit SeenSerials(std::string path);
    // False when no manifest of the name was taken yet.
    bool Get(const std::string& name, std::uint64_t& serial) const;
    // Whether a manifest taken under name carried that name.
    bool Named(const std::string& name) const;
    // Remembers serial for name, and with named that the manifest carried it (which the name then
    // keeps), writing the file through a temporary name; false when it could not be written
    // (the next run then knows less, which refuses nothing it should take).
    bool Record(const std::string& name, std::uint64_t serial, bool named);

    static constexpr char kFileName[] = "ManifestSerials.dat";

private:
    template <class Visit> void ForEachLine(Visit visit) const;

    std::string path_;
    std::string text_; // the lines read, without the last one
};
