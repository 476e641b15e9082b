/*
 * Builds the server tree's names and addresses by joining the caller's parts with the product's
 * folders and suffixes, and takes some of them apart again. The builders check and encode nothing,
 * so a part goes in exactly as it is given. Each reading function uses the same suffix as its
 * builder, so the two must change together.
 */
#include "format/server.h"

#include "format/decimal.h"
#include "product/product.h"

namespace {

// The parts are views, read before the call returns; a temporary string among them lives until the
// end of the caller's full expression, which is long enough.
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

} // namespace

std::string ManifestFileName(std::string_view name) {
    return Joined({name, product::kManifestSuffix});
}

std::string ManifestPath(std::string_view name) {
    return Joined({product::kManifestFolder, "/", name, product::kManifestSuffix});
}

std::string ManifestNameOfAddress(std::string_view address) {
    // Without a "/" the whole address is taken as the last part.
    const std::size_t slash = address.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
    const std::string_view suffix = product::kManifestSuffix;
    // The name must be longer than the suffix, so that a last part that is nothing but the suffix
    // stays as it is and does not become an empty name.
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string SignatureAddress(std::string_view manifest_address) {
    return Joined({manifest_address, product::kSignatureSuffix});
}

std::string SignatureFileName(std::string_view name) {
    return Joined({name, product::kManifestSuffix, product::kSignatureSuffix});
}

std::string PackageFileName(std::string_view file) {
    return Joined({file, product::kPackageSuffix});
}

std::string PackagePath(std::string_view file) {
    return Joined({product::kPackageFolder, "/", file, product::kPackageSuffix});
}

std::string PackageRequestPath(std::string_view encoded_file) {
    return Joined({product::kPackageFolder, "//", encoded_file, product::kPackageSuffix});
}

bool PackageFileOf(std::string_view package_file, std::string_view& file) {
    const std::string_view suffix = product::kPackageSuffix;
    if (!package_file.ends_with(suffix))
        return false;
    // The result is a view into package_file and lasts only as long as that text does. When the
    // suffix is absent, file keeps its earlier value.
    file = package_file.substr(0, package_file.size() - suffix.size());
    return true;
}

std::string ContentFileName(std::string_view md5) {
    return Joined({md5, product::kPackageSuffix});
}

std::string ContentPath(std::string_view md5) {
    return Joined({product::kContentFolder, "/", md5, product::kPackageSuffix});
}

std::string PatchPath(std::string_view to_md5, std::string_view from_md5) {
    return Joined({product::kPatchFolder, "/", to_md5, "/", from_md5, product::kPackageSuffix});
}

std::string PatchWorkPath(std::string_view to_md5, std::string_view from_md5) {
    // The dot and the dash put the work file directly in the patch folder, where PatchPath has a
    // folder for each to_md5.
    return Joined({product::kPatchFolder, "/.", to_md5, "-", from_md5, product::kPackageSuffix});
}

std::string HistoryPath(std::string_view file, std::string_view md5) {
    return Joined({product::kHistoryFolder, "/", file, "/", md5});
}

std::string KeptManifestFileName(std::string_view name, std::uint64_t serial) {
    return Joined({name, ".", std::to_string(serial), product::kManifestSuffix});
}

bool ReadKeptManifestFileName(std::string_view file, std::string_view name, std::uint64_t& serial) {
    const std::string_view suffix = product::kManifestSuffix;
    // The length is tested first: it keeps the index after the name inside the text and the
    // subtraction below from wrapping round.
    if (file.size() < name.size() + 1 + suffix.size() || !file.starts_with(name) ||
        file[name.size()] != '.' || !file.ends_with(suffix))
        return false;
    // What lies between the name's dot and the suffix. For "main.12.xml" and the name "main" it
    // starts at 5 and is 11 - 4 - 1 - 4 = 2 long, "12". A file of a manifest named "main.old",
    // "main.old.3.xml", leaves "old.3", which is no number, so it is not taken for one of main's.
    const std::string_view digits =
        file.substr(name.size() + 1, file.size() - name.size() - 1 - suffix.size());
    return ReadDecimal(digits, serial) == Decimal::Read;
}
