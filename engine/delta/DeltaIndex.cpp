/*
 * Writes the patch index as XML, reads it back and looks patches up in it. Rendering and parsing
 * mirror each other: digests pass through hex and parseHex, and the timestamp travels as its bit
 * pattern, so it comes back bit for bit. Both functions spell out the element and attribute names,
 * so a change to one needs the same change in the other. Parsing is all or nothing: one missing or
 * malformed attribute among those it reads rejects the whole index.
 */
#include "engine/delta/DeltaIndex.h"
#include "engine/manifest/XmlAttribute.h"

#include <pugixml.hpp>

#include <bit>
#include <cstdio>
#include <cstring>

namespace vantorel::engine {

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Accepts exactly two digits per byte. On false, out may already hold the leading bytes, so
// callers must discard it.
template <std::size_t N> bool parseHex(std::string_view text, std::array<std::uint8_t, N>& out) {
    if (text.size() != 2 * N)
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The high digit comes first: "1f" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The timestamp as files.xml writes it: the 16 hex digits of the double's bit pattern.
std::string timestampHex(double t) {
    char buffer[17];
    // Zero padding keeps the length at 16, which parseHex demands on reading; 1.0 becomes
    // 3ff0000000000000.
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(t)));
    return buffer;
}

} // namespace

// The result points into entries, so it lasts only until those vectors change or the index goes.
const DeltaPatch* DeltaIndex::find(const Digest& to, const Digest& from) const {
    for (const auto& entry : entries) {
        // Two paths can share one new MD5, so a match without the wanted patch does not end the
        // search.
        if (entry.to != to)
            continue;
        for (const auto& patch : entry.patches)
            if (patch.from == from)
                return &patch;
    }
    return nullptr;
}

std::string patchPath(const Digest& to, const Digest& from) {
    return "deltas/" + hex(to.data(), to.size()) + "/" + hex(from.data(), from.size()) + ".zst";
}

std::string renderDeltaIndex(const DeltaIndex& index) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<deltas timestamp=\"" + timestampHex(index.timestamp) + "\">\n";
    for (const auto& entry : index.entries) {
        out += "  <file path=\"" + xmlAttribute(entry.path) + "\" hash=\"" + hex(entry.to.data(), entry.to.size()) +
               "\">\n";
        for (const auto& patch : entry.patches)
            out += "    <patch from=\"" + hex(patch.from.data(), patch.from.size()) + "\" size=\"" +
                   std::to_string(patch.size) + "\" sha256=\"" + hex(patch.sha256.data(), patch.sha256.size()) +
                   "\"/>\n";
        out += "  </file>\n";
    }
    out += "</deltas>\n";
    return out;
}

std::optional<DeltaIndex> parseDeltaIndex(std::string_view text) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const auto root = doc.child("deltas");
    if (!root)
        return std::nullopt;
    DeltaIndex index;
    std::array<std::uint8_t, 8> stamp{};
    // pugixml gives an empty string for an absent attribute, so a missing timestamp fails the
    // length check.
    if (!parseHex(root.attribute("timestamp").value(), stamp))
        return std::nullopt;
    std::uint64_t bits = 0;
    // Most significant byte first, as timestampHex prints it: 3f then f0 gives 0x3ff0.
    for (const auto b : stamp)
        bits = bits << 8 | b;
    index.timestamp = std::bit_cast<double>(bits);
    for (const auto file : root.children("file")) {
        DeltaEntry entry;
        entry.path = file.attribute("path").value();
        if (entry.path.empty() || !parseHex(file.attribute("hash").value(), entry.to))
            return std::nullopt;
        // A file without patches is valid and keeps its entry with an empty list.
        for (const auto p : file.children("patch")) {
            DeltaPatch patch;
            const char* size = p.attribute("size").value();
            char* end = nullptr;
            const long long value = std::strtoll(size, &end, 10);
            // strtoll stops at the first character it cannot use, so "12x" leaves end at the x and
            // is refused.
            if (!parseHex(p.attribute("from").value(), patch.from) ||
                !parseHex(p.attribute("sha256").value(), patch.sha256) || *size == '\0' || *end != '\0' || value <= 0)
                return std::nullopt;
            patch.size = value;
            entry.patches.push_back(patch);
        }
        index.entries.push_back(std::move(entry));
    }
    return index;
}

} // namespace vantorel::engine
