/*
 * Holds the name as a variant whose current alternative picks the store lookup, by integer or by
 * string; a null pointer leaves it at monostate, which finds nothing.
 */
#include "imagepack/ResourceName.h"

namespace vantorel::imagepack {

ResourceName::ResourceName(const char* name) {
    if (name != nullptr)
        value_ = std::string(name);
}

const std::vector<unsigned char>* ResourceName::find(const platform::ResourceStore& store) const {
    if (const auto* id = std::get_if<std::uint32_t>(&value_))
        return store.findRcData(*id);
    if (const auto* name = std::get_if<std::string>(&value_))
        return store.findRcData(*name);
    return nullptr;
}

} // namespace vantorel::imagepack
