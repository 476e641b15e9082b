/*
 * Joins addresses by plain concatenation: the base ends in a slash, so the manifest's relative
 * path can follow it directly.
 */
#include "updater/app/update_address.h"

#include "format/server.h"
#include "platform/services/net.h"
#include "product/product.h"

std::string UpdateBaseAddress(const std::string& site) {
    // A site shorter than a prefix just compares unequal.
    const bool has_scheme =
        site.compare(0, 7, "http://") == 0 || site.compare(0, 8, "https://") == 0;
    return (has_scheme ? site : "http://" + site) + "/" + product::kServerFolder + "/";
}

std::string ManifestAddress(const std::string& base_address, const std::string& manifest_name) {
    return base_address + ManifestPath(pv::UrlEncodeElement(manifest_name));
}
