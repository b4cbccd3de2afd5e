// The release key: kitforge keygen's files, publish --sign, settings --release-key, and the
// launcher's side of the check (the signature line, base64, the key text, the stamp).
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/Publisher.h"
#include "tools/kitforge/settings/LauncherSettings.h"

#include "engine/manifest/Base64.h"
#include "engine/manifest/ManifestSignature.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace kf = vantorel::kitforge;
namespace en = vantorel::engine;
namespace vt = vantorel::test;
namespace fs = std::filesystem;

namespace {

const std::string kBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n<head timestamp=\"4000000000000000\"/>\n"
    "<file path=\"a.txt\" hash=\"0cc175b9c0f1b6a831c399e269772661\" size=\"37\" length=\"1\"/>\n"
    "</files>\n";

std::string flipped(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 1);
    return text;
}

TEST(ReleaseSigning, KeygenWritesAPrivateFileAndItsPublicLineAndNeverOverwrites) {
    vt::TempDir dir;
    const auto file = dir / "release.key";
    const auto printed = kf::writeKeyPair(file);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vt::readFile(dir / "release.key.pub"), printed + "\n");
    EXPECT_EQ(printed.size(), 44u);
    const auto key = kf::SigningKey::load(file);
    EXPECT_EQ(key.publicKeyBase64(), printed);
    EXPECT_EQ(vt::readFile(file).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    // A second keygen over either file is refused and changes nothing.
    const auto privateBefore = vt::readFile(file);
    EXPECT_THROW(kf::writeKeyPair(file), vantorel::platform::Exception);
    EXPECT_EQ(vt::readFile(file), privateBefore);
    vt::writeFile(dir / "other.key.pub", "kept");
    EXPECT_THROW(kf::writeKeyPair(dir / "other.key"), vantorel::platform::Exception);
    EXPECT_FALSE(fs::exists(dir / "other.key"));
    EXPECT_EQ(vt::readFile(dir / "other.key.pub"), "kept");

    // Not a key at all.
    vt::writeFile(dir / "not-a-key", "hello");
    EXPECT_THROW(kf::SigningKey::load(dir / "not-a-key"), vantorel::platform::Exception);
    EXPECT_THROW(kf::SigningKey::load(dir / "missing"), vantorel::platform::Exception);
}

// What the launcher makes of a list's bytes, for one key.
TEST(ReleaseSigning, OnlyTheExactSignedBytesWithTheirLineVerify) {
    const auto key = kf::SigningKey::generate();
    const auto other = kf::SigningKey::generate();
    const auto pub = key.publicKey();
    const std::string signedText = key.signManifest(kBody);
    const std::size_t lineStart = kBody.size();
    ASSERT_EQ(signedText.rfind("<!-- signature: ", lineStart), lineStart);
    ASSERT_EQ(signedText.back(), '\n');

    struct Case {
        const char* name;
        std::string text;
        bool verifies;
    };
    const Case cases[] = {
        {"as signed", signedText, true},
        {"without the final line feed", signedText.substr(0, signedText.size() - 1), true},
        {"a byte of the list changed", flipped(signedText, kBody.find("a.txt")), false},
        {"the list's last line feed removed", kBody.substr(0, kBody.size() - 1) + signedText.substr(lineStart), false},
        {"a byte of the signature changed", flipped(signedText, lineStart + 20), false},
        {"signed by another key", other.signManifest(kBody), false},
        {"no signature line", kBody, false},
        {"a line after the signature", signedText + "<!-- more -->\n", false},
        {"an empty line after the signature", signedText + "\n", false},
        {"carriage return before the line feed", signedText.substr(0, signedText.size() - 1) + "\r\n", false},
        {"the line signed once more around it", key.signManifest(signedText), true},
        {"the signature line alone", signedText.substr(lineStart), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = en::signedLength(c.text, pub);
        EXPECT_EQ(length.has_value(), c.verifies);
        if (length) {
            EXPECT_EQ(c.text.substr(0, *length) + en::signatureLine(en::splitSignedManifest(c.text)->signature),
                      c.text.back() == '\n' ? c.text : c.text + "\n");
        }
    }
    EXPECT_EQ(en::signedLength(signedText, pub), kBody.size());
}

TEST(ReleaseSigning, TheLaunchersKeyTextDecidesWhatIsRead) {
    const auto key = kf::SigningKey::generate();
    const auto signedText = key.signManifest(kBody);
    const auto keyText = vantorel::platform::utf8ToUtf16(key.publicKeyBase64());

    EXPECT_EQ(en::trustedLength(kBody, u""), kBody.size()); // no key: the whole list, as before
    EXPECT_EQ(en::trustedLength(signedText, u""), signedText.size());
    EXPECT_EQ(en::trustedLength(signedText, keyText), kBody.size());
    EXPECT_FALSE(en::trustedLength(kBody, keyText).has_value());
    // A key text that is not a key refuses every list rather than none.
    for (const std::u16string& bad : {std::u16string(u"garbage"), keyText.substr(1), keyText + u"=",
                                      keyText.substr(0, 43) + u"\u00e9", u" " + keyText})
        EXPECT_FALSE(en::trustedLength(signedText, bad).has_value()) << vantorel::platform::utf16ToUtf8(bad);
}

TEST(ReleaseSigning, Base64IsStrict) {
    const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0x00, 0x10, 0x83};
    EXPECT_EQ(en::encodeBase64(bytes), "+/8AEIM=");
    EXPECT_EQ(en::decodeBase64("+/8AEIM="), bytes);
    EXPECT_EQ(en::decodeBase64(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(en::decodeBase64("QQ=="), std::vector<std::uint8_t>{'A'});
    for (const char* bad :
         {"+/8AEIM", "+/8AEIN=", "QR==", "Q===", "====", "QQ=A", "QQ==QQ==", " QQ==", "QQ==\n", "-_8AEIM="})
        EXPECT_FALSE(en::decodeBase64(bad).has_value()) << bad;
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        EXPECT_EQ(en::decodeBase64(en::encodeBase64(data)), data) << n;
    }
}

TEST(ReleaseSigning, AnOlderListIsRefusedAnEqualOneIsNot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double manifest, stored;
        bool older;
    };
    for (const Case c : {Case{1.0, 2.0, true}, Case{2.0, 2.0, false}, Case{3.0, 2.0, false}, Case{-1.0, nan, true},
                         Case{0.0, nan, false}, Case{1.0, std::numeric_limits<double>::infinity(), false}})
        EXPECT_EQ(en::olderThanInstalled(c.manifest, c.stored), c.older) << c.manifest << " " << c.stored;
}

