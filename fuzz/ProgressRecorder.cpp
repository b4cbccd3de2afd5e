/*
 * Copies the bar values that take hands over into bars_; a field whose handler is not called keeps
 * its earlier value.
 */
#include "ProgressRecorder.h"

void ProgressRecorder::ApplyProgress(vantorel::engine::ProgressInfo& progress) {
    progress.filePosition.take([&](std::int64_t v) { bars_.filePosition = v; });
    progress.fileMaximum.take([&](std::int64_t v) { bars_.fileMaximum = v; });
    progress.totalPosition.take([&](std::int64_t v) { bars_.totalPosition = v; });
    progress.totalMaximum.take([&](std::int64_t v) { bars_.totalMaximum = v; });
    // The texts go to empty handlers and leave bars_ unchanged.
    progress.statusText.take([](const std::u16string&) {});
    progress.sizeText.take([](const std::u16string&) {});
    progress.speedText.take([](const std::u16string&) {});
}
