#pragma once
// The message table as the launcher ships it (resources/strings.txt), one language block.
#include "engine/settings/MessageTable.h"
#include "platform/ResourceStore.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {

// The texts of the block at `base`: 0 English, 100 Portuguese.
inline std::vector<std::u16string> shippedMessages(std::uint32_t base) {
    std::ifstream in(std::string(VANTOREL_SOURCE_DIR) + "/resources/strings.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    platform::ResourceStore store;
    store.add(platform::ResourceKey::byId(platform::RT_STRING, 0), {bytes.begin(), bytes.end()});
    engine::MessageTable messages;
    messages.load(store, base);
    return messages.texts();
}

} // namespace vantorel::test
