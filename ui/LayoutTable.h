#pragma once
// The window's layout: its controls in creation order, which is also their index order and
// their z-order (bottom first), with positions, sizes, Tags and flags. Pictures stored with
// the layout are raw-data resources named "LAYOUT_<STEM>_<PICTURE>".
#include <array>
#include <cstddef>
#include <string_view>

namespace vantorel::ui {

enum class ControlKind { Image, ProgressBar, ImageButton, Label, Panel };

struct ControlSpec {
    std::string_view name;
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    int tag;
    bool enabled;
    bool visible;
    // The stem of the layout pictures ("CLOSEBTN", "FILE_PROGRESS"); empty for none.
    std::string_view pictures;
};

inline constexpr int kFormWidth = 800;
inline constexpr int kFormHeight = 600;
inline constexpr std::size_t kControlCount = 18;

const std::array<ControlSpec, kControlCount>& layoutControls();

// The control of that name; throws std::out_of_range for an unknown one.
const ControlSpec& layoutControl(std::string_view name);

// The four pictures of an image button and the four images of a progress bar, as named in
// the layout resources.
inline constexpr std::array<std::string_view, 4> kButtonPictures{"UP", "OVER", "DOWN", "DIS"};
inline constexpr std::array<std::string_view, 4> kBarImages{"BACKGROUND", "BAR", "PEAK", "DECORATION"};

} // namespace vantorel::ui
