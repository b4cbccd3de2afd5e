#pragma once
// The window thread's queue of calls posted by workers. The thread that starts the process
// is the main thread. Workers post calls; the main thread runs them in CheckSynchronize,
// which the window's event loop calls when woken, and which a WaitFor on the main thread
// calls while it waits.
#include <chrono>
#include <functional>

namespace vantorel::platform::MainThread {

bool isCurrent();

// Posts a call; returns at once. Posting from the main thread queues it as well.
void post(std::function<void()> call);

// Runs the calls posted so far, waiting up to `timeout` for the first one when none is
// pending. Returns whether any ran. Call only on the main thread.
bool CheckSynchronize(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Wakes a main thread blocked in CheckSynchronize (used when a worker finishes).
void wake();

// Called after every post, from the posting thread; the window uses it to schedule a
// CheckSynchronize on its event loop. Pass an empty function to remove it.
void setWakeHook(std::function<void()> hook);

} // namespace vantorel::platform::MainThread
