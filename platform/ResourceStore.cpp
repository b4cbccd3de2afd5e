/*
 * Serves resources by key from two sources, and reads and writes the overlay at the end of an
 * executable. The constructor registers the compiled blobs first and then passes the overlay's
 * entries through add, so the later source wins. String tables are split at once into strings_,
 * where loadString looks; other blobs wait for find. In the overlay part, write lays out what
 * splitOverlay later locates from the file's end and parse decodes.
 */
#include "platform/ResourceStore.h"

#include "platform/Exception.h"
#include "platform/Text.h"

#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace vantorel::platform {

ResourceKey ResourceKey::byName(std::uint16_t type, const std::string& name) { return {type, 0, asciiUpper(name)}; }

ResourceStore::ResourceStore(std::span<const EmbeddedResource> compiled, const std::filesystem::path& executable) {
    for (const auto& r : compiled) {
        ResourceKey key = r.name ? ResourceKey::byName(r.type, r.name) : ResourceKey::byId(r.type, r.id);
        // String tables go through add at once because loadString reads only strings_; other blobs
        // stay views into the program's image.
        if (key.type == RT_STRING)
            add(key, std::vector<unsigned char>(r.data, r.data + r.size));
        else
            compiled_[key] = std::span<const unsigned char>(r.data, r.size);
    }
    // Overlay tables replace strings id by id: if the compiled table has 5 and 6 and the overlay's
    // only 6, loadString(5) still gives the compiled text.
    if (!executable.empty())
        for (auto& [key, bytes] : overlay::read(executable))
            add(key, std::move(bytes));
}

void ResourceStore::add(const ResourceKey& key, std::vector<unsigned char> bytes) {
    if (key.type == RT_STRING)
        indexStrings(bytes);
    const std::lock_guard lock(*lookup_);
    compiled_.erase(key);
    blobs_[key] = std::move(bytes);
}

// The lookup is const to callers but may insert into blobs_, so the lock covers the whole search
// and not just the copy.
const std::vector<unsigned char>* ResourceStore::find(const ResourceKey& key) const {
    const std::lock_guard lock(*lookup_);
    if (auto it = blobs_.find(key); it != blobs_.end())
        return &it->second;
    const auto compiled = compiled_.find(key);
    if (compiled == compiled_.end())
        return nullptr;
    // Map nodes stay where they are: the bytes handed out earlier stay valid.
    return &blobs_.emplace(key, std::vector<unsigned char>(compiled->second.begin(), compiled->second.end()))
                .first->second;
}

std::optional<std::u16string> ResourceStore::loadString(std::uint32_t id) const {
    auto it = strings_.find(id);
    if (it == strings_.end())
        return std::nullopt;
    return it->second;
}

// Turns each usable line into an entry of strings_; a later line with the same id replaces the
// earlier one. In "120=Hi" the id grows 1, 12, 120 as its digits are read.
void ResourceStore::indexStrings(const std::vector<unsigned char>& table) {
    std::string_view text(reinterpret_cast<const char*>(table.data()), table.size());
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos || eq == 0)
            continue;
        std::uint32_t id = 0;
        bool digits = true;
        for (char ch : line.substr(0, eq)) {
            if (ch < '0' || ch > '9') {
                digits = false;
                break;
            }
            id = id * 10 + static_cast<std::uint32_t>(ch - '0');
        }
        if (!digits)
            continue;
        std::string value;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            // A backslash takes the next character literally unless that is n; one at the very end
            // of the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                value.push_back(line[i] == 'n' ? '\n' : line[i]);
            } else {
                value.push_back(line[i]);
            }
        }
        strings_[id] = utf8ToUtf16(value);
    }
}

