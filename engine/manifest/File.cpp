/*
 * Turns MD5 digests to and from hexadecimal text, builds manifest entries from their parsed
 * fields, and orders a download list by size. The File constructor relies on parseDigest and
 * throws when it yields nothing.
 */
#include "engine/manifest/File.h"

#include "platform/Exception.h"

#include <utility>

namespace vantorel::engine {

int hexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::optional<Digest> parseDigest(std::string_view text) {
    if (text.size() < 32)
        return std::nullopt;
    Digest d{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int low = hexDigitValue(text[2 * i + 1]);
        const int high = hexDigitValue(text[2 * i]);
        if (low < 0 || high < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
        d[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return d;
}

std::string digestToHex(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

File::File(bool critical_, bool once_, std::u16string path_, std::string_view hashText, std::int64_t size_)
    : critical(critical_), once(once_), path(std::move(path_)), size(size_) {
    auto d = parseDigest(hashText);
    if (!d)
        throw platform::Exception("\"" + std::string(hashText) + "\" is not an MD5 digest");
    hash = *d;
}

void orderForFetching(FileList& files, std::int64_t threshold) {
    std::size_t i = 0;
    while (i < files.size() && files[i].size > threshold)
        ++i;
    // Entries from i up to j are at most `threshold`, so each swap puts a large entry right behind
    // the large ones before it. The small ones may change order: with threshold 10, sizes 5, 6, 20
    // become 20, 6, 5.
    for (std::size_t j = i + 1; j < files.size(); ++j) {
        if (files[j].size > threshold) {
            std::swap(files[i], files[j]);
            ++i;
        }
    }
}

} // namespace vantorel::engine
