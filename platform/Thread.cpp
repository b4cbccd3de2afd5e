/*
 * Runs Execute on a std::thread and hands calls to the main thread through MainThread. Start
 * launches run, which keeps an escaped exception, sets finished_ and signals the waiters; WaitFor
 * waits for that flag and then joins.
 */
#include "platform/Thread.h"

#include "platform/MainThread.h"

#include <future>

namespace vantorel::platform {

TThread::TThread(bool /*createSuspended*/) {
    // Starting here would race with the derived constructor; see Start().
}

TThread::~TThread() {
    if (thread_.joinable()) {
        WaitFor();
        thread_.join();
    }
}

void TThread::Start() {
    std::lock_guard lock(mutex_);
    if (started_)
        return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void TThread::run() {
    // An exception leaving a std::thread's function would end the whole program.
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    MainThread::wake();
}

int TThread::WaitFor() {
    {
        std::lock_guard lock(mutex_);
        if (!started_)
            return 0;
    }
    if (MainThread::isCurrent()) {
        while (!finished_)
            MainThread::CheckSynchronize(std::chrono::milliseconds(20));
        // One more pass for calls posted just before the worker finished.
        MainThread::CheckSynchronize();
    } else {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return finished_.load(); });
    }
    if (thread_.joinable())
        thread_.join();
    return 0;
}

void TThread::Synchronize(const std::function<void()>& call) {
    if (MainThread::isCurrent()) {
        call();
        return;
    }
    std::promise<void> done;
    auto result = done.get_future();
    // Capturing by reference works because result.get() holds this frame until the call is done.
    MainThread::post([&] {
        try {
            call();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    result.get();
}

void TThread::Queue(std::function<void()> call) {
    if (MainThread::isCurrent()) {
        call();
        return;
    }
    // Nothing waits here, so whatever the call refers to must live until it runs.
    MainThread::post(std::move(call));
}

} // namespace vantorel::platform
