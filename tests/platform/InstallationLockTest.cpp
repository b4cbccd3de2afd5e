// One update of an installation at a time: the lock is held by one holder per folder, and
// nothing that ends without letting it go (a killed process) or outlives its holder (a
// program it started) keeps it held.
#include "platform/InstallationLock.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vantorel::platform::InstallationLock;
using vantorel::test::TempDir;
using State = InstallationLock::State;

TEST(InstallationLock, OneHolderPerFolderUntilItGoes) {
    TempDir one, two;
    {
        const InstallationLock first(one.path());
        EXPECT_EQ(first.state(), State::Held);
        const InstallationLock second(one.path());
        EXPECT_EQ(second.state(), State::Busy);
        EXPECT_TRUE(second.busy());
        const InstallationLock elsewhere(two.path());
        EXPECT_EQ(elsewhere.state(), State::Held) << "another installation is not locked";
    }
    const InstallationLock again(one.path());
    EXPECT_EQ(again.state(), State::Held);
    EXPECT_TRUE(std::filesystem::exists(one / vantorel::platform::kInstallationLockName));
}

TEST(InstallationLock, KilledHolderLeavesItFree) {
    TempDir folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const InstallationLock held(folder.path());
        const char state = held.state() == State::Held ? 'H' : 'x';
        (void)!::write(ready[1], &state, 1);
        for (;;)
            ::pause();
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(state, 'H');
    EXPECT_TRUE(InstallationLock(folder.path()).busy());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(InstallationLock(folder.path()).state(), State::Held);
}

// The game client and the self-update script outlive the launcher; they must not keep the
// installation locked.
TEST(InstallationLock, ProgramsTheHolderStartsDoNotHoldIt) {
    TempDir folder;
    {
        const InstallationLock held(folder.path());
        ASSERT_EQ(held.state(), State::Held);
        ASSERT_TRUE(vantorel::platform::StartDetached({"/bin/sleep", "3"}));
    }
    EXPECT_EQ(InstallationLock(folder.path()).state(), State::Held);
}

TEST(InstallationLock, ExistingLockFileIsUsedAsItIs) {
    TempDir folder;
    std::ofstream(folder / vantorel::platform::kInstallationLockName) << "left by someone";
    const InstallationLock held(folder.path());
    EXPECT_EQ(held.state(), State::Held);
    std::ifstream in(folder / vantorel::platform::kInstallationLockName);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "left by someone");
}

TEST(InstallationLock, MissingFolderIsRefusedAndSaysWhy) {
    TempDir folder;
    const InstallationLock lock(folder / "missing");
    EXPECT_EQ(lock.state(), State::Refused);
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_NE(lock.explanation().find("cannot be opened"), std::string::npos) << lock.explanation();
}

// Anything but a plain file at the lock's name fails closed, at once: two runs never go on
// side by side because of what someone put there, and nothing it points to is created or
// opened for writing.
TEST(InstallationLock, ALinkAFolderOrAPipeAtItsNameRefusesTheRun) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& lock, const std::filesystem::path& outside)> make;
    };
    const Case cases[] = {
        {"a link to a file",
         [](const auto& lock, const auto& outside) {
             std::ofstream(outside) << "someone's file";
             std::filesystem::create_symlink(outside, lock);
         }},
        {"a link to nowhere",
         [](const auto& lock, const auto& outside) { std::filesystem::create_symlink(outside, lock); }},
        {"a folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }},
        {"a pipe", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
        {"a pipe nobody may write", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0444), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder, elsewhere;
        const auto lockPath = folder / vantorel::platform::kInstallationLockName;
        const auto outside = elsewhere / "target";
        c.make(lockPath, outside);
        // In a child, so that a lock that waits for a pipe's writer cannot hang the suite.
        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const InstallationLock lock(folder.path());
            const char state =
                lock.state() == State::Refused && lock.explanation().find("not a plain file") != std::string::npos
                    ? 'R'
                    : 'x';
            (void)!::write(result[1], &state, 1);
            ::_exit(0);
        }
        ::close(result[1]);
        pollfd ready{result[0], POLLIN, 0};
        const bool answered = ::poll(&ready, 1, 5000) == 1;
        char state = 0;
        if (answered) {
            EXPECT_EQ(::read(result[0], &state, 1), 1);
        }
        ::close(result[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_TRUE(answered) << "the lock waited on what is at its name";
        EXPECT_EQ(state, 'R');
        if (std::filesystem::is_regular_file(outside)) {
            std::ifstream in(outside);
            std::string content;
            std::getline(in, content);
            EXPECT_EQ(content, "someone's file");
        } else {
            EXPECT_FALSE(std::filesystem::exists(outside)) << "the link's target was created";
        }
    }
}
