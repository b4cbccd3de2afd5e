/*
 * Checks how the launcher's settings and local files are read and written. Settings texts are
 * encoded into a record, put in an in-memory resource store and read back through Settings or
 * LoadSettings, which also takes the stored timestamp from data.dat beside the game. Further tests
 * cover file digests and the making and deleting of folders. All of them share a fixture with a
 * folder of its own on disk and a recorder for message boxes, so errors shown to the user can be
 * checked as data.
 */
#include "engine/LocalState.h"
#include "engine/ManifestSignature.h"
#include "engine/Settings.h"
#include "engine/SettingsRecord.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstring>

#include <limits>

#include <bit>
#include <fstream>

using namespace vantorel;
using namespace vantorel::engine;
namespace fs = std::filesystem;

namespace {

// The process id and the test name keep parallel runs out of each other's folders. The scope is
// declared after the recorder it refers to, so it is destroyed first and never outlives it.
struct Folder : ::testing::Test {
    fs::path root;
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scope{messages};

    void SetUp() override {
        root = fs::temp_directory_path() / ("vantorel-engine-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // Some tests make root the current folder, so the process leaves it before it is removed;
        // otherwise later relative paths would start from a folder that is gone.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }
    void write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Holds the encoded texts under the resource id that the settings code looks up, so a test
    // needs no real executable.
    platform::ResourceStore storeWith(const SettingsTexts& texts) {
        platform::ResourceStore store;
        auto record = encodeSettingsRecord(texts);
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId),
                  {record.begin(), record.end()});
        return store;
    }
};

} // namespace

TEST_F(Folder, SettingsFlagsAreFalseOnlyForExactlyZero) {
    struct Case {
        const char16_t* text;
        bool flag;
    };
    // Only the single character 0 turns a flag off. Empty text, 00 and a 0 after a space all count
    // as on, so the text is compared as it stands and not parsed as a number.
    for (const Case c : {Case{u"0", false}, Case{u"", true}, Case{u"1", true}, Case{u"yes", true}, Case{u"00", true},
                         Case{u" 0", true}}) {
        Settings s(storeWith({u"first", u"http://h/", u"Vantorel", c.text, c.text, u"game.exe"}), kSettingsResourceId,
                   0);
        EXPECT_EQ(s.skipShortcut, c.flag);
        EXPECT_EQ(s.backup, c.flag);
        EXPECT_EQ(s.firstText, u"first");
        EXPECT_EQ(s.baseUrl, u"http://h/");
        EXPECT_EQ(s.shortcutName, u"Vantorel");
        EXPECT_EQ(s.gamePath, u"game.exe");
    }
}

TEST_F(Folder, MissingOrDamagedRecordIsReportedAndRaised) {
    platform::ResourceStore empty;
    Settings s;
    try {
        LoadSettings(s, empty, root / "launcher");
        ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "No resource!");
    }
    // A missing record is reported twice: a message box for the user and an exception for the
    // caller. The count is asserted first because the lines below index into the entries.
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].text, u"No settings. Please use Kitforge.exe");
    EXPECT_EQ(messages.entries()[0].caption, u"Error");
    EXPECT_EQ(messages.entries()[0].flags, platform::MB_ICONERROR);

    // A record whose counts run past its end counts as missing.
    auto record = encodeSettingsRecord({u"a", u"b", u"c", u"d", u"e", u"f"});
    // With its last byte gone, the final text claims more than the record holds.
    record.pop_back();
    platform::ResourceStore damaged;
    damaged.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId), {record.begin(), record.end()});
    EXPECT_THROW(LoadSettings(s, damaged, root / "launcher"), platform::Exception);
}

TEST_F(Folder, TheReleaseKeyComesFromTheSeventhText) {
    const SettingsTexts texts{u"first", u"http://h/", u"", u"1", u"0", u"game.exe"};
    Settings unkeyed(storeWith(texts), kSettingsResourceId, 0);
    // A record with only six texts still loads and leaves the key empty. The keyed record keeps
    // the first six in their places, so the other fields read the same either way.
    EXPECT_TRUE(unkeyed.releaseKey.empty());

    platform::ResourceStore store;
    const auto record = encodeKeyedSettingsRecord(KeyedSettingsTexts{texts, u"a key"});
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId), {record.begin(), record.end()});
    Settings keyed(store, kSettingsResourceId, 0);
    EXPECT_EQ(keyed.releaseKey, u"a key");
    EXPECT_EQ(keyed.baseUrl, u"http://h/");
    EXPECT_EQ(keyed.gamePath, u"game.exe");
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(Folder, DataDatSitsBesideTheGameClientsFolder) {
    struct Case {
        const char16_t* gamePath;
        const char* expected;
    };
    // The last part of the game path is replaced by data.dat, and both kinds of slash separate
    // folders. A bare game.exe has no folder, so data.dat lands beside the launcher itself.
    for (const Case c : {Case{u"game.exe", "data.dat"}, Case{u"system\\game.exe", "system/data.dat"},
                         Case{u"system/bin/game", "system/bin/data.dat"}}) {
        EXPECT_EQ(dataDatPath(root / "launcher", c.gamePath), root / c.expected);
    }
}

