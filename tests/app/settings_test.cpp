// The settings as start-up reads them from the lobby's login.ini and the updater's own INI file.
#include "platform/base/text.h"
#include "product/texts.h"
#include "tests/support/test_support.h"
#include "updater/app/settings_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Settings, AreReadFromTheTwoFilesWithTheirRules) {
    struct Case {
        const char* label;
        std::string login;                     // login.ini
        std::string own;                       // the own INI file
        std::function<void(Settings&)> expect; // the defaults changed as the files say
    } cases[] = {
        {"neither file", "", "", [](Settings&) {}},
        {"the lobby's platform and server", "[Server1]\nNAME = 四人棋牌 \nUpdateIp=10.0.0.5\n", "",
         [](Settings& s) {
             s.platform_name = "四人棋牌";
             s.update_host = "10.0.0.5";
             s.site = "10.0.0.5";
         }},
        {"the own file's site wins over the lobby's server", "[server1]\nUpdateIp=10.0.0.5\n",
         "[Download]\nsite1=https://updates.example\n",
         [](Settings& s) {
             s.update_host = "10.0.0.5";
             s.site = "https://updates.example";
         }},
        {"a lobby value is cut to its buffer", "[server1]\nname=" + std::string(300, 'n') + "\n",
         "", [](Settings& s) { s.platform_name = std::string(254, 'n'); }},
        {"every own setting", "",
         "[Setup]\nTempDir=Downloads\nDigestCache=0\nDigestCacheDays=3\nDigestCacheChecks = 1\n"
         "[Security]\nManifestKey=a2V5\n[messages]\nErrorMsg=请重新安装\n"
         "[Download]\nStallTimeout=5\nManifestTimeout=86400\nConnections=16\n",
         [](Settings& s) {
             s.temp_folder = "Downloads";
             s.digest_cache = false;
             s.digest_cache_limits = {3, 1};
             s.manifest_key = "a2V5";
             s.failure_caption = "请重新安装";
             s.stall_timeout = 5;
             s.manifest_timeout = 86400;
             s.connections = 16;
         }},
        {"sections and keys in any case, numbers in quotes", "",
         "[setup]\ndigestcachedays=10000\nDigestCacheChecks=\"5\"\n",
         [](Settings& s) {
             s.digest_cache_limits = {10000, 5};
         }},
        {"numbers out of range take the defaults", "",
         "[Setup]\nDigestCacheDays=0\nDigestCacheChecks=10001\n"
         "[Download]\nStallTimeout=-2\nManifestTimeout=86401\nConnections=17\n",
         [](Settings&) {}},
        {"no connections at all is the default too", "", "[Download]\nConnections=0\n",
         [](Settings&) {}},
        {"what is not a number takes the default", "",
         "[Setup]\nDigestCacheChecks=many\n[Download]\nStallTimeout=\n", [](Settings&) {}},
        {"a key in another section counts for nothing", "",
         "[Download]\nDigestCacheDays=3\nTempDir=x\n[Setup]\nStallTimeout=1\n", [](Settings&) {}},
        {"DigestCache is off for 0 alone", "", "[Setup]\nDigestCache=no\n", [](Settings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pvtest::TempDir dir;
        const std::string login = (dir / "login.ini").string();
        const std::string own = (dir / "Pelluvar.INI").string();
        if (!c.login.empty())
            pvtest::WriteFile(login, c.login);
        if (!c.own.empty())
            pvtest::WriteFile(own, c.own);
        Settings expected;
        expected.platform_name = texts::kPlatformNameDefault;
        expected.update_host = "127.0.0.1";
        expected.site = "127.0.0.1";
        expected.temp_folder = "Update";
        expected.failure_caption = "更新失败，请到http://site.example下载最新版本";
        c.expect(expected);
        const Settings got = ReadSettings(login, own, "http://site.example");
        EXPECT_EQ(got.platform_name, expected.platform_name);
        EXPECT_EQ(got.update_host, expected.update_host);
        EXPECT_EQ(got.site, expected.site);
        EXPECT_EQ(got.temp_folder, expected.temp_folder);
        EXPECT_EQ(got.manifest_key, expected.manifest_key);
        EXPECT_EQ(got.failure_caption, expected.failure_caption);
        EXPECT_EQ(got.stall_timeout, expected.stall_timeout);
        EXPECT_EQ(got.manifest_timeout, expected.manifest_timeout);
        EXPECT_EQ(got.connections, expected.connections);
        EXPECT_EQ(got.digest_cache, expected.digest_cache);
        EXPECT_EQ(got.digest_cache_limits.days, expected.digest_cache_limits.days);
        EXPECT_EQ(got.digest_cache_limits.checks, expected.digest_cache_limits.checks);
    }
}

TEST(Settings, OwnIniBesideTheExecutableWhateverTheCurrentDirectory) {
    pvtest::TempDir dir;
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The test program has no extension, so ".INI" is added to its whole name.
    std::string expected =
        pv::Utf8ToGbk(std::filesystem::read_symlink("/proc/self/exe").string()) + ".INI";
    EXPECT_EQ(OwnIniPath(), expected);
    std::filesystem::current_path(saved);
}

} // namespace
