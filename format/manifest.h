#pragma once
// The manifest as the publisher writes it and the updater reads it: a root `manifest` (its
// stamp is format/stamp.h's), `filelist` elements, and a `file` element per file.
//
//   <manifest name="Quenloft" serial="6">
//     <filelist>
//       <file filename="data/cards.pak" filesize="1024" fileversion="2024-05-01"
//             md5="..." package="content/MD5.tl" patches="FROM:SIZE FROM:SIZE"/>
//
// `package` and `patches` are optional, and an updater that knows nothing of them never reads
// them: `package` names the package's address by its content (ContentPath of the md5, and
// nothing else is taken), `patches` lists patches to the file, each the digest of the version
// it starts from and its size, items between blanks.
#include <cstddef>
#include <cstdint>

inline constexpr char kManifestElement[] = "manifest";
inline constexpr char kFileListElement[] = "filelist";
inline constexpr char kFileElement[] = "file";
// Where the reader finds the root and the entries.
inline constexpr char kManifestRootPath[] = "/manifest";
inline constexpr char kManifestEntriesPath[] = "/manifest/filelist/file";

inline constexpr char kFilenameAttribute[] = "filename";
inline constexpr char kFilesizeAttribute[] = "filesize";
inline constexpr char kFileversionAttribute[] = "fileversion";
inline constexpr char kMd5Attribute[] = "md5";
inline constexpr char kPackageAttribute[] = "package";
inline constexpr char kPatchesAttribute[] = "patches";
// Between a patch's digest and its size in an item of `patches`.
inline constexpr char kPatchSizeMark = ':';

// The most entries a manifest may list; one that lists more fails the check. A client has a few
// thousand files, the largest a few tens of thousands, and the digest cache remembers no more
// than this many either. An entry costs about 1.3 KB while its manifest is read, as the nodes of
// a document (some 14 times its bytes), so this holds the reading of the largest manifest taken
// to about 150 MB, where the 32 MB that a manifest may take would cost 500 MB.
inline constexpr std::size_t kManifestMaxEntries = 100000;

// The longest file name and digest text of an entry, in code page 936 bytes: a task holds 63
// bytes of each and the terminating zero.
inline constexpr std::size_t kLongestEntryText = 63;

// The smallest file size that no entry may have: a task's size is a signed 32-bit count, and
// the client holds the whole file in memory.
inline constexpr std::uint64_t kFileSizeLimit = std::uint64_t{1} << 31;
