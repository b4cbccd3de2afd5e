#include "tools/kitforge/publish/PrivateKeyScan.h"

#include <algorithm>

namespace vantorel::kitforge {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::size_t kLongestLabel = 64;
constexpr std::size_t kKeep = kBegin.size() + kLongestLabel + 5;

// Whether a "-----BEGIN " line starting `text` names a private key.
bool beginsPrivateKey(std::string_view text) {
    const auto label = text.substr(kBegin.size());
    const auto end = label.find("-----");
    if (end == std::string_view::npos || end > kLongestLabel)
        return false;
    const auto name = label.substr(0, end);
    return name.ends_with("PRIVATE KEY") || name.ends_with("PRIVATE KEY BLOCK");
}

} // namespace

void PrivateKeyScan::feed(std::string_view bytes) {
    if (found_)
        return;
    // A marker cut between two reads is found in the kept tail joined with the new bytes.
    std::string joined = tail_;
    joined.append(bytes.substr(0, std::min(bytes.size(), kKeep)));
    const auto scan = [this](std::string_view text) {
        for (auto at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at + 1))
            if (beginsPrivateKey(text.substr(at)))
                found_ = true;
    };
    scan(joined);
    scan(bytes);
    tail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), kKeep)));
    if (tail_.size() > kKeep)
        tail_.erase(0, tail_.size() - kKeep);
}

} // namespace vantorel::kitforge
