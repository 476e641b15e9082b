#pragma once
// The update server's tree below its folder (BASE/update1916/, product::kServerFolder): every
// address the updater asks for and every name the publisher lays out, in one place, so that
// what the one writes is what the other reads. The folders' and suffixes' names are the
// product's (product/product.h).
//
//   xml/NAME.xml                  a manifest, and xml/NAME.xml.sig, its signature when signed
//   7Zip/FILE.tl                  the package of each file, by the file's name, folders mirrored
//   content/MD5.tl                every package again, by the digest of the file it holds: an
//                                 address whose content never changes, which caches may keep
//   patch/TO/FROM.tl              a patch from one version of a file to another
//                                 (format/coder.h), by the digests of both
//   history/FILE/MD5              the publisher's copies of older versions, which patches start
//                                 from; never asked for
//   .manifests/NAME.SERIAL.xml    the manifests that earlier publishes replaced; never asked for
//   .publish.record, .publish.lock   the publisher's record of its packages, and its lock
//
// Addresses are relative to the server folder and use "/" alone; names go into them as the
// caller gives them. A manifest's own name and a file's name travel percent-encoded in a
// request (the updater encodes them) and as they are in a log line or on the server's disk.
#include <cstdint>
#include <string>
#include <string_view>

// A manifest's file in xml/, "NAME.xml", and its address, "xml/NAME.xml".
std::string ManifestFileName(std::string_view name);
std::string ManifestPath(std::string_view name);
// The manifest's name from its address, absolute or not: its last part without ".xml" (the
// whole last part when it has no such end).
std::string ManifestNameOfAddress(std::string_view address);

// A manifest's signature lies at the manifest's address with ".sig" after it: from a
// manifest's address, absolute or not, the signature's; from its name, the file in xml/,
// "NAME.xml.sig".
std::string SignatureAddress(std::string_view manifest_address);
std::string SignatureFileName(std::string_view name);

// A file's package, by the file's name (folders separated by "/"): its name in 7Zip/,
// "FILE.tl", and its address, "7Zip/FILE.tl", as the server's disk and the log name it.
std::string PackageFileName(std::string_view file);
std::string PackagePath(std::string_view file);
// The address the updater requests for a file's package, its name already percent-encoded:
// "7Zip//FILE.tl", with two separators, as it has always been asked for; servers take them
// as one.
std::string PackageRequestPath(std::string_view encoded_file);
// The file whose package a name in 7Zip/ is ("FILE" for "FILE.tl"); false for a name that is
// no package's.
bool PackageFileOf(std::string_view package_file, std::string_view& file);

// A package's name and address by its content: "MD5.tl" and "content/MD5.tl", MD5 the digest
// text of the file it holds.
std::string ContentFileName(std::string_view md5);
std::string ContentPath(std::string_view md5);

// A patch's address: "patch/TO/FROM.tl", by the digests of the version it makes and of the one
// it starts from. The publisher writes a patch at "patch/.TO-FROM.tl" (with the temporary mark
// of format/part_file.h after it) until it goes into place, so that its folder is made only
// for a patch that is kept.
std::string PatchPath(std::string_view to_md5, std::string_view from_md5);
std::string PatchWorkPath(std::string_view to_md5, std::string_view from_md5);

// The publisher's copy of a version of a file: "history/FILE/MD5".
std::string HistoryPath(std::string_view file, std::string_view md5);

// The folder of the manifests that earlier publishes replaced, and each one's name there,
// "NAME.SERIAL.xml". Reading a name back gives the serial of a copy of name's manifest; false
// for any other name.
inline constexpr char kKeptManifestsFolder[] = ".manifests";
std::string KeptManifestFileName(std::string_view name, std::uint64_t serial);
bool ReadKeptManifestFileName(std::string_view file, std::string_view name, std::uint64_t& serial);

// The publisher's own files at the top of the server folder: its record of what each package
// holds, and the lock that one publisher at a time holds.
inline constexpr char kPublishRecordName[] = ".publish.record";
inline constexpr char kPublishLockName[] = ".publish.lock";
