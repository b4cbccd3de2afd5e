/*
 * Turns a list of entries into a release folder: for each entry it writes a .bz2 file and an XML
 * element that describes it. Both happen in the same step, so manifest() also writes the .bz2
 * files while it builds its text, and write() adds only files.xml. The self entry, if set, comes
 * before the others, which keep the order they were added in.
 */
#include "ReleaseBuilder.h"

#include "engine/manifest/Manifest.h"
#include "tests/support/Files.h"

namespace vantorel::test {

namespace {

std::string slashes(std::string p) {
    for (auto& ch : p)
        if (ch == '\\')
            ch = '/';
    return p;
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        default:
            out.push_back(ch);
        }
    }
    return out;
}

std::string element(const char* name, const ReleaseEntry& e, const std::filesystem::path& out) {
    // A given compressed body also sets the default size, while the default hash still comes from
    // content, so a test can serve bytes that do not match the hash.
    const std::string compressed = e.compressed.value_or(bzip(e.content));
    writeFile(out / (slashes(e.path) + ".bz2"), compressed);
    std::string xml = std::string("  <") + name + " path=\"" + xmlEscape(e.path) + "\" hash=\"" +
                      xmlEscape(e.hash.value_or(md5Hex(e.content))) + "\" size=\"" +
                      std::to_string(e.size.value_or(static_cast<std::int64_t>(compressed.size()))) + "\"";
    if (e.once)
        xml += " once=\"\"";
    if (e.length)
        xml += " length=\"" + std::to_string(*e.length) + "\"";
    return xml + "/>\n";
}

} // namespace

void ReleaseBuilder::write() const { writeFile(out_ / "files.xml", manifest()); }

std::string ReleaseBuilder::manifest() const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n  <head timestamp=\"" +
                      engine::timestampToHex(timestamp_) + "\"/>\n";
    if (self_)
        xml += element("self", *self_, out_);
    for (const auto& e : entries_)
        xml += element(e.critical ? "critical" : "file", e, out_);
    return xml + "</files>\n";
}

} // namespace vantorel::test
