#pragma once
// What keeps the launcher's window from opening: the boxes that say why, in order (none
// where nothing is said, a damaged image pack) and the program's exit status. The window
// hands it up; main() shows the boxes and returns the status.
#include "platform/MessageBox.h"

#include <string>
#include <utility>
#include <vector>

namespace vantorel::ui {

struct StartupFailure {
    std::vector<platform::Message> boxes;
    int exitStatus = 1;

    // Told by a plain box of that text, caption and icon; exit status 1.
    static StartupFailure withBox(std::u16string text, std::u16string caption, unsigned flags) {
        platform::Message m;
        m.text = std::move(text);
        m.caption = std::move(caption);
        m.flags = flags;
        return {{std::move(m)}, 1};
    }
};

} // namespace vantorel::ui
