/*
 * Exercises the reading of an update manifest: timestamps and digests as text, the XML document,
 * length-bounded text conversion and the fetching order. Reading takes two calls on one document:
 * ReadManifest parses it and returns the head with the optional self entry, then ReadEntries
 * carries on from head.lastHeadNode and fills the file list. Malformed XML and bad entries come
 * back as a refusal text, while a missing or malformed timestamp throws EConvertError. Several
 * tests also check that no message was shown along the way.
 */
#include "engine/manifest/File.h"
#include "engine/manifest/Manifest.h"
#include "engine/manifest/TextConvert.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <bit>

using namespace vantorel;
using namespace vantorel::engine;

namespace {

// The document is a member because lastHeadNode refers into it and must stay valid for
// ReadEntries. The message service is declared before scope, which is built from it, and so is
// destroyed after it.
struct ManifestFixture : ::testing::Test {
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scope{messages};
    pugi::xml_document doc;
};

} // namespace

TEST(TimestampHex, StrictHexadecimalBitPatterns) {
    struct Case {
        const char* text;
        double expected;
    };
    // The digits are the bits of an IEEE double: 3FF is the exponent field for 2^0, hence 1.0, and
    // 400 the one for 2^1, hence 2.0. Leading zeros add nothing, so even 32 digits pass when the
    // value fits in 64 bits.
    for (const Case c : {Case{"3FF0000000000000", 1.0}, Case{"4000000000000000", 2.0}, Case{"3ff0000000000000", 1.0},
                         Case{"0", 0.0}, Case{"00000000000000003FF0000000000000", 1.0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timestampFromHex(c.text), c.expected);
    }
    // The third text has 17 significant digits and overflows 64 bits. A prefix, a blank, a sign or
    // no digits at all are refused too, not skipped.
    for (const char* bad : {"", "0x3FF0000000000000", "3FF00000000000001", "12G4", " 1", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(timestampFromHex(bad), platform::EConvertError);
    }
    EXPECT_EQ(timestampToHex(1.0), "3FF0000000000000");
    EXPECT_EQ(timestampFromHex(timestampToHex(12345.678)), 12345.678);
}

TEST(Digest, ParsesThirtyTwoDigitsInEitherCase) {
    const auto lower = parseDigest("d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(lower);
    EXPECT_EQ(parseDigest("D41D8CD98F00B204E9800998ECF8427E"), lower);
    EXPECT_EQ(parseDigest("d41d8cd98f00b204e9800998ecf8427e01234567"), lower); // 40 digits: first 32
    EXPECT_EQ(digestToHex(*lower), "d41d8cd98f00b204e9800998ecf8427e");
    // In turn: nothing, 31 digits, a bad first digit and a bad 32nd.
    for (const char* bad : {"", "d41d8cd98f00b204e9800998ecf8427", "x41d8cd98f00b204e9800998ecf8427e",
                            "d41d8cd98f00b204e9800998ecf8427g"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseDigest(bad));
    }
}

TEST_F(ManifestFixture, ReadsHeadSelfAndEntries) {
    const std::string xml = R"(<files>
  <head timestamp="3FF0000000000000"/>
  <self path="Launcher.exe" hash="ABCDEF0123456789ABCDEF0123456789" size="1234"/>
  <file path="data\a.dat" hash="d41d8cd98f00b204e9800998ecf8427e" size="14"/>
  <critical path="system\game.exe" hash="00112233445566778899aabbccddeeff" size="0x10"/>
  <file path="opts.ini" hash="00112233445566778899aabbccddeeff" once="0"/>
  <self path="self" hash="00112233445566778899aabbccddeeff" size="1"/>
</files>)";
    const ManifestRead read = ReadManifest(doc, xml);
    ASSERT_TRUE(read.accepted()) << read.refused;
    const ManifestHead& head = read.head;
    EXPECT_EQ(head.timestamp, 1.0);
    ASSERT_TRUE(head.self);
    EXPECT_EQ(head.self->path, "Launcher.exe");
    EXPECT_EQ(head.self->hash, "abcdef0123456789abcdef0123456789");
    EXPECT_EQ(head.self->size, 1234);
    FileList files;
    EXPECT_EQ(ReadEntries(head.lastHeadNode, files).refused, "");
    // Plain and critical entries land in one list, in document order; only the flag tells them
    // apart.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, u"data\\a.dat");
    EXPECT_FALSE(files[0].critical);
    EXPECT_EQ(files[0].size, 14);
    EXPECT_TRUE(files[1].critical);
    EXPECT_EQ(files[1].size, 16);
    EXPECT_TRUE(files[2].once);        // any value, even "0"
    EXPECT_EQ(files[2].size, 0);       // no size attribute
    EXPECT_EQ(files[3].path, u"self"); // a "self" that is not right after the head
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(ManifestFixture, SelfIsRecognisedOnlyByItsExactName) {
    const std::string xml = R"(<f><h timestamp="1"/><Self path="L.exe" hash="00112233445566778899aabbccddeeff"/></f>)";
    // The root and the head are not matched by name here: f and h will do. Self with a capital is
    // not the launcher's entry, so lastHeadNode must not move past it, or ReadEntries would leave
    // it out.
    const ManifestHead head = ReadManifest(doc, xml).head;
    EXPECT_FALSE(head.self);
    FileList files;
    EXPECT_EQ(ReadEntries(head.lastHeadNode, files).refused, "");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, u"L.exe");
}

TEST_F(ManifestFixture, BrokenDocumentsAndTimestamps) {
    // Not well-formed, as a list cut short is: refused with the parser's description, and
    // no part of it is read.
    const std::string whole = R"(<files><head timestamp="1"/><file path="a" hash="00112233445566778899aabbccddeeff"/>)"
                              R"(<file path="b" hash="00112233445566778899aabbccddeeff"/></files>)";
    // The cuts leave an empty text, one that ends two characters into the first file entry, one
    // that ends four characters into the second, and one that lacks only the last character. In
    // the third a complete entry is there to be read, yet the list must still be refused.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{30}, whole.size() - 60, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ReadManifest(doc, whole.substr(0, cut)).accepted());
    }
    EXPECT_FALSE(ReadManifest(doc, "<html><body>404 Not Found").accepted());
    EXPECT_TRUE(messages.entries().empty());
    // These are well-formed, so they are not refused as broken: no head, no timestamp, and a
    // timestamp with a prefix end in the exception instead.
    for (const char* xml : {"<files/>", "<files><head/></files>", "<files><head timestamp=\"0x1\"/></files>"}) {
        SCOPED_TRACE(xml);
        EXPECT_THROW(ReadManifest(doc, xml), platform::EConvertError);
    }
}

TEST_F(ManifestFixture, UnsafePathsAndBadHashesRefuseTheManifest) {
    struct Case {
        const char* entry;
        const char* named;
    };
    // Both separators count, and a path may not be absolute, name a drive, climb out with .. or
    // hold an empty part. The entries are raw strings, so a\\b really has two backslashes with an
    // empty part between them. A written length of -1 is refused, although an absent length reads
    // as -1.
    const Case cases[] = {
        {R"(<file path="..\..\etc\passwd" hash="00112233445566778899aabbccddeeff"/>)", "..\\..\\etc\\passwd"},
        {R"(<file path="a/../../x" hash="00112233445566778899aabbccddeeff"/>)", "a/../../x"},
        {R"(<file path="/etc/passwd" hash="00112233445566778899aabbccddeeff"/>)", "/etc/passwd"},
        {R"(<file path="\Windows\x" hash="00112233445566778899aabbccddeeff"/>)", "\\Windows\\x"},
        {R"(<file path="C:\x" hash="00112233445566778899aabbccddeeff"/>)", "C:\\x"},
        {R"(<file path="a\\b" hash="00112233445566778899aabbccddeeff"/>)", "a\\\\b"},
        {R"(<file path="a\" hash="00112233445566778899aabbccddeeff"/>)", "a\\"},
        {R"(<file hash="00112233445566778899aabbccddeeff"/>)", ""},
        {R"(<file path="ok.txt" hash="0011223344"/>)", "ok.txt"},
        {R"(<file path="ok.txt" hash="zz112233445566778899aabbccddeeff"/>)", "ok.txt"},
        {R"(<file path="ok.txt"/>)", "ok.txt"},
        {R"(<file path="neg.txt" hash="00112233445566778899aabbccddeeff" size="-1"/>)", "neg.txt"},
        {R"(<file path="neg.txt" hash="00112233445566778899aabbccddeeff" size="-7"/>)", "neg.txt"},
        {R"(<file path="len.txt" hash="00112233445566778899aabbccddeeff" length="-1"/>)", "len.txt"},
        {R"(<file path="len.txt" hash="00112233445566778899aabbccddeeff" length="12k"/>)", "len.txt"},
        {R"(<file path="len.txt" hash="00112233445566778899aabbccddeeff" length=""/>)", "len.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string xml = std::string("<files><head timestamp=\"1\"/>") + c.entry + "</files>";
        const ManifestHead head = ReadManifest(doc, xml).head;
        FileList files;
        const std::string refused = ReadEntries(head.lastHeadNode, files).refused;
        // The quotes are part of the search, so an entry without a path must be named by an empty
        // pair.
        EXPECT_NE(refused.find(std::string("\"") + c.named + "\""), std::string::npos) << refused;
    }
    // The self entry is held to the same rules, but its refusal comes from ReadManifest, before
    // the file entries are read.
    for (const char* self : {R"(<self path="..\L.exe" hash="00112233445566778899aabbccddeeff"/>)",
                             R"(<self path="L.exe" hash="not a digest"/>)",
                             R"(<self path="L.exe" hash="00112233445566778899aabbccddeeff" size="-1"/>)"}) {
        SCOPED_TRACE(self);
        const ManifestRead read = ReadManifest(doc, std::string(R"(<files><head timestamp="1"/>)") + self + "</files>");
        EXPECT_NE(read.refused.find("L.exe\""), std::string::npos) << read.refused; // names the entry
    }
}

TEST_F(ManifestFixture, DecodedLengthIsReadWhenGiven) {
    const std::string xml = R"(<files><head timestamp="1"/>)"
                            R"(<self path="L.exe" hash="00112233445566778899aabbccddeeff" size="9" length="40"/>)"
                            R"(<file path="a" hash="00112233445566778899aabbccddeeff" size="5" length="600"/>)"
                            R"(<file path="b" hash="00112233445566778899aabbccddeeff" size="5" length="0"/>)"
                            R"(<file path="c" hash="00112233445566778899aabbccddeeff" size="5"/></files>)";
    const ManifestHead head = ReadManifest(doc, xml).head;
    ASSERT_TRUE(head.self);
    EXPECT_EQ(head.self->length, 40);
    FileList files;
    EXPECT_EQ(ReadEntries(head.lastHeadNode, files).refused, "");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].length, 600);
    // A length of 0 is a stated length and stays apart from -1, which means that none was given.
    EXPECT_EQ(files[1].length, 0);
    EXPECT_EQ(files[2].length, -1);
}

