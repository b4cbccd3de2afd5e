#pragma once
// Names a raw-data resource by integer id or by name, or names nothing (null).
#include "platform/ResourceStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantorel::imagepack {

class ResourceName {
public:
    ResourceName() = default;
    ResourceName(std::nullptr_t) {}
    ResourceName(const char* name); // a null pointer names nothing
    ResourceName(std::string name) : value_(std::move(name)) {}
    ResourceName(std::uint32_t id) : value_(id) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

    // The raw-data resource of that name or id in `store`; null when there is none (and
    // for a null name).
    const std::vector<unsigned char>* find(const platform::ResourceStore& store) const;

private:
    std::variant<std::monostate, std::uint32_t, std::string> value_;
};

} // namespace vantorel::imagepack
