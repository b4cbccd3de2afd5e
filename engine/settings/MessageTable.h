#pragma once
// The status messages of the current language. Workers read them from their threads
// while the window may switch the language, so every access takes the table's lock.
#include "platform/ResourceStore.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::engine {

class MessageTable {
public:
    MessageTable() = default;
    explicit MessageTable(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}

    // Loads the block that starts at `base`: ids base, base + 1, ... up to the first one
    // that is empty or missing.
    void load(const platform::ResourceStore& resources, std::uint32_t base);
    // Throws platform::Exception for an index outside the table.
    std::u16string text(int index) const;
    std::size_t size() const;
    std::vector<std::u16string> texts() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::u16string> texts_;
};

// The message at `index` of the table.
inline std::u16string MessageText(const MessageTable& messages, int index) { return messages.text(index); }

} // namespace vantorel::engine
