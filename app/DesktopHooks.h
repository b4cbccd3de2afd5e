#pragma once
// How the launcher window reaches the desktop: the browser, the task bar, the shortcut.
#include "ui/LauncherContext.h"

namespace vantorel::app {

void connectDesktop(ui::LauncherContext& context);

} // namespace vantorel::app
