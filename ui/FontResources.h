#pragma once
// The window's private fonts: each language block of the message table starts with
// "RESOURCE|Face", naming a raw-data resource that holds a font file. The fonts are
// installed for this process only.
#include "platform/ResourceStore.h"
#include "ui/StartupFailure.h"

#include <optional>
#include <string>

namespace vantorel::ui {

// Installs the font of that raw-data resource (names match without regard to case). When
// it cannot, returns what ends the program: the box "Failure" with the failed step as
// caption ("FindResource", "LoadResource" or "AddFontMemResourceEx"), exit status 1.
std::optional<StartupFailure> LoadFontResource(const platform::ResourceStore& resources, const std::string& name);

struct FontInstallation {
    int installed = 0;
    std::optional<StartupFailure> failure; // the first font that could not be installed
};

// For string ids 0, 100, 200, ... up to the first empty or missing one: the text before
// the first "|" (empty without one) goes to LoadFontResource. Stops at the first failure.
FontInstallation InstallFonts(const platform::ResourceStore& resources);

} // namespace vantorel::ui