// A text longer than its bound is cut on a whole character and said to be cut; telling the
// player is the caller's (the run's warning), never the conversion's.
TEST_F(ManifestFixture, LongTextsAreCutAndSaidToBe) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t units; // of the UTF-16 text kept
        bool cut;
    };
    // The bound is 4095 units. In the last case 4094 letters and a two-unit pair make 4096;
    // stopping at 4095 would keep half of the pair, so 4094 remain.
    const Case cases[] = {
        {"at the bound", std::string(4095, 'a'), 4095, false},
        {"past it", std::string(4100, 'b'), 4095, true},
        // Never cut between the halves of a surrogate pair.
        {"a pair across it", std::string(4094, 'c') + "\xF0\x9F\x98\x80", 4094, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedText<std::u16string> text = Utf8ToText(c.utf8);
        EXPECT_EQ(text.cut, c.cut);
        EXPECT_EQ(text.text, platform::utf8ToUtf16(c.utf8).substr(0, c.units));
    }
    // Nor inside a UTF-8 sequence.
    const BoundedText<std::string> wide = TextToUtf8(std::u16string(4094, u'd') + u"\u00e9");
    // 4094 bytes and the two of the accented letter make 4096, one too many, so the letter is
    // dropped whole. With 4093 the sum is exactly 4095 and nothing is cut.
    EXPECT_TRUE(wide.cut);
    EXPECT_EQ(wide.text, std::string(4094, 'd'));
    const BoundedText<std::string> fits = TextToUtf8(std::u16string(4093, u'd') + u"\u00e9");
    EXPECT_FALSE(fits.cut);
    EXPECT_EQ(fits.text.size(), 4095u);

    // The list's reader keeps the cut paths whole, in the list's order.
    const std::string longPath = "data\\" + std::string(4100, 'e');
    const std::string xml = R"(<files><head timestamp="1"/><file path="a" hash="00112233445566778899aabbccddeeff"/>)"
                            R"(<file path=")" +
                            longPath + R"(" hash="00112233445566778899aabbccddeeff"/></files>)";
    const ManifestHead head = ReadManifest(doc, xml).head;
    FileList files;
    const EntriesRead read = ReadEntries(head.lastHeadNode, files);
    EXPECT_EQ(read.refused, "");
    // A cut is no refusal: the entry stays in the list with 4095 units of its path, while read.cut
    // holds all 4105, 5 for the folder and its separator and 4100 letters.
    ASSERT_EQ(read.cut.size(), 1u);
    EXPECT_EQ(read.cut[0], platform::utf8ToUtf16(longPath));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path.size(), 4095u);
    EXPECT_TRUE(messages.entries().empty());
}

