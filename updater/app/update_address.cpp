#include "updater/app/update_address.h"

std::string UpdateBaseAddress(const std::string& site) {
    const bool has_scheme =
        site.compare(0, 7, "http://") == 0 || site.compare(0, 8, "https://") == 0;
    return (has_scheme ? site : "http://" + site) + "/update1916/";
}

std::string ManifestAddress(const std::string& base_address, const std::string& manifest_name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (char ch : manifest_name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c >= 0x80;
        if (keep) {
            name += ch;
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return base_address + "xml/" + name + ".xml";
}
