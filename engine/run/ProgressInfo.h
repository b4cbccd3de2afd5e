#pragma once
// The values a run wants shown, each with its own changed flag. Setting an item stores
// the value and raises its flag; the front end applies the raised items in declaration
// order and lowers the flags. A front end that shows them later hands the raised items on
// to a ProgressInfo of its own (`handTo`), where they merge with what it has not shown yet.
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
    // Raises the item in `into` with this value when it changed here, then lowers the flag.
    void handTo(Pending& into) {
        if (changed) {
            changed = false;
            into.set(std::move(value));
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

    // Moves the raised items into `into` (a later value replaces an earlier one there) and
    // lowers them here.
    void handTo(ProgressInfo& into) {
        filePosition.handTo(into.filePosition);
        fileMaximum.handTo(into.fileMaximum);
        totalPosition.handTo(into.totalPosition);
        totalMaximum.handTo(into.totalMaximum);
        statusText.handTo(into.statusText);
        sizeText.handTo(into.sizeText);
        speedText.handTo(into.speedText);
    }
    bool anyRaised() const {
        return filePosition.changed || fileMaximum.changed || totalPosition.changed || totalMaximum.changed ||
               statusText.changed || sizeText.changed || speedText.changed;
    }
};

} // namespace vantorel::engine
