#pragma once
// Reading files.xml: the head with the timestamp, the optional self entry, then one File
// per following sibling node.
#include "engine/File.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel::engine {

struct SelfEntry {
    std::string path; // the attribute's bytes, UTF-8
    std::string hash; // lower-cased
    std::int64_t size = 0;
};

struct ManifestHead {
    double timestamp = 0;
    std::optional<SelfEntry> self;
    pugi::xml_node lastHeadNode; // the head, or the self entry when there is one
};

// A manifest that the launcher will not act on: its message names the entry.
class ManifestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `text` into `doc` ("Error in XML file!" is shown for a document that is not
// well-formed; reading goes on with what was built). Throws platform::EConvertError when
// the head's timestamp is not a hexadecimal number of at most 16 digits, and
// ManifestRefused when the self entry's path is unsafe.
ManifestHead ReadManifest(pugi::xml_document& doc, const std::string& text);

// Appends one File per sibling node after `start`. Throws ManifestRefused for an entry
// whose path is unsafe or whose hash is not an MD5 digest.
void ReadEntries(pugi::xml_node start, FileList& files);

// The timestamp text of the head as a double's bit pattern. Throws EConvertError.
double timestampFromHex(const std::string& hexDigits);
std::string timestampToHex(double timestamp);

// Whether a manifest path stays inside the installation folder: not empty, relative (no
// leading separator, no drive), no "." or ".." tricks that climb out, no empty component,
// no NUL. Both "\\" and "/" count as separators here.
bool isSafeRelativePath(std::u16string_view path);

} // namespace vantorel::engine
