#pragma once
// The launcher's progress on the desktop's task bar or dock, as the window drives it.
#include "engine/run/UpdateFrontEnd.h"

#include <cstdint>

namespace vantorel::ui {

class TaskbarList {
public:
    virtual ~TaskbarList() = default;
    virtual void SetProgressState(engine::TaskbarState state) = 0;
    virtual void SetProgressValue(std::int64_t completed, std::int64_t total) = 0;
    // Asks for the player's attention on the dock entry (a desktop without it ignores this).
    virtual void SetUrgent(bool urgent) { (void)urgent; }
};

} // namespace vantorel::ui