TEST_F(Folder, StoredTimestampFromDataDat) {
    const auto store = storeWith({u"", u"http://h/", u"", u"1", u"0", u"system\\game.exe"});
    Settings s;
    // Missing: zero.
    LoadSettings(s, store, root / "launcher");
    // Comparing the bits is stricter than comparing doubles, for which 0.0 and -0.0 are equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0u);
    // Short files fill the low bytes.
    write(root / "system/data.dat", std::string("\xAA\xBB\xCC", 3));
    LoadSettings(s, store, root / "launcher");
    // The bytes AA BB CC fill the number from its low end, giving 0xCCBBAA, with the missing five
    // bytes as zero. As a double that is a tiny positive value, so it passes the range check
    // described further down.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0xCCBBAAu);
    // A written stamp reads back, as 8 little-endian bytes.
    writeDataDat(root / "system/data.dat", 1.0);
    std::ifstream in(root / "system/data.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 1.0 is 0x3FF0000000000000, so its lowest byte comes first and F0 3F come last.
    EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    LoadSettings(s, store, root / "launcher");
    EXPECT_EQ(s.storedTimestamp, 1.0);
    // The folder is not created on the way; a missing one raises an error.
    EXPECT_THROW(writeDataDat(root / "no/such/folder/data.dat", 2.0), platform::EFCreateError);
    // A stamp that is not a plausible time (not finite, negative, past the year 3000) would
    // make every list look older: it counts as zero, so the next run checks deeply and writes
    // a real one. Text a game put in data.dat reads as such a stamp.
    double gameText = 0;
    // The text is exactly 8 bytes. Its last two, 0A and 76, become the top of the number and give
    // an exponent that makes it about 1e260, far past the limit.
    std::memcpy(&gameText, "[data]\nv", 8);
    for (const double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -1.0, 32503680000.0, 1e300, gameText}) {
        SCOPED_TRACE(odd);
        writeDataDat(root / "system/data.dat", odd);
        LoadSettings(s, store, root / "launcher");
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0u);
        // The odd stamp is passed in directly here, so the comparison must disregard it by itself
        // and not rely on LoadSettings having zeroed it. For 1e300, a plain 1.0 < odd would be
        // true.
        EXPECT_FALSE(olderThanInstalled(1.0, odd));
    }
    // Both ends of the range are tried: 0.0 is accepted, and so is 32503679999, one second below
    // the first refused value.
    for (const double fine : {0.0, 1.0, 1797415200.0, 32503679999.0}) {
        writeDataDat(root / "system/data.dat", fine);
        LoadSettings(s, store, root / "launcher");
        EXPECT_EQ(s.storedTimestamp, fine);
    }
}

TEST_F(Folder, FileDigestOfContentEmptyAndMissingFiles) {
    write(root / "empty", "");
    write(root / "abc", "abc");
    Digest d{};
    ASSERT_TRUE(FileDigest(root / "empty", d));
    EXPECT_EQ(digestToHex(d), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(FileDigest(root / "abc", d));
    EXPECT_EQ(digestToHex(d), "900150983cd24fb0d6963f7d28e17f72");
    // Larger than one 64 KiB block.
    write(root / "big", std::string(200000, 'x'));
    // 200000 bytes are three full blocks of 65536 and a rest of 3392, so the digest must carry
    // over from block to block and take in a short last one.
    ASSERT_TRUE(FileDigest(root / "big", d));
    EXPECT_EQ(digestToHex(d), "4b98146705d4b0b98b758a78ff6fb73f");
    EXPECT_TRUE(messages.entries().empty());
    // Failure shows as a false result and one message whose caption is the error number. The check
    // just before makes sure the successful digests showed none.
    EXPECT_FALSE(FileDigest(root / "missing", d));
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].caption, u"2"); // ENOENT
    EXPECT_EQ(messages.entries()[0].flags, platform::MB_OK);
}

TEST_F(Folder, MakeDirectoriesCreatesParentsFirstAndDeleteFolderRemovesTrees) {
    // MakeDirectories and DeleteFolder get relative paths here, so they work from the current
    // folder.
    fs::current_path(root);
    FileList files(3);
    files[0].path = u"x\\y\\z\\f.bin";
    files[1].path = u"x\\g.bin";
    files[2].path = u"top.bin";
    // Two files share the folder x, and finding it already there must not count as an error.
    // top.bin has no folder part and needs nothing made.
    MakeDirectories(files);
    EXPECT_TRUE(fs::is_directory(root / "x/y/z"));
    EXPECT_TRUE(messages.entries().empty());

    write(root / "backup/old/file", "x");
    EXPECT_TRUE(DeleteFolder("backup"));
    EXPECT_FALSE(fs::exists(root / "backup"));
    // Deleting a folder that is no longer there returns false.
    EXPECT_FALSE(DeleteFolder("backup"));
}

TEST_F(Folder, MakeDirectoriesNamesAFolderThatCannotBeMade) {
    fs::current_path(root);
    write(root / "blocker", "a file where a folder should be");
    FileList files(1);
    files[0].path = u"blocker\\inner\\f.bin";
    EXPECT_FALSE(MakeDirectories(files));
    // The message names blocker, the part of the path that failed, and not the whole folder path.
    // There is just one, so the inner folder below it is not reported as well.
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].text, u"blocker");
    EXPECT_EQ(messages.entries()[0].caption, u"17"); // EEXIST
    // The file in the way must survive: it is not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(root / "blocker"));
}
