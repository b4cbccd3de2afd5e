#pragma once
// Offsets for the skin's bar images (SetPeakX, SetPeakY, SetDecorX, SetDecorY), in pixels, the
// same for file_progress and total_progress.

namespace vantorel::skin {

inline constexpr int PeakX = -1; // the peak's bright core sits on the last filled column
inline constexpr int PeakY = 0;  // the peak image has the bar's height
inline constexpr int DecorX = 0; // the glass highlight covers the bar from its left edge
inline constexpr int DecorY = 0; // and from its top edge

} // namespace vantorel::skin
