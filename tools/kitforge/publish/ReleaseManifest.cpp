/*
 * Turns a release's entries into the text of files.xml and parses such a file back. Both
 * directions depend on position: the head comes first, an optional self entry right after it, then
 * the files. Folder separators are switched on the way out and back in, and the timestamp travels
 * as the raw bits of the double, so it returns exactly as it was.
 */
#include "tools/kitforge/publish/ReleaseManifest.h"
#include "engine/manifest/XmlAttribute.h"

#include "platform/Exception.h"
#include "tools/kitforge/common/PathRules.h"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace vantorel::kitforge {

namespace {

std::string renderEntry(const char* element, const ManifestEntry& entry, bool withOnce) {
    std::string line = "<";
    line += element;
    line += " path=\"" + engine::xmlAttribute(toBackslashes(entry.path)) + "\" hash=\"" + entry.md5 + "\" size=\"" +
            std::to_string(entry.size) + "\" length=\"" + std::to_string(entry.length) + "\"";
    // The critical flag needs no attribute because the caller puts it into the element's name. The
    // self entry is rendered without this flag even if it is set.
    if (withOnce && entry.once)
        line += " once=\"1\"";
    return line + "/>\n";
}

ManifestEntry entryOf(const pugi::xml_node& node) {
    ManifestEntry entry;
    entry.path = toSlashes(node.attribute("path").value());
    entry.md5 = node.attribute("hash").value();
    // Only A to Z are changed, whatever the locale, so a hash written in capitals still meets the
    // lower-case rule of the md5 field.
    std::transform(entry.md5.begin(), entry.md5.end(), entry.md5.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // Read as signed so that a negative size becomes 0 instead of a huge unsigned number.
    const auto size = node.attribute("size").as_llong();
    entry.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    entry.length = node.attribute("length").as_ullong();
    entry.critical = std::string_view(node.name()) == "critical";
    // Presence alone counts: any value of the attribute, even 0, sets the flag.
    entry.once = !node.attribute("once").empty();
    return entry;
}

} // namespace

std::string timestampToHex(double timestamp) {
    // Sixteen digits and the terminator; 1.0 gives 3FF0000000000000.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIX64, std::bit_cast<std::uint64_t>(timestamp));
    return text;
}

std::string renderManifest(const ReleaseManifest& manifest) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n<head timestamp=\"" +
                      timestampToHex(manifest.timestamp) + "\"/>\n";
    if (manifest.self)
        xml += renderEntry("self", *manifest.self, false);
    for (const auto& entry : manifest.entries)
        xml += renderEntry(entry.critical ? "critical" : "file", entry, true);
    return xml + "</files>\n";
}

std::optional<ReleaseManifest> readManifestFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    pugi::xml_document doc;
    const auto result = doc.load_file(file.c_str());
    if (!result)
        throw platform::Exception(file.string() + " cannot be read: " + result.description());
    const auto head = doc.document_element().first_child();
    const std::string hex = head.attribute("timestamp").value();
    // With at most 16 hex digits the value fits 64 bits, so the stoull below can neither overflow
    // nor meet a bad character.
    if (hex.empty() || hex.size() > 16 ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw platform::Exception(file.string() + " has no readable timestamp");
    ReleaseManifest manifest;
    manifest.timestamp = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
    // With no sibling the node is null and its name is empty, so a manifest with only a head
    // yields no entries.
    auto node = head.next_sibling();
    if (std::string_view(node.name()) == "self") {
        manifest.self = entryOf(node);
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling())
        manifest.entries.push_back(entryOf(node));
    return manifest;
}

} // namespace vantorel::kitforge
