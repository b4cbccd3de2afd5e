#pragma once
// Reading files.xml: the head with the timestamp, the optional self entry, then one File
// per following sibling node.
#include "engine/manifest/File.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {

struct SelfEntry {
    std::string path; // the attribute's bytes, UTF-8
    std::string hash; // lower-cased
    std::int64_t size = 0;
    std::int64_t length = -1; // decoded length, -1 when the list does not give it
};

struct ManifestHead {
    double timestamp = 0;
    std::optional<SelfEntry> self;
    pugi::xml_node lastHeadNode; // the head, or the self entry when there is one
};

// The head of a list, or why the launcher will not act on the list: the XML library's
// description, or what is wrong with the entry it names ("Unsafe path in the update list:
// \"..\\x\"").
struct ManifestRead {
    ManifestHead head{};
    std::string refused; // empty when the list may be read on

    bool accepted() const { return refused.empty(); }
};

// Parses `text` into `doc`. Refused, with the XML library's description, when the document
// is not well-formed (a list cut short is never read in part), and when the self entry's
// path is unsafe, its hash is not an MD5 digest, its size is negative or its length is not
// a decimal number. Throws platform::EConvertError when the head's timestamp is not a
// hexadecimal number of at most 16 digits.
ManifestRead ReadManifest(pugi::xml_document& doc, const std::string& text);

struct EntriesRead {
    // Why the list is refused (an entry whose path is unsafe, whose hash is not an MD5
    // digest, whose size is negative or whose length, the optional decoded length, is not a
    // decimal number); empty when every entry was read.
    std::string refused;
    // The paths cut to their bound (Utf8ToText), whole, in the list's order, up to the
    // entry refused.
    std::vector<std::u16string> cut;
};

// Appends one File per sibling node after `start`.
EntriesRead ReadEntries(pugi::xml_node start, FileList& files);

// The timestamp text of the head as a double's bit pattern. Throws EConvertError.
double timestampFromHex(const std::string& hexDigits);
std::string timestampToHex(double timestamp);

// Whether a manifest path stays inside the installation folder: not empty, relative (no
// leading separator, no drive), no "." or ".." tricks that climb out, no empty component,
// no NUL. Both "\\" and "/" count as separators here.
bool isSafeRelativePath(std::u16string_view path);

} // namespace vantorel::engine
