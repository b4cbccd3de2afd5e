// A launcher started on an installation another program holds: it ends when the launcher
// there comes to the front, waits for one that is ending, and says at once when the terminal
// tool (which has no window) holds it.
#include "app/Arrival.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace vantorel;
using vantorel::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = app::Arrival::Outcome;
using State = platform::InstallationLock::State;

namespace {

struct ArrivalFixture : ::testing::Test {
    TempDir work;
    fs::path channels = work / "run";
    fs::path installation = work / "game";
    app::ArrivalTimes times{300ms, 3000ms};

    void SetUp() override {
        fs::create_directories(channels);
        ::chmod(channels.c_str(), 0700);
        fs::create_directories(installation);
    }

    // Arrives from another thread while this one, the first launcher's window thread, serves
    // the raise channel; `meanwhile` runs on this thread once a second of waiting has passed.
    app::Arrival arriveServed(const std::function<void()>& meanwhile = {}) {
        std::atomic<bool> done{false};
        app::Arrival arrival;
        std::thread second([&] {
            arrival = app::arrive(installation, channels, times);
            done = true;
        });
        const auto started = std::chrono::steady_clock::now();
        bool ran = false;
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!ran && meanwhile && std::chrono::steady_clock::now() - started > 1s) {
                meanwhile();
                ran = true;
            }
        }
        second.join();
        return arrival;
    }
};

} // namespace

TEST_F(ArrivalFixture, AFreeInstallationIsTaken) {
    const app::Arrival arrival = app::arrive(installation, channels, times);
    ASSERT_EQ(arrival.outcome, Outcome::Own);
    EXPECT_EQ(arrival.lock->state(), State::Held);
}

TEST_F(ArrivalFixture, ALauncherThatRaisesItsWindowEndsTheSecondOne) {
    platform::InstallationLock first(installation);
    ASSERT_EQ(first.state(), State::Held);
    int raised = 0;
    app::RaiseListener listener(channels, installation, [&] {
        ++raised;
        return true;
    });
    const app::Arrival arrival = arriveServed();
    EXPECT_EQ(arrival.outcome, Outcome::Raised);
    EXPECT_EQ(raised, 1);
}

// The player closed the launcher and started it again while the first one stops its run: the
// second waits for the first to end and takes the installation.
TEST_F(ArrivalFixture, ALauncherThatIsEndingIsWaitedFor) {
    struct Case {
        const char* name;
        bool windowGone; // the first still serves its channel, but its window has gone
    };
    for (const Case c : {Case{"its window has gone", true}, Case{"it no longer serves its window", false}}) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<platform::InstallationLock>(installation);
        ASSERT_EQ(first->state(), State::Held);
        auto listener = std::make_unique<app::RaiseListener>(channels, installation, [] { return false; });
        std::optional<app::Arrival> arrival;
        if (c.windowGone) {
            arrival = arriveServed([&] {
                listener.reset();
                first.reset();
            });
        } else {
            // Nobody serves the channel: the first ends a second after it was asked.
            std::thread ending([&] {
                std::this_thread::sleep_for(1s);
                first.reset();
            });
            arrival = app::arrive(installation, channels, times);
            ending.join();
        }
        ASSERT_EQ(arrival->outcome, Outcome::Own);
        EXPECT_EQ(arrival->lock->state(), State::Held);
    }
}

// Neither a window nor an end comes: after the longest ending, the second says so.
TEST_F(ArrivalFixture, ALauncherThatNeverEndsNorAnswersIsBusy) {
    platform::InstallationLock first(installation);
    app::RaiseListener listener(channels, installation, [] { return false; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(arriveServed().outcome, Outcome::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - started, times.ending);
}

// The terminal tool holds the installation: no channel, and the second says so without
// waiting for an ending.
TEST_F(ArrivalFixture, TheTerminalToolIsToldOfAtOnce) {
    platform::InstallationLock tool(installation);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(app::arrive(installation, channels, times).outcome, Outcome::Busy);
    EXPECT_LT(std::chrono::steady_clock::now() - started, times.ending);
}
