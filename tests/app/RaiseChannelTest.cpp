// The raise channel lives where only the player can listen: the player's runtime folder, or
// a folder of ours checked to be the player's; and it goes when the launcher does.
#include "app/RaiseChannel.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

// Asks from another thread while this one, the window thread, serves the channel.
app::RaiseAnswer askServed(const fs::path& channels, const fs::path& installation,
                           std::chrono::milliseconds answerTimeout = 1000ms) {
    std::atomic<bool> done{false};
    app::RaiseAnswer answer = app::RaiseAnswer::NoOne;
    std::thread asker([&] {
        answer = app::askToRaise(channels, installation, 0ms, answerTimeout);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker.join();
    return answer;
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
            EXPECT_EQ(app::askToRaise(folder, work.path(), 0ms), app::RaiseAnswer::NoOne);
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
        app::RaiseListener listener(channels, installation, [&] {
            ++raised;
            return true;
        });
        ASSERT_TRUE(listener.listening());
        EXPECT_TRUE(fs::exists(socket));
        EXPECT_EQ(app::askToRaise(channels, work / "another game", 0ms), app::RaiseAnswer::NoOne);
        EXPECT_EQ(askServed(channels, installation), app::RaiseAnswer::Raised);
        EXPECT_EQ(raised, 1);
    }
    EXPECT_FALSE(fs::exists(socket)) << "the socket stayed after its launcher";
    {
        app::RaiseListener listener(channels, installation, [] { return true; });
        ASSERT_TRUE(listener.listening());
        listener.close(); // a launcher that ends at once
        EXPECT_FALSE(fs::exists(socket));
    }
}

// Only a window that came to the front is "raised": a launcher whose window has gone, or
// whose window thread does not serve the channel (it is ending), leaves the asker without an
// answer, so that it can wait for that launcher to end.
TEST(RaiseChannel, TheAnswerSaysWhetherAWindowCameToTheFront) {
    TempDir work;
    const fs::path channels = makeFolder(work / "run", 0700);
    const fs::path installation = makeFolder(work / "game", 0755);
    {
        app::RaiseListener listener(channels, installation, [] { return false; }); // its window has gone
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(askServed(channels, installation, 5s), app::RaiseAnswer::Unanswered);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s) << "the end of the connection is the answer";
    }
    {
        int raised = 0;
        app::RaiseListener listener(channels, installation, [&] {
            ++raised;
            return true;
        });
        // Asked from the window thread itself, which cannot serve the channel meanwhile.
        EXPECT_EQ(app::askToRaise(channels, installation, 0ms, 300ms), app::RaiseAnswer::Unanswered);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(raised, 1) << "the request is served once the window thread is back";
    }
    EXPECT_EQ(askServed(channels, installation), app::RaiseAnswer::NoOne);
}
