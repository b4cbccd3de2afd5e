#include "tools/kitforge/publish/PrivateKeyScan.h"

#include <algorithm>

namespace vantorel::kitforge {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::size_t kLongestLabel = 64;
// What must follow the marker line: a line break, then a header ("Proc-Type:") or the
// first characters of the key's base64 body.
constexpr std::size_t kBodyStart = 10;
constexpr std::size_t kKeep = kBegin.size() + kLongestLabel + 5 + 2 + kBodyStart;

bool isBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether a "-----BEGIN " line starting `text` begins a private key: its label names one,
// and a body follows on the next line. Programs that read keys hold the marker lines as
// strings of their own (a TLS library, say), with no body after them.
bool beginsPrivateKey(std::string_view text) {
    const auto label = text.substr(kBegin.size());
    const auto end = label.find("-----");
    if (end == std::string_view::npos || end > kLongestLabel)
        return false;
    const auto name = label.substr(0, end);
    if (!name.ends_with("PRIVATE KEY") && !name.ends_with("PRIVATE KEY BLOCK"))
        return false;
    auto rest = label.substr(end + 5);
    if (rest.starts_with('\r'))
        rest.remove_prefix(1);
    if (!rest.starts_with('\n'))
        return false;
    rest.remove_prefix(1);
    if (rest.starts_with("Proc-Type:") || rest.starts_with("Version:") || rest.starts_with("Comment:") ||
        rest.empty() || rest.front() == '\n' || rest.front() == '\r')
        return true; // PGP and encrypted forms put headers or a blank line before the body
    const auto body = rest.substr(0, kBodyStart);
    return body.size() >= 8 && std::all_of(body.begin(), body.begin() + 8, isBase64);
}

} // namespace

void PrivateKeyScan::feed(std::string_view bytes) {
    if (!binary_ && bytes.find('\0') != std::string_view::npos)
        binary_ = true;
    if (found_ || binary_)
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
