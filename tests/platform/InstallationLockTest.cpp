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

TEST(InstallationLock, MissingFolderIsNotLockedAndSaysWhy) {
    TempDir folder;
    const InstallationLock lock(folder / "missing");
    EXPECT_EQ(lock.state(), State::Unlocked);
    EXPECT_EQ(lock.error(), ENOENT);
}
