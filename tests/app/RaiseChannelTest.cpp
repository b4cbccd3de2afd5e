// The raise channel lives where only the player can listen: the player's runtime folder, or
// a folder of ours checked to be the player's; and it goes when the launcher does.
#include "app/RaiseChannel.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantorel;
using vantorel::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path makeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(RaiseChannel, FolderIsThePlayersRuntimeFolderOrOneOfOursThatOnlyThePlayerEnters) {
    const std::string own = "vantorel-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        // Prepares the runtime folder (returned; empty for none) and the temporary folder.
        std::function<std::string(const fs::path& work, const fs::path& temporary)> prepare;
        const char* expected; // "runtime", "ours" or "" for no channel
    };
    const Case cases[] = {
        {"the runtime folder, mode 0700",
         [](const fs::path& work, const fs::path&) { return makeFolder(work / "run", 0700).string(); }, "runtime"},
        {"no runtime folder", [](const fs::path&, const fs::path&) { return std::string(); }, "ours"},
        {"a runtime folder others may enter",
         [](const fs::path& work, const fs::path&) { return makeFolder(work / "run", 0755).string(); }, "ours"},
        {"a runtime folder that is a link",
         [](const fs::path& work, const fs::path&) {
             makeFolder(work / "real", 0700);
             fs::create_directory_symlink(work / "real", work / "run");
             return (work / "run").string();
         },
         "ours"},
        {"a relative runtime folder", [](const fs::path&, const fs::path&) { return std::string("run"); }, "ours"},
        {"our folder made by someone else, open to all",
         [own](const fs::path&, const fs::path& temporary) {
             makeFolder(temporary / own, 0777);
             return std::string();
         },
         ""},
        {"a link in our folder's place",
         [own](const fs::path& work, const fs::path& temporary) {
             makeFolder(work / "trap", 0700);
             fs::create_directory_symlink(work / "trap", temporary / own);
             return std::string();
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path temporary = makeFolder(work / "tmp", 01777);
        const std::string runtime = c.prepare(work.path(), temporary);
        const fs::path folder = app::raiseChannelFolder(runtime.empty() ? nullptr : runtime.c_str(), temporary);
        const std::string expected = c.expected;
        if (expected == "runtime") {
            EXPECT_EQ(folder, fs::path(runtime));
        } else if (expected == "ours") {
            EXPECT_EQ(folder, temporary / own);
            struct stat s {};
            ASSERT_EQ(::lstat(folder.c_str(), &s), 0);
            EXPECT_TRUE(S_ISDIR(s.st_mode));
            EXPECT_EQ(s.st_mode & 07777, 0700u);
        } else {
            EXPECT_TRUE(folder.empty()) << folder;
            EXPECT_TRUE(app::raiseChannelName(folder, work.path()).isEmpty());
            EXPECT_FALSE(app::askToRaise(folder, work.path(), 0ms));
        }
    }
}

TEST(RaiseChannel, ASecondLauncherRaisesTheFirstAndTheSocketGoesWithIt) {
    TempDir work;
    const fs::path channels = makeFolder(work / "run", 0700);
    const fs::path installation = makeFolder(work / "game", 0755);
    const fs::path socket = app::raiseChannelName(channels, installation).toStdString();
    EXPECT_EQ(socket.parent_path(), channels);
    int raised = 0;
    {
        app::RaiseListener listener(channels, installation, [&] { ++raised; });
        ASSERT_TRUE(listener.listening());
        EXPECT_TRUE(fs::exists(socket));
        EXPECT_FALSE(app::askToRaise(channels, work / "another game", 0ms));
        EXPECT_TRUE(app::askToRaise(channels, installation, 2s));
        for (int i = 0; i < 200 && raised == 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(raised, 1);
    }
    EXPECT_FALSE(fs::exists(socket)) << "the socket stayed after its launcher";
    {
        app::RaiseListener listener(channels, installation, [] {});
        ASSERT_TRUE(listener.listening());
        listener.close(); // a launcher that ends at once
        EXPECT_FALSE(fs::exists(socket));
    }
}
