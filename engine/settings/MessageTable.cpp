/*
 * Holds one language's texts, which load replaces as a whole. Readers get copies made under the
 * lock, so a text already handed out outlives a later load.
 */
#include "engine/settings/MessageTable.h"

#include "platform/Exception.h"

namespace vantorel::engine {

void MessageTable::load(const platform::ResourceStore& resources, std::uint32_t base) {
    std::vector<std::u16string> texts;
    for (std::uint32_t id = base;; ++id) {
        auto s = resources.loadString(id);
        if (!s || s->empty())
            break;
        texts.push_back(std::move(*s));
    }
    // The strings are gathered before the lock is taken, so readers wait only for the move and see
    // either the old table or the new one.
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
}

std::u16string MessageTable::text(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= texts_.size())
        throw platform::Exception("List index out of bounds (" + std::to_string(index) + ")");
    return texts_[static_cast<std::size_t>(index)];
}

std::size_t MessageTable::size() const {
    std::lock_guard lock(mutex_);
    return texts_.size();
}

std::vector<std::u16string> MessageTable::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

} // namespace vantorel::engine