TEST(ReleaseSigning, PublishSignsTheListAndWarnsWhenASignedReleaseLosesItsSignature) {
    vt::TempDir dir;
    vt::writeSampleGame(dir / "src");
    kf::writeKeyPair(dir / "release.key");
    const auto key = kf::SigningKey::load(dir / "release.key");
    kf::PublishOptions options{dir / "src", dir / "out", {}, {}, {}, {}, dir / "release.key"};

    const auto first = kf::publish(options);
    EXPECT_EQ(first.signedWith, key.publicKeyBase64());
    EXPECT_FALSE(first.signatureDropped);
    const auto xml = vt::readFile(dir / "out/files.xml");
    const auto length = en::signedLength(xml, key.publicKey());
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(xml.substr(*length - 9, 9), "</files>\n");

    // Republished without the key: unsigned, and the summary says the signature was lost.
    options.sign.reset();
    vt::writeFile(dir / "src/new.txt", "new");
    const auto second = kf::publish(options);
    EXPECT_TRUE(second.signedWith.empty());
    EXPECT_TRUE(second.signatureDropped);
    EXPECT_FALSE(kf::hasSignatureLine(vt::readFile(dir / "out/files.xml")));
    EXPECT_FALSE(kf::publish(options).signatureDropped); // unsigned over unsigned

    // A key file that is not one is refused before anything of the release changes.
    vt::writeFile(dir / "bad.key", "not a key");
    options.sign = dir / "bad.key";
    vt::writeFile(dir / "src/newer.txt", "newer");
    const auto before = vt::readFile(dir / "out/files.xml");
    EXPECT_THROW(kf::publish(options), vantorel::platform::Exception);
    EXPECT_EQ(vt::readFile(dir / "out/files.xml"), before);
    EXPECT_FALSE(fs::exists(dir / "out/newer.txt.bz2"));
}

TEST(ReleaseSigning, SettingsCarryTheKeyAsASeventhText) {
    vt::TempDir dir;
    const auto exe = dir / "launcher";
    vt::writeFile(exe, "launcher body");
    const auto pub = kf::writeKeyPair(dir / "release.key");

    EXPECT_EQ(kf::releaseKeyArgument((dir / "release.key.pub").string()), pub);
    EXPECT_EQ(kf::releaseKeyArgument(pub), pub);
    for (const std::string& bad : {std::string("nonsense"), (dir / "release.key").string(), pub.substr(4)})
        EXPECT_THROW(kf::releaseKeyArgument(bad), vantorel::platform::Exception) << bad;

    kf::LauncherSettings settings{"first", "http://h/g/", "", false, false, "game.exe", pub};
    kf::writeSettings(exe, settings);
    auto record = kf::readSettingsRecord(exe);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->releaseKey, vantorel::platform::utf8ToUtf16(pub));
    EXPECT_EQ(kf::readSettingsTexts(exe), record->texts);

    // The key alone: the six texts stay.
    const auto other = kf::SigningKey::generate().publicKeyBase64();
    kf::writeReleaseKey(exe, other);
    const auto swapped = kf::readSettingsRecord(exe);
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->texts, record->texts);
    EXPECT_EQ(swapped->releaseKey, vantorel::platform::utf8ToUtf16(other));

    // Written without a key: six texts, as before keys existed.
    settings.releaseKey.clear();
    kf::writeSettings(exe, settings);
    EXPECT_TRUE(kf::readSettingsRecord(exe)->releaseKey.empty());

    settings.releaseKey = "not a key";
    EXPECT_THROW(kf::writeSettings(exe, settings), vantorel::platform::Exception);
    vt::writeFile(dir / "bare", "no record");
    EXPECT_THROW(kf::writeReleaseKey(dir / "bare", pub), vantorel::platform::Exception);
}

} // namespace
