#pragma once
// The values a run wants shown, each with its own changed flag. Setting an item stores
// the value and raises its flag; the front end applies the raised items in declaration
// order and lowers the flags.
#include <cstdint>
#include <string>

namespace vantorel::engine {

template <typename T> struct Pending {
    T value{};
    bool changed = false;

    void set(T v) {
        value = std::move(v);
        changed = true;
    }
    // Hands the value to `apply` when it changed, then lowers the flag.
    template <typename F> void take(F&& apply) {
        if (changed) {
            changed = false;
            apply(value);
        }
    }
};

struct ProgressInfo {
    Pending<std::int64_t> filePosition;
    Pending<std::int64_t> fileMaximum;
    Pending<std::int64_t> totalPosition;
    Pending<std::int64_t> totalMaximum;
    Pending<std::u16string> statusText;
    Pending<std::u16string> sizeText;
    Pending<std::u16string> speedText;

    ProgressInfo& setFilePosition(std::int64_t v) { return filePosition.set(v), *this; }
    ProgressInfo& setFileMaximum(std::int64_t v) { return fileMaximum.set(v), *this; }
    ProgressInfo& setTotalPosition(std::int64_t v) { return totalPosition.set(v), *this; }
    ProgressInfo& setTotalMaximum(std::int64_t v) { return totalMaximum.set(v), *this; }
    ProgressInfo& setStatusText(std::u16string v) { return statusText.set(std::move(v)), *this; }
    ProgressInfo& setSizeText(std::u16string v) { return sizeText.set(std::move(v)), *this; }
    ProgressInfo& setSpeedText(std::u16string v) { return speedText.set(std::move(v)), *this; }
};

} // namespace vantorel::engine
