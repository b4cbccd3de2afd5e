#pragma once
// The one way work is shared among threads, and the one count of the cores to share it on.
//
// parallelFor runs task(i) for every i in [0, count) on up to `threads` threads, each taking
// the next index from one atomic counter. The calling thread is one of them, except the main
// thread: it runs the calls the tasks post to it (TThread::Synchronize, Queue) meanwhile, so
// a task waiting on it never deadlocks. No index is handed out once `stop` is requested, a
// task returns false (when it returns a bool) or a task throws; tasks already running finish.
// It returns when every thread is done, rethrowing the first exception.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vantorel::platform {

// The cores this process may run on (its CPU affinity), at least one.
unsigned usableCores();

namespace detail {
bool parallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& task,
                 std::stop_token stop);
} // namespace detail

// True when every index ran and no task returned false; false when the work was stopped.
template <typename Task> bool parallelFor(std::size_t count, unsigned threads, Task&& task, std::stop_token stop = {}) {
    if constexpr (std::is_same_v<std::invoke_result_t<Task&, std::size_t>, bool>)
        return detail::parallelFor(
            count, threads, [&task](std::size_t i) { return task(i); }, std::move(stop));
    else
        return detail::parallelFor(
            count, threads,
            [&task](std::size_t i) {
                task(i);
                return true;
            },
            std::move(stop));
}

} // namespace vantorel::platform
