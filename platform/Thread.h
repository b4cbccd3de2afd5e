#pragma once
// A worker thread in the style the program is written in: Execute runs on the thread,
// Synchronize runs a call on the main thread and waits for it, Queue posts one without
// waiting, Terminate asks the thread to stop and WaitFor waits for its end. A WaitFor on
// the main thread keeps running posted calls, so a worker waiting in Synchronize never
// deadlocks it.
//
// The thread starts with Start(). A derived class created running calls Start() at the end
// of its own constructor, once its members are ready, and calls WaitFor() in its own
// destructor: by the time this base destructor runs, the derived part is gone.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vantorel::platform {

class TThread {
public:
    // `createSuspended` is kept for the callers' sake; see above for how a thread starts.
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { stop_.request_stop(); }
    bool Terminated() const { return stop_.stop_requested(); }
    // Stopped by Terminate; for the work this thread hands to others.
    std::stop_token StopToken() const { return stop_.get_token(); }
    bool Finished() const { return finished_; }
    // Waits for Execute to return. Returns 0.
    int WaitFor();
    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const { return fatal_; }

    // Runs `call` on the main thread and waits for it; an exception it raises is raised
    // again here. On the main thread the call runs at once.
    static void Synchronize(const std::function<void()>& call);
    // Posts `call` to the main thread and returns. On the main thread it runs at once.
    static void Queue(std::function<void()> call);

protected:
    virtual void Execute() = 0;

private:
    void run();

    std::thread thread_;
    std::stop_source stop_;
    std::atomic<bool> finished_{false};
    bool started_ = false;
    std::exception_ptr fatal_;
    std::mutex mutex_;
    std::condition_variable done_;
};

// A lock without ownership rules of its own, acquired and released explicitly.
class TMutex {
public:
    void Acquire() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

} // namespace vantorel::platform
