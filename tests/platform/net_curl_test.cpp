// What only the curl implementation says: its words for a failure, which follow the URL in the
// error's text. What every implementation does is net_test.cpp; the WinINet words are tested in
// windows/tests/net_test.cpp.
#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CurlNetWords, UnreachableServerSaysItCouldNotConnect) {
    CInternetSession session("CurlNetWords");
    const std::string url = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/m.xml";
    const std::string text = pvtest::ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_EQ(text.rfind(url + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("onnect"), std::string::npos) << text;
}

} // namespace
