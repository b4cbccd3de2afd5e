#pragma once
// The launcher window's compiled resources (strings, image packs, font, icon, layout), built
// into the library vantorel_resources_window.
#include "platform/EmbeddedResource.h"

#include <span>

namespace vantorel::resources {

std::span<const platform::EmbeddedResource> windowResources();

} // namespace vantorel::resources
