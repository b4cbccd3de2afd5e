// kitforge pack: a pack that cannot be written whole leaves the previous one in place.
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace vt = vantorel::test;
namespace fs = std::filesystem;

namespace {

// A PNG file as far as the pack checks it: signature, chunks with their lengths, end
// chunk. `filler` bytes of an ancillary chunk make it as large as a test needs.
std::string pngOfSize(std::size_t filler) {
    auto chunk = [](const std::string& type, const std::string& data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n)};
        return out + type + data + std::string(4, '\0');
    };
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", std::string(13, '\1')) +
           chunk("tEXt", std::string(filler, 'x')) + chunk("IEND", "");
}

// The exit status of `kitforge pack ARGS` run by the shell after `prelude`; -signal when
// a signal ended it.
int packIn(const fs::path& dir, const std::string& prelude, const std::string& args) {
    const std::string line =
        "cd '" + dir.string() + "' && " + prelude + " exec '" + KITFORGE_EXE + "' pack " + args + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PackCommandTest, AWriteThatFailsOrIsKilledLeavesThePreviousPack) {
    vt::TempDir dir;
    vt::writeFile(dir / "small.png", pngOfSize(100));
    vt::writeFile(dir / "big.png", pngOfSize(300000));
    ASSERT_EQ(packIn(dir.path(), "", "skin.bin 1=small.png"), 0);
    const auto good = vt::readFile(dir / "skin.bin");

    // A file size limit of 100 KiB stops the write part-way: the process is killed by the
    // limit's signal, or, with the signal ignored, the write fails and kitforge says so.
    struct Case {
        const char* what;
        std::string prelude;
        bool killed;
    };
    for (const Case& k :
         {Case{"killed", "ulimit -f 100;", true}, Case{"write fails", "trap '' XFSZ; ulimit -f 100;", false}}) {
        SCOPED_TRACE(k.what);
        const int result = packIn(dir.path(), k.prelude, "skin.bin 1=big.png");
        if (k.killed)
            EXPECT_EQ(result, -SIGXFSZ);
        else
            EXPECT_EQ(result, 1);
        EXPECT_EQ(vt::readFile(dir / "skin.bin"), good);
    }
    // A complete write replaces it, and nothing temporary stays behind.
    ASSERT_EQ(packIn(dir.path(), "", "skin.bin 1=big.png"), 0);
    EXPECT_GT(fs::file_size(dir / "skin.bin"), 300000u);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().extension() == ".png" || e.path().filename() == "skin.bin") << e.path();
}

} // namespace
