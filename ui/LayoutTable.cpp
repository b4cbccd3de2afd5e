/*
 * Keeps the window's controls in one constant table and looks rows up by name. Callers either walk
 * the whole table, where the row order carries meaning, or ask for a single control. Both ways
 * return references into the same static table, so these stay valid until the program ends.
 */
#include "ui/LayoutTable.h"

#include <stdexcept>
#include <string>

namespace vantorel::ui {

const std::array<ControlSpec, kControlCount>& layoutControls() {
    using K = ControlKind;
    // Columns follow ControlSpec: name, kind, left, top, width, height, tag, enabled, visible,
    // pictures. Adding a row means raising kControlCount as well: too many rows don't compile, too
    // few leave blank ones at the end.
    static const std::array<ControlSpec, kControlCount> table{{
        {"background", K::Image, 0, 0, 800, 600, 0, true, true, {}},
        {"file_progress", K::ProgressBar, 166, 334, 495, 23, 1, true, true, "FILE_PROGRESS"},
        {"CloseBtn", K::ImageButton, 722, 89, 38, 24, 0, true, true, "CLOSEBTN"},
        {"total_progress", K::ProgressBar, 166, 359, 495, 23, 1, true, true, "TOTAL_PROGRESS"},
        {"MinBtn", K::ImageButton, 679, 89, 38, 24, 0, true, true, "MINBTN"},
        {"WebsiteBtn", K::ImageButton, 320, 216, 54, 64, 0, true, true, "WEBSITEBTN"},
        {"ForumBtn", K::ImageButton, 107, 8, 47, 64, 0, false, false, {}},
        {"FbBtn", K::ImageButton, 407, 216, 66, 64, 0, true, true, "FBBTN"},
        {"CpBtn", K::ImageButton, 504, 216, 61, 64, 0, true, true, "CPBTN"},
        {"downloadStatus", K::Label, 166, 385, 495, 16, 1, true, true, {}},
        {"StartBtn", K::ImageButton, 340, 406, 201, 40, 0, false, true, {}},
        {"FullCheckBtn", K::ImageButton, 682, 323, 47, 74, 0, false, true, {}},
        {"lblStatus", K::Label, 166, 312, 495, 19, 1, true, true, {}},
        {"engBtn", K::ImageButton, 772, 53, 19, 12, 0, false, false, "ENGBTN"},
        {"secondlangBtn", K::ImageButton, 772, 35, 19, 12, 100, false, false, "SECONDLANGBTN"},
        {"speedStatus", K::Label, 166, 380, 75, 15, 1, true, true, {}},
        {"LbBtn", K::ImageButton, 8, 8, 93, 44, 0, false, false, {}},
        {"Panel1", K::Panel, 772, 8, 752, 21, 0, true, false, {}},
    }};
    return table;
}

const ControlSpec& layoutControl(std::string_view name) {
    // The match is exact and case-sensitive: "closebtn" doesn't find "CloseBtn" and ends in the
    // throw.
    for (const ControlSpec& c : layoutControls())
        if (c.name == name)
            return c;
    throw std::out_of_range("no control " + std::string(name));
}

} // namespace vantorel::ui
