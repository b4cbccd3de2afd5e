/*
 * Tests how settings are read from a scrambled record held in a resource store, and how the engine
 * keeps its state on disk beside the game. The settings tests encode texts into a record, put it
 * in a store under the settings id and read it back, while the others work on real files. They
 * share a fixture that gives each test its own temporary folder and records the messages shown, so
 * a test can also prove that a failure was handed back to the caller without a box. Tests that use
 * relative paths must first move the working directory into that folder.
 */
#include "engine/install/LocalState.h"
#include "engine/manifest/ManifestSignature.h"
#include "engine/settings/Settings.h"
#include "engine/settings/SettingsRecord.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <limits>
#include <optional>

#include <bit>
#include <fstream>

using namespace vantorel;
using namespace vantorel::engine;
namespace fs = std::filesystem;

namespace {

// The members' order matters: scope holds the message service by reference, so messages has to be
// constructed before it and destroyed after it.
struct Folder : ::testing::Test {
    fs::path root;
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scope{messages};

    void SetUp() override {
        // The process id and the test's name together keep test processes that run side by side
        // out of each other's folders.
        root = fs::temp_directory_path() / ("vantorel-engine-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that ended early could bear the same
        // name.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // Some tests move into root. Leaving it first matters because some systems refuse to
        // delete the working directory, and others would leave the process in a folder that no
        // longer exists.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }
    void write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the code under test opens it. Binary mode keeps newlines and zero bytes as given.
        std::ofstream(p, std::ios::binary) << bytes;
    }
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
    // "00" and " 0" would be zero if the text were parsed as a number; they count as true because
    // the flag looks at the exact text. An empty text is true as well.
    for (const Case c : {Case{u"0", false}, Case{u"", true}, Case{u"1", true}, Case{u"yes", true}, Case{u"00", true},
                         Case{u" 0", true}}) {
        // The same text fills the fourth and fifth places, so one pass checks both flags.
        const auto read = Settings::read(storeWith({u"first", u"http://h/", u"Vantorel", c.text, c.text, u"game.exe"}),
                                         kSettingsResourceId, 0);
        ASSERT_TRUE(read);
        const Settings& s = *read;
        EXPECT_EQ(s.skipShortcut, c.flag);
        EXPECT_EQ(s.backup, c.flag);
        EXPECT_EQ(s.firstText, u"first");
        EXPECT_EQ(s.baseUrl, u"http://h/");
        EXPECT_EQ(s.shortcutName, u"Vantorel");
        EXPECT_EQ(s.gamePath, u"game.exe");
    }
}

// A missing record, and one whose counts run past its end, give no settings and show
// nothing: the program that asked shows the box and ends.
TEST_F(Folder, MissingOrDamagedRecordGivesNoSettings) {
    platform::ResourceStore empty;
    auto record = encodeSettingsRecord({u"a", u"b", u"c", u"d", u"e", u"f"});
    // Each text here takes 2 bytes of count and 2 of unit, 24 in all. With 23 left, the last count
    // still claims one unit but only half of it is there.
    record.pop_back();
    platform::ResourceStore damaged;
    damaged.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId), {record.begin(), record.end()});
    for (const platform::ResourceStore* store : {&empty, &damaged}) {
        EXPECT_FALSE(LoadSettings(*store, root / "launcher"));
        EXPECT_FALSE(Settings::read(*store, kSettingsResourceId, 1.0));
    }
    EXPECT_TRUE(messages.entries().empty());

    const platform::Message box = noSettingsMessage();
    EXPECT_EQ(box.text, u"No settings. Please use Kitforge.exe");
    EXPECT_EQ(box.caption, u"Error");
    EXPECT_EQ(box.flags, platform::MB_ICONERROR);
    EXPECT_STREQ(kNoSettingsError, "No resource!");
    EXPECT_EQ(kNoSettingsExitStatus, 1);
}