namespace overlay {

// Layout, at the very end of the file:
//   blobs, back to back
//   index: per entry u16 type, u32 id, u16 name length, name bytes, u64 offset, u64 size
//   trailer: u32 entry count, u64 index offset, u64 overlay length, 8-byte magic
// Offsets count from the overlay's first byte; all numbers are little-endian.
namespace {

constexpr char kMagic[8] = {'V', 'T', 'R', 'L', 'R', 'E', 'S', '1'};
constexpr std::size_t kTrailerSize = 4 + 8 + 8 + 8;

// Shifting out the low byte first gives little-endian output on any host: 0x1234 as two bytes is
// 34, then 12.
template <typename T> void put(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

// The reverse of put. On short input neither the view nor value changes.
template <typename T> bool get(std::string_view& in, T& value) {
    if (in.size() < sizeof(T))
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    value = static_cast<T>(v);
    in.remove_prefix(sizeof(T));
    return true;
}

// The size of the file without its overlay, and the overlay's bytes (empty when none).
std::uint64_t splitOverlay(std::ifstream& in, std::uint64_t fileSize, std::string& overlayBytes) {
    overlayBytes.clear();
    if (fileSize < kTrailerSize)
        return fileSize;
    std::string trailer(kTrailerSize, '\0');
    in.seekg(static_cast<std::streamoff>(fileSize - kTrailerSize));
    if (!in.read(trailer.data(), static_cast<std::streamsize>(kTrailerSize)))
        return fileSize;
    // The magic follows 4 + 8 + 8 = 20 bytes of numbers. Without it the file counts as having no
    // overlay.
    if (std::memcmp(trailer.data() + 20, kMagic, 8) != 0)
        return fileSize;
    std::string_view t(trailer);
    std::uint32_t count = 0;
    std::uint64_t indexOffset = 0, length = 0;
    get(t, count);
    get(t, indexOffset);
    get(t, length);
    // The order matters: length must be known to cover the 28-byte trailer before the subtraction,
    // which would otherwise wrap to a huge number.
    if (length < kTrailerSize || length > fileSize || indexOffset > length - kTrailerSize)
        return fileSize;
    overlayBytes.resize(length);
    in.seekg(static_cast<std::streamoff>(fileSize - length));
    if (!in.read(overlayBytes.data(), static_cast<std::streamsize>(length))) {
        overlayBytes.clear();
        return fileSize;
    }
    return fileSize - length;
}

// Needs bytes that splitOverlay accepted, as it relies on a whole trailer and an indexOffset
// within bounds. On false, out may hold the entries decoded so far; read clears them.
bool parse(const std::string& bytes, std::map<ResourceKey, std::vector<unsigned char>>& out) {
    std::string_view t(bytes);
    t.remove_prefix(bytes.size() - kTrailerSize);
    std::uint32_t count = 0;
    std::uint64_t indexOffset = 0;
    get(t, count);
    get(t, indexOffset);
    std::string_view index(bytes);
    // The trailer is cut off here, so a count that is too large runs out of index and fails
    // instead of decoding trailer bytes as an entry.
    index = index.substr(indexOffset, bytes.size() - kTrailerSize - indexOffset);
    for (std::uint32_t i = 0; i < count; ++i) {
        ResourceKey key;
        std::uint16_t nameLength = 0;
        std::uint64_t offset = 0, size = 0;
        if (!get(index, key.type) || !get(index, key.id) || !get(index, nameLength) || index.size() < nameLength)
            return false;
        key.name = asciiUpper(index.substr(0, nameLength));
        index.remove_prefix(nameLength);
        // A blob must end where the index starts or before. Subtracting instead of adding avoids
        // overflow: with indexOffset 100, offset 90 and size 20, 20 > 10 is refused.
        if (!get(index, offset) || !get(index, size) || offset > indexOffset || size > indexOffset - offset)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
        out[key] = std::vector<unsigned char>(p, p + size);
    }
    return true;
}

} // namespace

std::map<ResourceKey, std::vector<unsigned char>> read(const std::filesystem::path& executable) {
    std::map<ResourceKey, std::vector<unsigned char>> out;
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(executable, ec);
    if (ec)
        return out;
    std::ifstream in(executable, std::ios::binary);
    std::string bytes;
    splitOverlay(in, fileSize, bytes);
    if (!bytes.empty() && !parse(bytes, out))
        out.clear();
    return out;
}

void write(const std::filesystem::path& executable,
           const std::map<ResourceKey, std::vector<unsigned char>>& resources) {
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(executable, ec);
    if (ec)
        throw Exception("cannot read " + executable.string() + ": " + ec.message());
    std::ifstream in(executable, std::ios::binary);
    if (!in)
        throw Exception("cannot open " + executable.string());
    std::string old;
    // bodySize leaves out an existing overlay, so the new one replaces it instead of being stacked
    // behind it.
    const std::uint64_t bodySize = splitOverlay(in, fileSize, old);

    std::string blob;
    std::string index;
    for (const auto& [key, bytes] : resources) {
        put<std::uint16_t>(index, key.type);
        put<std::uint32_t>(index, key.id);
        put<std::uint16_t>(index, static_cast<std::uint16_t>(key.name.size()));
        index += key.name;
        put<std::uint64_t>(index, blob.size());
        put<std::uint64_t>(index, bytes.size());
        blob.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string tail = blob + index;
    put<std::uint32_t>(tail, static_cast<std::uint32_t>(resources.size()));
    put<std::uint64_t>(tail, blob.size());
    // The length counts the trailer too, so a reader can step back from the file's end to the
    // first blob. Blobs of 100 and 50 bytes with integer ids get offsets 0 and 100, an index of 2
    // * 24 bytes at 150, and a length of 150 + 48 + 28 = 226.
    put<std::uint64_t>(tail, blob.size() + index.size() + kTrailerSize);
    tail.append(kMagic, sizeof kMagic);

    // A sibling file keeps the rename within one folder, and the original stays untouched until
    // then.
    auto temp = executable;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Exception("cannot create " + temp.string());
        // A short read in splitOverlay leaves the stream failed, and seekg does nothing on a
        // failed stream.
        in.clear();
        in.seekg(0);
        std::vector<char> buffer(1 << 16);
        std::uint64_t left = bodySize;
        while (left > 0) {
            const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
            if (!in.read(buffer.data(), n) || !out.write(buffer.data(), n))
                throw Exception("cannot copy " + executable.string());
            left -= static_cast<std::uint64_t>(n);
        }
        if (!resources.empty())
            out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        // Flushing first brings a late write error, such as a full disk, to light before the
        // rename.
        out.flush();
        if (!out)
            throw Exception("cannot write " + temp.string());
    }
    struct stat st {};
    // The new file starts with default permissions; without the old mode the program would lose
    // its execute bit.
    if (::stat(executable.c_str(), &st) == 0)
        ::chmod(temp.c_str(), st.st_mode & 07777);
    std::filesystem::rename(temp, executable, ec);
    if (ec) {
        std::filesystem::remove(temp);
        throw Exception("cannot replace " + executable.string() + ": " + ec.message());
    }
}

} // namespace overlay

} // namespace vantorel::platform
