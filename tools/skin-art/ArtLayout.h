#pragma once
// Where the window puts each control (left, top, width, height in client pixels). The art is
// drawn for these places: bar images carry the skin beneath them, the preview composes them.
#include <QRect>

namespace vantorel::skin::layout {

inline constexpr QSize Window{800, 600};
inline constexpr QRect Panel{100, 80, 680, 390};

inline constexpr QRect FileProgress{166, 334, 495, 23};
inline constexpr QRect TotalProgress{166, 359, 495, 23};
inline constexpr QRect CloseBtn{722, 89, 38, 24};
inline constexpr QRect MinBtn{679, 89, 38, 24};
inline constexpr QRect WebsiteBtn{320, 216, 54, 64};
inline constexpr QRect FbBtn{407, 216, 66, 64};
inline constexpr QRect CpBtn{504, 216, 61, 64};
inline constexpr QRect DownloadStatus{461, 380, 200, 15};
inline constexpr QRect StartBtn{340, 406, 201, 40};
inline constexpr QRect FullCheckBtn{682, 323, 47, 74};
inline constexpr QRect LblStatus{254, 323, 407, 15};
inline constexpr QRect EngBtn{772, 53, 19, 12};
inline constexpr QRect SecondLangBtn{772, 35, 19, 12};
inline constexpr QRect SpeedStatus{166, 380, 75, 15};

inline constexpr int StartFrames = 60;

} // namespace vantorel::skin::layout