TEST_F(Folder, TheReleaseKeyComesFromTheSeventhText) {
    const SettingsTexts texts{u"first", u"http://h/", u"", u"1", u"0", u"game.exe"};
    const auto unkeyed = Settings::read(storeWith(texts), kSettingsResourceId, 0);
    ASSERT_TRUE(unkeyed);
    EXPECT_TRUE(unkeyed->releaseKey.empty());

    platform::ResourceStore store;
    const auto record = encodeKeyedSettingsRecord(KeyedSettingsTexts{texts, u"a key"});
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId), {record.begin(), record.end()});
    const auto keyed = Settings::read(store, kSettingsResourceId, 0);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->releaseKey, u"a key");
    EXPECT_EQ(keyed->baseUrl, u"http://h/");
    EXPECT_EQ(keyed->gamePath, u"game.exe");
    EXPECT_TRUE(messages.entries().empty());
}

// What may follow the six texts of the record the launcher reads. Bytes that make no whole
// text are ignored, as readers of six texts ignore them. A whole seventh text is the release
// key: one that is not a key refuses every list, so a launcher never drops its check
// without a word; an empty one, which no tool writes, makes the record count as damaged.
TEST_F(Folder, WhatFollowsTheSixTexts) {
    const SettingsTexts texts{u"first", u"http://h/", u"", u"1", u"0", u"game.exe"};
    const std::u16string key = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // 32 bytes
    // Guards the table below: were this text not a valid key, the "a key" case would be refused
    // for its form, and would no longer differ from "a whole text that is not a key".
    ASSERT_TRUE(parseReleaseKey("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    using Bytes = std::vector<std::uint8_t>;
    // Lays out a text as the record does before scrambling: a 16-bit count of units, then the
    // units, low byte first throughout. The 9 units of "not a key" give 9, 0, 'n', 0 and so on, 20
    // bytes in all.
    const auto textBytes = [](const std::u16string& text) {
        Bytes out{static_cast<std::uint8_t>(text.size() & 0xFF), static_cast<std::uint8_t>(text.size() >> 8)};
        for (const char16_t unit : text) {
            out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        return out;
    };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes wholeKey = textBytes(key);
    // Drops the last unit but leaves the count, which still says 44 while 43 units follow.
    const Bytes cutKey(wholeKey.begin(), wholeKey.end() - 2);

    enum class Read { WithoutKey, WithKey, Damaged };
    struct Case {
        const char* name;
        Bytes after; // plain bytes after the six texts
        Read read;
        std::u16string releaseKey;
    };
    // The incomplete cases fail at different points: one byte is too short for a count, {5, 0}
    // promises units and has none, and {3, 0, ...} needs 6 bytes of units but has 3.
    const Case cases[] = {
        {"nothing", {}, Read::WithoutKey, u""},
        {"one byte", {0x41}, Read::WithoutKey, u""},
        {"a count alone", {5, 0}, Read::WithoutKey, u""},
        {"a count running past the end", {3, 0, 'a', 0, 'b'}, Read::WithoutKey, u""},
        {"a key cut short", cutKey, Read::WithoutKey, u""},
        {"a key", wholeKey, Read::WithKey, key},
        {"a key and more bytes", join(wholeKey, {7, 0, 'x'}), Read::WithKey, key},
        {"a whole text that is not a key", textBytes(u"not a key"), Read::WithKey, u"not a key"},
        {"an empty seventh text", {0, 0}, Read::Damaged, u""},
    };
    const std::string unsignedList = "<files><head timestamp=\"1\"/></files>\n";
    // The line has the form of a signature, but its bytes were not made by signing this list. That
    // separates a missing signature from a wrong one.
    const std::string signedList = unsignedList + signatureLine(ManifestSignatureBytes{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives as long as the whole test, so it is emptied here to let the check
        // below speak for this case alone.
        messages.clear();
        auto record = encodeSettingsRecord(texts);
        // Scrambling twice gives back the plain bytes. The extra bytes are added in between
        // because the scrambling depends on a byte's position: they must be scrambled at their
        // final offsets, together with the rest.
        scrambleSettings(record); // plain
        record.insert(record.end(), c.after.begin(), c.after.end());
        scrambleSettings(record);
        // This holds for the damaged case too, since only the reader that looks for a key minds an
        // empty seventh text.
        EXPECT_EQ(decodeSettingsRecord(record), texts) << "six-text readers ignore what follows";

        platform::ResourceStore store;
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, kSettingsResourceId),
                  {record.begin(), record.end()});
        const std::optional<Settings> read = Settings::read(store, kSettingsResourceId, 0);
        if (c.read == Read::Damaged) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        // Records the failure and goes on, where an ASSERT would end the test and leave the later
        // cases unrun.
        if (!read) {
            ADD_FAILURE() << "the record was refused";
            continue;
        }
        const Settings& s = *read;
        EXPECT_TRUE(messages.entries().empty());
        EXPECT_EQ(s.baseUrl, u"http://h/");
        EXPECT_EQ(s.gamePath, u"game.exe");
        EXPECT_EQ(s.releaseKey, c.releaseKey);
        // Without a key a list is read whole; with one, an unsigned list or one its key did
        // not sign is refused.
        if (c.read == Read::WithoutKey) {
            // With no key the signature line gets no special treatment and counts towards the
            // length like any other text.
            EXPECT_EQ(trustedLength(unsignedList, s.releaseKey), unsignedList.size());
            EXPECT_EQ(trustedLength(signedList, s.releaseKey), signedList.size());
        } else {
            EXPECT_FALSE(trustedLength(unsignedList, s.releaseKey).has_value());
            EXPECT_FALSE(trustedLength(signedList, s.releaseKey).has_value());
        }
    }
}

TEST_F(Folder, DataDatSitsBesideTheGameClientsFolder) {
    struct Case {
        const char16_t* gamePath;
        const char* expected;
    };
    // Both kinds of slash separate folders. The last part of the game's path is replaced by
    // data.dat, and the result is taken from the launcher's folder, not from the working
    // directory.
    for (const Case c : {Case{u"game.exe", "data.dat"}, Case{u"system\\game.exe", "system/data.dat"},
                         Case{u"system/bin/game", "system/bin/data.dat"}}) {
        EXPECT_EQ(dataDatPath(root / "launcher", c.gamePath), root / c.expected);
    }
}

TEST_F(Folder, StoredTimestampFromDataDat) {
    const auto store = storeWith({u"", u"http://h/", u"", u"1", u"0", u"system\\game.exe"});
    Settings s;
    // ASSERT_TRUE returns from this lambda only, not from the test; if loading fails, s keeps its
    // earlier value and the checks that follow run against that.
    const auto load = [&] {
        auto loaded = LoadSettings(store, root / "launcher");
        ASSERT_TRUE(loaded);
        s = *loaded;
    };
    // Missing: zero.
    load();
    // Compares bits because -0.0 == 0.0 would hide a wrong sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0u);
    // Short files fill the low bytes.
    write(root / "system/data.dat", std::string("\xAA\xBB\xCC", 3));
    load();
    // The first byte is the lowest, so AA BB CC reads as 0xCCBBAA with the five high bytes zero.
    // As a double that is a tiny positive number, which passes as a plausible time.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0xCCBBAAu);
    // A written stamp reads back, as 8 little-endian bytes.
    writeDataDat(root / "system/data.dat", 1.0);
    std::ifstream in(root / "system/data.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 1.0 is 0x3FF0000000000000, so F0 3F come last. The length is given because the string would
    // otherwise end at its first zero byte.
    EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    load();
    EXPECT_EQ(s.storedTimestamp, 1.0);
    // Writing does not create the folder; the caller must have made it.
    EXPECT_THROW(writeDataDat(root / "no/such/folder/data.dat", 2.0), platform::EFCreateError);
    // A stamp that is not a plausible time (not finite, negative, past the year 3000) would
    // make every list look older: it counts as zero, so the next run checks deeply and writes
    // a real one. Text a game put in data.dat reads as such a stamp.
    double gameText = 0;
    // Read as a little-endian double, the last two characters give the top bytes 0x76 0x0A, a
    // positive number of about 2 to the power 865, far past any real time.
    std::memcpy(&gameText, "[data]\nv", 8);
    // 32503680000 is the first second of the year 3000 in Unix time, so it is the smallest value
    // refused at the upper end.
    for (const double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -1.0, 32503680000.0, 1e300, gameText}) {
        SCOPED_TRACE(odd);
        writeDataDat(root / "system/data.dat", odd);
        load();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s.storedTimestamp), 0u);
        // The comparison must discard an odd stamp itself: by plain ordering 1.0 is less than
        // infinity and would count as older.
        EXPECT_FALSE(olderThanInstalled(1.0, odd));
    }
    // Both ends of the accepted range: zero, and the last second before the year 3000.
    for (const double fine : {0.0, 1.0, 1797415200.0, 32503679999.0}) {
        writeDataDat(root / "system/data.dat", fine);
        load();
        EXPECT_EQ(s.storedTimestamp, fine);
    }
}

