#pragma once
// One entry of the manifest, and the download list built from them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

using Digest = std::array<std::uint8_t, 16>;

// The value of a hexadecimal digit of either case, or -1.
int hexDigitValue(char ch);

// 32 hexadecimal digits (either case) at the start of `text`; characters after them are
// ignored. Nothing when the text does not start with 32 such digits.
std::optional<Digest> parseDigest(std::string_view text);
std::string digestToHex(const Digest& digest);

struct File {
    bool critical = false;
    bool once = false;
    std::u16string path;
    Digest hash{};
    // Size of the compressed file on the server; kNoDownload once the check (or a patch)
    // has found that the entry needs no download; kEndOfList in the sentinel.
    std::int64_t size = 0;
    static constexpr std::int64_t kNoDownload = -1;
    static constexpr std::int64_t kEndOfList = -2;
    // Length of the decoded file when the list gives it ("length"); -1 when it does not.
    std::int64_t length = -1;
    // The MD5 of the local file when the check found it different; lets a patch from that
    // version be used.
    std::optional<Digest> localDigest;

    File() = default;
    // Throws platform::Exception when `hashText` does not start with 32 hexadecimal digits.
    File(bool critical, bool once, std::u16string path, std::string_view hashText, std::int64_t size);

    static File sentinel() {
        File f;
        f.size = kEndOfList;
        return f;
    }
    bool isSentinel() const { return path.empty() && size == kEndOfList; }
    bool needsNoDownload() const { return size == kNoDownload; }
};

using FileList = std::vector<File>;

// The fetch order: entries larger than `threshold` move to the front in their previous
// order, the others follow, the sentinel stays last.
void orderForFetching(FileList& files, std::int64_t threshold);

} // namespace vantorel::engine
