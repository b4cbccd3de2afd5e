#pragma once
// The window's private fonts: each language block of the message table starts with
// "RESOURCE|Face", naming a raw-data resource that holds a font file. The fonts are
// installed for this process only.
#include "platform/ResourceStore.h"

#include <string>

namespace vantorel::ui {

// Installs the font of that raw-data resource (names match without regard to case). When
// it cannot, shows "Failure" with the failed step as caption ("FindResource",
// "LoadResource" or "AddFontMemResourceEx") and ends the process with exit code 1.
void LoadFontResource(const platform::ResourceStore& resources, const std::string& name);

// For string ids 0, 100, 200, ... up to the first empty or missing one: the text before
// the first "|" (empty without one) goes to LoadFontResource. Returns the number of
// installations.
int InstallFonts(const platform::ResourceStore& resources);

} // namespace vantorel::ui