TEST_F(Folder, FileDigestOfContentEmptyAndMissingFiles) {
    write(root / "empty", "");
    write(root / "abc", "abc");
    Digest d{};
    // An empty result means success, with the digest left in d; a failure comes back as a value
    // holding the error and the file.
    ASSERT_EQ(FileDigest(root / "empty", d), std::nullopt);
    EXPECT_EQ(digestToHex(d), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(FileDigest(root / "abc", d), std::nullopt);
    EXPECT_EQ(digestToHex(d), "900150983cd24fb0d6963f7d28e17f72");
    // Larger than one 64 KiB block.
    write(root / "big", std::string(200000, 'x'));
    // 200000 bytes are three full blocks of 65536 and a last one of 3392, so the digest must carry
    // over between blocks and take in a short one.
    ASSERT_EQ(FileDigest(root / "big", d), std::nullopt);
    EXPECT_EQ(digestToHex(d), "4b98146705d4b0b98b758a78ff6fb73f");
    const auto refused = FileDigest(root / "missing", d);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, ENOENT);
    EXPECT_EQ(refused->file, root / "missing");
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(Folder, MakeDirectoriesCreatesParentsFirstAndDeleteFolderRemovesTrees) {
    // The paths in a file list are relative and are resolved against the working directory.
    fs::current_path(root);
    FileList files(3);
    // No entry names x or x\y as the folder of a file before this one, so both have to be made on
    // the way to z.
    files[0].path = u"x\\y\\z\\f.bin";
    files[1].path = u"x\\g.bin";
    // Has no folder part, so there is nothing to create for it.
    files[2].path = u"top.bin";
    MakeDirectories(files);
    EXPECT_TRUE(fs::is_directory(root / "x/y/z"));
    EXPECT_TRUE(messages.entries().empty());

    write(root / "backup/old/file", "x");
    EXPECT_TRUE(DeleteFolder("backup"));
    EXPECT_FALSE(fs::exists(root / "backup"));
    // The folder is already gone, and that is reported as false.
    EXPECT_FALSE(DeleteFolder("backup"));
}

TEST_F(Folder, MakeDirectoriesNamesAFolderThatCannotBeMade) {
    fs::current_path(root);
    write(root / "blocker", "a file where a folder should be");
    FileList files(1);
    files[0].path = u"blocker\\inner\\f.bin";
    const auto refused = MakeDirectories(files);
    ASSERT_TRUE(refused);
    // Names the first folder on the path that could not be made, not the deeper blocker/inner, and
    // keeps it relative as in the list.
    EXPECT_EQ(refused->folder, fs::path("blocker"));
    EXPECT_EQ(refused->error, EEXIST);
    EXPECT_TRUE(messages.entries().empty()); // the run tells it, through its failure table
    // The file in the way must survive: it may be the user's, and is not cleared to make room.
    EXPECT_TRUE(fs::is_regular_file(root / "blocker"));
}
