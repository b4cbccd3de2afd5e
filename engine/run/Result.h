#pragma once
// What a phase of the run gives back: its value for the next phase, a failure for the run
// to report, or the news that the run ends here without one (stopped, already reported, or
// handed over to the launcher's replacement).
#include "engine/run/RunFailure.h"

#include <utility>
#include <variant>
#include <vector>

namespace vantorel::engine {

enum class RunEnd {
    Stopped,  // asked to stop: no message, no closing steps, data.dat untouched
    Reported, // the phase has shown what ended the run: the closing steps follow
    Replaced, // the launcher is being replaced: nothing follows
};

// The value of a phase that hands nothing on.
struct Done {};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    // `found`: failures met on the way that did not end the phase by themselves (a name the
    // update script cannot carry, a file that arrived damaged), in the order met. The run
    // shows their boxes before the failure's.
    Result(RunFailure failure, std::vector<RunFailure> found = {})
        : state_(std::move(failure)), found_(std::move(found)) {}
    Result(RunEnd end) : state_(end) {}

    explicit operator bool() const { return std::holds_alternative<T>(state_); }
    T& operator*() { return std::get<T>(state_); }
    const T& operator*() const { return std::get<T>(state_); }
    T* operator->() { return &std::get<T>(state_); }
    const T* operator->() const { return &std::get<T>(state_); }

    // The failure the phase found, if it ended with one.
    const RunFailure* failure() const { return std::get_if<RunFailure>(&state_); }
    // How the run ends when the phase gave neither a value nor a failure.
    const RunEnd* end() const { return std::get_if<RunEnd>(&state_); }
    const std::vector<RunFailure>& found() const { return found_; }

    // A result that has no value, handed on as another phase's (or the run's).
    template <class U> Result<U> passOn() const {
        if (const RunFailure* f = failure())
            return Result<U>(*f, found_);
        return std::get<RunEnd>(state_);
    }

private:
    std::variant<T, RunFailure, RunEnd> state_;
    std::vector<RunFailure> found_;
};

} // namespace vantorel::engine
