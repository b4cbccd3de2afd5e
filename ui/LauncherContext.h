#pragma once
// What both forms of the window share for the program's whole run: the executable's
// resources, its own path, the settings values (written once by the backdrop's set-up;
// afterwards only the stored timestamp changes, written by a completed run), and the
// ways the window reaches the desktop, and the skin's pictures, decoded once for both forms.
#include "engine/settings/Settings.h"
#include "platform/ResourceStore.h"
#include "ui/SkinPictures.h"
#include "ui/TaskbarList.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace vantorel::ui {

struct LauncherContext {
    const platform::ResourceStore& resources;
    std::filesystem::path launcherPath; // the launcher's own executable
    engine::Settings settings;

    // Opens a web address in the user's browser.
    std::function<void(const QString& address)> openUrl;
    // The task-bar progress of the window; null when the desktop offers none.
    std::function<std::unique_ptr<TaskbarList>()> makeTaskbar;
    // Writes the desktop shortcut (target, name, working folder, description).
    std::function<void(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&)>
        createDesktopIcon;
    // Whether the foreground starts the first update run: once the window has painted its
    // first frame, or after `firstRunFallback` when no paint comes (a window started
    // minimised, a display that paints nothing).
    bool startFirstRun = true;
    // The language block the window starts in: 0 English, 100 Portuguese.
    std::int32_t languageBase = 0;
    SkinPictures pictures{resources};
    std::chrono::milliseconds firstRunFallback{500};
};

} // namespace vantorel::ui
