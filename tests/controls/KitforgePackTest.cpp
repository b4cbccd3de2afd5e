// `kitforge pack` end to end: PNG files in, a pack out that the launcher's loader reads.
#include "controls/TPngPack.h"
#include "platform/Exception.h"
#include "tests/controls/TestImages.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/pack/PackInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantorel;
using controls::test::noise;
using controls::test::png;
using controls::test::samePixels;
namespace fs = std::filesystem;

namespace {

// Runs the pack command on PNG files in a scratch directory and reads the result back through the
// launcher's loader. The fixture is built anew for each test: it creates the directory, `write`
// puts an input file there and returns its path, `read` fetches the finished pack, and the
// destructor removes everything. The tests without the fixture check the parsing of arguments and
// the completeness check on PNG data in memory.
class KitforgePack : public testing::Test {
protected:
    // The process id keeps test programs running at the same time out of each other's directory.
    KitforgePack() : dir(fs::temp_directory_path() / ("vantorel-pack-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~KitforgePack() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    }
    std::vector<unsigned char> read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
};

} // namespace

TEST_F(KitforgePack, BuildsAPackTheLoaderReads) {
    const QImage skin = noise(30, 20, 7);
    const QImage start = noise(12, 8, 8, true);
    const std::string out = (dir / "pack.bin").string();
    // The output path comes first, then one `id=file` argument per image.
    ASSERT_EQ(kitforge::runPack({out, "-1=" + write("skin.png", png(skin)), "54=" + write("start.png", png(start))}),
              0);

    platform::ResourceStore store;
    // The loader below looks the pack up by the same number, 1.
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 1), read("pack.bin"));
    const controls::TPngPack pack(store, 1u);
    ASSERT_EQ(pack.Entries().size(), 2u);
    EXPECT_EQ(pack.Entries().back().Id, -1) << "the first image's record comes first in the table";
    QImage image;
    pack.GetImage(-1, image);
    EXPECT_TRUE(samePixels(image, skin));
    pack.GetImage(54, image);
    EXPECT_TRUE(samePixels(image, start));
}

TEST_F(KitforgePack, RefusesBadInput) {
    const std::string good = write("good.png", png(noise(4, 4, 1)));
    auto truncated = png(noise(4, 4, 1));
    // A PNG ends with a 12-byte IEND chunk: length, type and CRC of 4 bytes each. Without the last
    // 5 bytes the type itself is cut, while the start of the file still looks like a PNG.
    truncated.resize(truncated.size() - 5);
    const std::string cut = write("cut.png", truncated);
    const std::string text = write("text.png", {'h', 'e', 'l', 'l', 'o'});
    const std::string out = (dir / "out.bin").string();

    // Malformed arguments give exit code 2; well-formed ones with a repeated id or an unusable
    // file throw.
    EXPECT_EQ(kitforge::runPack({}), 2);
    EXPECT_EQ(kitforge::runPack({out}), 2);
    EXPECT_EQ(kitforge::runPack({out, good}), 2) << "no id";
    EXPECT_EQ(kitforge::runPack({out, "x=" + good}), 2);
    // The largest 32-bit signed value is 2147483647, so this is one too many.
    EXPECT_EQ(kitforge::runPack({out, "2147483648=" + good}), 2) << "beyond 32 bits";
    EXPECT_THROW(kitforge::runPack({out, "1=" + good, "1=" + good}), platform::Exception) << "id twice";
    EXPECT_THROW(kitforge::runPack({out, "1=" + cut}), platform::Exception);
    EXPECT_THROW(kitforge::runPack({out, "1=" + text}), platform::Exception);
    EXPECT_THROW(kitforge::runPack({out, "1=" + (dir / "missing.png").string()}), platform::Exception);
    // All the runs above name the same output, so one check shows that none of them left a file
    // behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST(KitforgePackInput, ParsesSignedIds) {
    struct Case {
        std::string argument;
        bool valid;
        std::int32_t id;
        std::string file;
    };
    // The split is at the first '=', so "150=a=b.png" names the file "a=b.png". The lowest id is
    // written as -2147483647 - 1 because 2147483648 does not fit an int.
    const std::vector<Case> cases = {
        {"-1=skin.png", true, -1, "skin.png"},
        {"150=a=b.png", true, 150, "a=b.png"},
        {"-2147483648=x", true, -2147483647 - 1, "x"},
        {"--1=x", false, 0, ""},
        {"+1=x", false, 0, ""},
        {"1 =x", false, 0, ""},
        {"=x", false, 0, ""},
        {"1=", false, 0, ""},
        {"-2147483649=x", false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto image = kitforge::parsePackImage(c.argument);
        ASSERT_EQ(image.has_value(), c.valid) << c.argument;
        if (image) {
            EXPECT_EQ(image->id, c.id) << c.argument;
            EXPECT_EQ(image->file, c.file) << c.argument;
        }
    }
}

TEST(KitforgePackInput, CompletePngRunsThroughItsEndChunk) {
    auto file = png(noise(3, 3, 5));
    EXPECT_TRUE(kitforge::isCompletePng(file));
    auto trailing = file;
    // Bytes after the end chunk are accepted.
    trailing.push_back(0);
    EXPECT_TRUE(kitforge::isCompletePng(trailing));
    // Cuts of 1 and 4 bytes fall in the end chunk's CRC, 12 removes exactly that chunk, and the
    // last one leaves just the 8-byte signature.
    for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{12}, file.size() - 8}) {
        auto shorter = file;
        shorter.resize(file.size() - cut);
        EXPECT_FALSE(kitforge::isCompletePng(shorter)) << cut;
    }
    // Byte 1 is the 'P' of the PNG signature.
    file[1] = 'Q';
    EXPECT_FALSE(kitforge::isCompletePng(file));
}
