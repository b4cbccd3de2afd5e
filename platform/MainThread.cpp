/*
 * Keeps one process-wide queue behind a mutex. Posting and waking change it under the lock, then
 * notify the condition variable and call the hook, which reaches a main thread that is not blocked
 * in CheckSynchronize.
 */
#include "platform/MainThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vantorel::platform::MainThread {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> calls;
    std::function<void()> hook;
    // Remembers a wake that comes while nobody waits, so the next CheckSynchronize returns without
    // blocking.
    bool woken = false;
};

Queue& queue() {
    static Queue q;
    return q;
}

// Captured during static initialisation, which runs on the thread that starts the process.
const std::thread::id mainId = std::this_thread::get_id();

} // namespace

bool isCurrent() { return std::this_thread::get_id() == mainId; }

void post(std::function<void()> call) {
    auto& q = queue();
    std::function<void()> hook;
    {
        std::lock_guard lock(q.mutex);
        q.calls.push_back(std::move(call));
        // Copied so that it runs after the lock is released; a hook that itself posted would
        // otherwise deadlock on the mutex.
        hook = q.hook;
    }
    q.posted.notify_all();
    if (hook)
        hook();
}

void wake() {
    auto& q = queue();
    std::function<void()> hook;
    {
        std::lock_guard lock(q.mutex);
        q.woken = true;
        hook = q.hook;
    }
    q.posted.notify_all();
    if (hook)
        hook();
}

bool CheckSynchronize(std::chrono::milliseconds timeout) {
    auto& q = queue();
    std::deque<std::function<void()>> pending;
    {
        std::unique_lock lock(q.mutex);
        if (q.calls.empty() && timeout.count() > 0 && !q.woken)
            q.posted.wait_for(lock, timeout, [&] { return !q.calls.empty() || q.woken; });
        q.woken = false;
        // Taken out whole so the calls run without the lock and may post; what they post waits for
        // the next CheckSynchronize.
        pending.swap(q.calls);
    }
    for (auto& call : pending)
        call();
    return !pending.empty();
}

void setWakeHook(std::function<void()> hook) {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.hook = std::move(hook);
}

} // namespace vantorel::platform::MainThread
