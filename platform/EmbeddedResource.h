#pragma once
// One resource compiled into the executable (see cmake/EmbedResources.cmake).
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel::platform {

struct EmbeddedResource {
    std::uint16_t type;
    std::uint32_t id; // integer id, used when name is null
    const char* name; // resource name, or null
    const unsigned char* data;
    std::size_t size;
};

} // namespace vantorel::platform
