/*
 * Checks how a TThread worker and the main thread reach each other: calls posted by Synchronize
 * and Queue, exceptions in both directions, and the request to terminate. Each test gives Worker a
 * lambda, starts it and blocks in WaitFor, which runs the posted calls meanwhile; otherwise a
 * worker inside Synchronize would never finish.
 */
#include "platform/Thread.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace vantorel::platform;

namespace {

class Worker : public TThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : TThread(true), body_(std::move(body)) {}
    // Waits here because Execute uses body_, which is destroyed before the base class destructor
    // runs.
    ~Worker() override { WaitFor(); }
    void Execute() override { body_(*this); }

private:
    std::function<void(Worker&)> body_;
};

} // namespace

TEST(TThread, SynchronizeRunsOnMainThreadWhileItWaits) {
    // Needs no lock: the worker blocks during each call, and the test reads the vector after
    // WaitFor.
    std::vector<bool> onMain;
    Worker w([&](Worker&) {
        for (int i = 0; i < 50; ++i)
            TThread::Synchronize([&] { onMain.push_back(MainThread::isCurrent()); });
    });
    w.Start();
    w.WaitFor();
    ASSERT_EQ(onMain.size(), 50u);
    for (bool b : onMain)
        EXPECT_TRUE(b);
}

TEST(TThread, SynchronizeCarriesExceptionsBackToTheWorker) {
    std::string caught;
    Worker w([&](Worker&) {
        try {
            TThread::Synchronize([] { throw std::runtime_error("index out of range"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
    });
    w.Start();
    w.WaitFor();
    EXPECT_EQ(caught, "index out of range");
}

TEST(TThread, QueuedCallsRunByTheEndOfWaitFor) {
    std::atomic<int> ran{0};
    Worker w([&](Worker&) {
        for (int i = 0; i < 10; ++i)
            TThread::Queue([&] { ++ran; });
    });
    w.Start();
    w.WaitFor();
    EXPECT_EQ(ran.load(), 10);
}

TEST(TThread, ExceptionEscapingExecuteIsKept) {
    Worker w([](Worker&) { throw std::runtime_error("boom"); });
    w.Start();
    w.WaitFor();
    // WaitFor does not rethrow; the exception is kept for whoever asks.
    ASSERT_TRUE(w.FatalException());
    EXPECT_THROW(std::rethrow_exception(w.FatalException()), std::runtime_error);
}

TEST(TThread, TerminateIsSeenByTheWorker) {
    std::atomic<bool> sawIt{false};
    Worker w([&](Worker& self) {
        while (!self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawIt = true;
    });
    w.Start();
    // May come before the worker's first look at the flag, so the request has to last until it is
    // read.
    w.Terminate();
    w.WaitFor();
    EXPECT_TRUE(sawIt);
}