TEST(FetchOrder, LargeEntriesMoveToTheFront) {
    auto list = [](std::initializer_list<std::int64_t> sizes) {
        FileList files;
        for (auto s : sizes) {
            File f;
            // The names run f0, f1 and so on from the list's size, with one digit each, which is
            // enough for ten entries.
            f.path = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + files.size()));
            f.size = s;
            files.push_back(f);
        }
        // The end marker must still be last after the ordering; its size, kEndOfList, shows where
        // it went.
        files.push_back(File::sentinel());
        return files;
    };
    auto sizes = [](const FileList& files) {
        std::vector<std::int64_t> out;
        for (const auto& f : files)
            out.push_back(f.size);
        return out;
    };
    struct Case {
        std::initializer_list<std::int64_t> in;
        std::vector<std::int64_t> out;
    };
    // Entries move as groups and are not sorted by size: in the first case 10000000 stays ahead of
    // 20000000, and 1000 ahead of 2000.
    const Case cases[] = {
        {{10000000, 1000, 20000000, 2000}, {10000000, 20000000, 1000, 2000, File::kEndOfList}},
        {{1000, 2000}, {1000, 2000, File::kEndOfList}},
        {{9437184, 9437185}, {9437185, 9437184, File::kEndOfList}}, // exactly 9 MiB counts as small
        {{}, {File::kEndOfList}},
    };
    for (const auto& c : cases) {
        FileList files = list(c.in);
        orderForFetching(files, 9437184);
        EXPECT_EQ(sizes(files), c.out);
    }
    // A list without even an end marker must come back empty: none may be added.
    FileList empty;
    orderForFetching(empty, 9437184);
    EXPECT_TRUE(empty.empty());
}
