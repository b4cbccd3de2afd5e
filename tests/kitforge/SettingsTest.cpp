// Writing the settings record into an executable and reading it back.
#include "tools/kitforge/settings/LauncherSettings.h"

#include "platform/Exception.h"
#include "platform/ResourceStore.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;
namespace vp = vantorel::platform;

namespace {

// The second record differs from the first in each field, so anything left of the old one would
// show.
TEST(SettingsTest, WritesTheRecordKeepsOtherResourcesAndReplacesAnOldRecord) {
    vt::TempDir dir;
    const auto exe = dir / "launcher";
    vt::writeFile(exe, "ELF body of the launcher");
    const auto pack = vp::ResourceKey::byId(vp::RT_RCDATA, 1);
    vp::overlay::write(exe, {{pack, {1, 2, 3}}});

    kf::LauncherSettings first{"first", "http://old.example/", "Old", true, true, "old.exe"};
    kf::writeSettings(exe, first);
    kf::LauncherSettings second{"ol\xC3\xA1", "https://game.example/files/", "My Game", false, false, "bin/game.exe"};
    kf::writeSettings(exe, second);

    const auto texts = kf::readSettingsTexts(exe);
    ASSERT_TRUE(texts.has_value());
    // The UTF-8 bytes C3 A1 come back as the single UTF-16 unit 00E1.
    EXPECT_EQ((*texts)[0], u"ol\u00e1");
    EXPECT_EQ((*texts)[1], u"https://game.example/files/");
    EXPECT_EQ((*texts)[2], u"My Game");
    // The shortcut flag is stored inverted: makeShortcut false gives "1", while backup false gives
    // "0" below.
    EXPECT_EQ((*texts)[3], u"1");
    EXPECT_EQ((*texts)[4], u"0");
    // Slashes in the program path are turned into backslashes.
    EXPECT_EQ((*texts)[5], u"bin\\game.exe");

    const auto resources = vp::overlay::read(exe);
    EXPECT_EQ(resources.at(pack), (std::vector<unsigned char>{1, 2, 3}));
    // The pack and one settings record: the second write replaced the first instead of adding to
    // it.
    EXPECT_EQ(resources.size(), 2u);
    // Found at position 0, so the body still starts the file and the resources did not overwrite
    // it.
    EXPECT_EQ(vt::readFile(exe).rfind("ELF body of the launcher", 0), 0u);
}

TEST(SettingsTest, FlagsBecomeTheTextsTheLauncherCompares) {
    struct Case {
        bool makeShortcut, backup;
        std::u16string skipText, backupText;
    };
    // The flags differ within each case, so mixing up the two would change the texts.
    for (const auto& k : {Case{true, false, u"0", u"0"}, Case{false, true, u"1", u"1"}}) {
        const auto texts = kf::settingsTexts({"", "http://a/", "", k.makeShortcut, k.backup, "g.exe"});
        EXPECT_EQ(texts[3], k.skipText);
        EXPECT_EQ(texts[4], k.backupText);
    }
}

TEST(SettingsTest, RefusesBaseAddressesTheLauncherCannotUse) {
    // Among these are a missing final slash, an empty host, a space in the host and schemes other
    // than http and https; the good ones below show that the scheme's case does not matter and a
    // port may be given.
    for (const char* bad :
         {"ftp://host/", "http://host", "host/", "/files/", "http:///", "http://ho st/", "", "file:///tmp/"})
        EXPECT_TRUE(kf::refusalOfBaseUrl(bad).has_value()) << bad;
    for (const char* good : {"http://host/", "https://host:8080/game/", "HTTP://Host/a/b/"})
        EXPECT_FALSE(kf::refusalOfBaseUrl(good).has_value()) << good;
    // An empty program name is refused, and so is text that is not UTF-8, where the byte FF never
    // occurs.
    EXPECT_THROW(kf::settingsTexts({"", "http://a/", "", false, false, ""}), vp::Exception);
    EXPECT_THROW(kf::settingsTexts({"", "http://a/", "bad\xFF", false, false, "g"}), vp::Exception);
}

// Reading a file without a record gives an empty optional, not an error; writing to a missing file
// throws.
TEST(SettingsTest, AnExecutableWithoutARecordHasNone) {
    vt::TempDir dir;
    vt::writeFile(dir / "plain", "no overlay here");
    EXPECT_FALSE(kf::readSettingsTexts(dir / "plain").has_value());
    EXPECT_THROW(kf::writeSettings(dir / "missing", {"", "http://a/", "", false, false, "g"}), vp::Exception);
}

} // namespace
