/*
 * Checks lookups in ResourceStore and the overlay, a set of resources kept at the end of a program
 * file behind its own bytes. A store gets its entries from compiled blobs, from the overlay of the
 * file it is given, or through add; findRcData and loadString then read them. The overlay tests
 * work on a temporary file and compare its raw bytes as well as the entries read back.
 */
#include "platform/ResourceStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vantorel::platform;

namespace {

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Owns a file for the length of a test. The name is built from the process id alone, so just one
// instance may be alive in a process at a time.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string& content) {
        path = std::filesystem::temp_directory_path() / ("vantorel-res-" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary) << content;
        // Gives the file an execute bit, whose survival the rewriting test checks.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

} // namespace

TEST(ResourceStore, FindsByIdAndByNameWithoutCase) {
    static const unsigned char font[] = {1, 2, 3};
    static const unsigned char record[] = {9};
    // An entry is keyed either by name, with id 0, or by id, with a null name.
    const EmbeddedResource compiled[] = {{RT_RCDATA, 0, "TRAJANPRO", font, 3}, {RT_RCDATA, 64832, nullptr, record, 1}};
    ResourceStore store(compiled, {});
    ASSERT_NE(store.findRcData("TrajanPro"), nullptr);
    EXPECT_EQ(store.findRcData("trajanpro")->size(), 3u);
    ASSERT_NE(store.findRcData(64832), nullptr);
    EXPECT_EQ(store.findRcData(64833), nullptr);
    // A prefix of a stored name is no match.
    EXPECT_EQ(store.findRcData("TRAJAN"), nullptr);
}

TEST(ResourceStore, StringTablesKeepIdsAndEscapes) {
    ResourceStore store;
    // Each entry is an "id=text" line in UTF-8. The comment and the line without "=" yield no
    // entry, and the "\r" of a "\r\n" ending is not part of the text.
    store.add(ResourceKey::byId(RT_STRING, 0),
              bytes("# comment\n0=TrajanPro|Trajan Pro\r\n4=Downloading \n11=A\\n\\nB\\\\\n103=Não\nbad line\n"));
    EXPECT_EQ(store.loadString(0).value(), u"TrajanPro|Trajan Pro");
    EXPECT_EQ(store.loadString(4).value(), u"Downloading "); // trailing blank kept
    EXPECT_EQ(store.loadString(11).value(), u"A\n\nB\\");
    EXPECT_EQ(store.loadString(103).value(), u"N\u00e3o");
    EXPECT_FALSE(store.loadString(12).has_value());
}

TEST(ResourceOverlay, WriteReplaceAndReadBack) {
    // The literal is split because E is a hex digit: written in one piece, the escape would run on
    // into it.
    TempFile exe("\x7f"
                 "ELF program body");
    const std::string body = exe.read();
    // One key by id and one by name, so both forms go through the round trip.
    std::map<ResourceKey, std::vector<unsigned char>> first{{ResourceKey::byId(RT_RCDATA, 64832), bytes("one")},
                                                            {ResourceKey::byName(RT_RCDATA, "Skin"), bytes("png")}};
    overlay::write(exe.path, first);
    EXPECT_EQ(overlay::read(exe.path), first);

    // Rewriting replaces the old overlay instead of stacking a second one.
    std::map<ResourceKey, std::vector<unsigned char>> second{{ResourceKey::byId(RT_RCDATA, 64832), bytes("two!")}};
    overlay::write(exe.path, second);
    EXPECT_EQ(overlay::read(exe.path), second);
    EXPECT_EQ(exe.read().substr(0, body.size()), body);

    // The overlay wins over a compiled blob of the same key; the mode bits survive.
    static const unsigned char compiledRecord[] = {'c'};
    // The same key as in the overlay but other bytes, so the result tells which source was used.
    const EmbeddedResource compiled[] = {{RT_RCDATA, 64832, nullptr, compiledRecord, 1}};
    ResourceStore store(compiled, exe.path);
    EXPECT_EQ(*store.findRcData(64832), bytes("two!"));
    EXPECT_TRUE((std::filesystem::status(exe.path).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none);

    // Writing nothing strips the overlay.
    overlay::write(exe.path, {});
    // The whole file is compared, so a single leftover byte would fail.
    EXPECT_EQ(exe.read(), body);
}

TEST(ResourceOverlay, DamagedOverlayIsIgnored) {
    TempFile exe("body");
    overlay::write(exe.path, {{ResourceKey::byId(RT_RCDATA, 1), bytes("data")}});
    std::string content = exe.read();
    // Claim an index entry that runs past the blobs.
    content[content.size() - 28] = 5;
    std::ofstream(exe.path, std::ios::binary | std::ios::trunc) << content;
    // Damage gives an empty map, not an exception or some of the entries; a file that cannot be
    // opened gives the same.
    EXPECT_TRUE(overlay::read(exe.path).empty());
    EXPECT_TRUE(overlay::read("/nonexistent/file").empty());
}
