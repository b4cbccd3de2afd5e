#pragma once
// The executable's resources: blobs compiled in at build time, and an overlay appended to
// the executable file that tools can rewrite without a compiler. A resource is found by
// type and integer id, or by type and name without regard to case; the overlay wins over
// a compiled blob of the same key. String tables (type 6) are blobs of lines "id=text"
// in UTF-8 in which "\n" stands for a line feed and "\\" for a backslash.
#include "platform/EmbeddedResource.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel::platform {

inline constexpr std::uint16_t RT_STRING = 6;
inline constexpr std::uint16_t RT_RCDATA = 10;

struct ResourceKey {
    std::uint16_t type = RT_RCDATA;
    std::uint32_t id = 0;
    std::string name; // upper-cased; empty for an integer id

    static ResourceKey byId(std::uint16_t type, std::uint32_t id) { return {type, id, {}}; }
    static ResourceKey byName(std::uint16_t type, const std::string& name);
    auto operator<=>(const ResourceKey&) const = default;
};

class ResourceStore {
public:
    ResourceStore() = default;
    // Compiled blobs, then the overlay of `executable` when it has one (a damaged overlay
    // is ignored as a whole). A compiled blob is copied out of the program's image the
    // first time it is found, so the pictures a screen never shows cost no start-up time.
    ResourceStore(std::span<const EmbeddedResource> compiled, const std::filesystem::path& executable);

    void add(const ResourceKey& key, std::vector<unsigned char> bytes);

    // Null when there is no such resource. The bytes live as long as the store. Any thread
    // may look up resources.
    const std::vector<unsigned char>* find(const ResourceKey& key) const;
    const std::vector<unsigned char>* findRcData(std::uint32_t id) const {
        return find(ResourceKey::byId(RT_RCDATA, id));
    }
    const std::vector<unsigned char>* findRcData(const std::string& name) const {
        return find(ResourceKey::byName(RT_RCDATA, name));
    }

    // The string with that id from the string tables; nothing when there is none.
    std::optional<std::u16string> loadString(std::uint32_t id) const;

private:
    void indexStrings(const std::vector<unsigned char>& table);

    std::map<ResourceKey, std::span<const unsigned char>> compiled_; // not yet found
    mutable std::map<ResourceKey, std::vector<unsigned char>> blobs_;
    mutable std::unique_ptr<std::mutex> lookup_ = std::make_unique<std::mutex>();
    std::map<std::uint32_t, std::u16string> strings_;
};

// The overlay appended to an executable: its resources, in a small index behind them.
namespace overlay {

std::map<ResourceKey, std::vector<unsigned char>> read(const std::filesystem::path& executable);

// Replaces the executable's overlay with `resources`, writing a new file next to it and
// renaming it into place (the file mode is kept). Throws Exception with a reason.
void write(const std::filesystem::path& executable, const std::map<ResourceKey, std::vector<unsigned char>>& resources);

} // namespace overlay

} // namespace vantorel::platform
