// The update server's addresses, as the dialog builds them from the site setting and the
// command line's manifest name.
#include "updater/app/update_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UpdateAddress, FromTheSiteSetting) {
    struct Case {
        std::string site;
        std::string base;
    };
    const Case cases[] = {
        {"127.0.0.1", "http://127.0.0.1/update1916/"},
        {"update.example:8080", "http://update.example:8080/update1916/"},
        {"http://host", "http://host/update1916/"},
        {"HTTP://host", "http://HTTP://host/update1916/"},
        {"host/", "http://host//update1916/"},
        {"https://host", "https://host/update1916/"},
        {"HTTPS://host", "http://HTTPS://host/update1916/"},
        {"http:/host", "http://http:/host/update1916/"},
        {"", "http:///update1916/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBaseAddress(c.site), c.base) << c.site;
    EXPECT_EQ(ManifestAddress("http://127.0.0.1/update1916/", "Quenloft"),
              "http://127.0.0.1/update1916/xml/Quenloft.xml");
    // The name goes between xml/ and .xml unchecked, so an empty one still yields an address.
    EXPECT_EQ(ManifestAddress("http://h/update1916/", ""), "http://h/update1916/xml/.xml");
}

} // namespace
