/*
 * Reads the XML update list in two steps and converts its timestamp to and from hexadecimal.
 * ReadManifest parses the text, takes the head and an optional self entry, and records the last
 * head node; ReadEntries, given such a node, appends the entries after it to a file list. Paths,
 * hashes, sizes and lengths are checked before they are stored, and a bad one ends the reading
 * with a refusal text. A bad timestamp throws instead. The nodes belong to the caller's document,
 * which must outlive their use.
 */
#include "engine/manifest/Manifest.h"

#include "engine/manifest/TextConvert.h"
#include "platform/Exception.h"
#include "platform/Text.h"

#include <bit>
#include <cstring>

namespace vantorel::engine {

double timestampFromHex(const std::string& hexDigits) {
    // Strict: "0x" is put in front, so the text itself must be bare digits, 1 to 16 of
    // them after leading zeros.
    std::size_t i = 0;
    // Drops zeros only while more than 16 characters remain, so "0" keeps its digit and 16 digits
    // with extra zeros in front are accepted.
    while (i < hexDigits.size() && hexDigits[i] == '0' && hexDigits.size() - i > 16)
        ++i;
    const std::string digits = hexDigits.substr(i);
    if (digits.empty() || digits.size() > 16)
        throw platform::EConvertError("'0x" + hexDigits + "' is not a valid integer value");
    std::uint64_t bits = 0;
    for (char ch : digits) {
        const int v = hexDigitValue(ch);
        if (v < 0)
            throw platform::EConvertError("'0x" + hexDigits + "' is not a valid integer value");
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    // The digits are the bit pattern of a double, not its value: "3FF0000000000000" is 1.0.
    return std::bit_cast<double>(bits);
}

std::string timestampToHex(double timestamp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto bits = std::bit_cast<std::uint64_t>(timestamp);
    std::string out(16, '0');
    // Fills from the right, lowest four bits first, so the text has 16 digits, leading zeros
    // included.
    for (int k = 0; k < 16; ++k)
        out[static_cast<std::size_t>(15 - k)] = kHex[(bits >> (4 * k)) & 15];
    return out;
}

bool isSafeRelativePath(std::u16string_view path) {
    if (path.empty())
        return false;
    if (path.size() >= 2 && path[1] == u':')
        return false; // a drive
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        // A zero character is refused because system calls would end the path there, at another
        // name than the one checked.
        while (end < path.size() && path[end] != u'\\' && path[end] != u'/') {
            if (path[end] == u'\0')
                return false;
            ++end;
        }
        const auto part = path.substr(start, end - start);
        // An empty part means a separator at the start or end, or two in a row. Refusing it keeps
        // out absolute paths such as "/etc" and "\\host\x".
        if (part.empty() || part == u"..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

namespace {

// A missing attribute reads as an empty string, so a missing path or hash fails the same checks as
// a bad one.
std::string attribute(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

std::string lowerAscii(std::string s) {
    for (auto& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string refusal(const std::string& what, const std::string& pathBytes) { return what + ": \"" + pathBytes + "\""; }

// The optional "length" attribute: decimal digits only; -1 when absent; nothing when it is
// not such a number.
std::optional<std::int64_t> lengthAttribute(pugi::xml_node node) {
    const pugi::xml_attribute a = node.attribute("length");
    if (!a)
        return -1;
    const std::string_view text = a.value();
    std::int64_t value = 0;
    // At most 18 digits stay below 10^18, which fits 64 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

} // namespace

ManifestRead ReadManifest(pugi::xml_document& doc, const std::string& text) {
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // A list that is not well-formed may have been cut short: none of it is acted on.
    if (!result)
        return {.refused = result.description()};

    ManifestRead read;
    ManifestHead& head = read.head;
    const pugi::xml_node headNode = doc.document_element().first_child();
    // Throws EConvertError when the attribute is missing or malformed; it does not set `refused`.
    head.timestamp = timestampFromHex(attribute(headNode, "timestamp"));
    head.lastHeadNode = headNode;

    const pugi::xml_node next = headNode.next_sibling();
    // A self entry counts only directly after the head. Found there, it becomes lastHeadNode, so
    // that ReadEntries starts behind it.
    if (next && std::strcmp(next.name(), "self") == 0) {
        SelfEntry self;
        self.path = attribute(next, "path");
        self.hash = lowerAscii(attribute(next, "hash"));
        self.size = next.attribute("size").as_llong(0);
        // Converted for the check only; the entry keeps the UTF-8 bytes.
        if (!isSafeRelativePath(platform::utf8ToUtf16(self.path)))
            return {.refused = refusal("Unsafe path in the update list", self.path)};
        if (!parseDigest(self.hash))
            return {.refused = refusal("Invalid hash in the update list", self.path)};
        if (self.size < 0)
            return {.refused = refusal("Invalid size in the update list", self.path)};
        const auto length = lengthAttribute(next);
        if (!length)
            return {.refused = refusal("Invalid length in the update list", self.path)};
        self.length = *length;
        head.self = std::move(self);
        head.lastHeadNode = next;
    }
    return read;
}

EntriesRead ReadEntries(pugi::xml_node start, FileList& files) {
    EntriesRead read;
    if (!start)
        return read;
    // `start` itself is not read as an entry, which is why the last head node is the one to pass.
    for (pugi::xml_node node = start.next_sibling(); node; node = node.next_sibling()) {
        const bool critical = std::strcmp(node.name(), "critical") == 0;
        // The attribute's presence decides, not its value: once="0" counts as well.
        const bool once = static_cast<bool>(node.attribute("once"));
        const std::string pathBytes = attribute(node, "path");
        BoundedText<std::u16string> path = Utf8ToText(pathBytes);
        // A cut path is reported in full here, but the entry still goes on with the shortened
        // text.
        if (path.cut)
            read.cut.push_back(platform::utf8ToUtf16(pathBytes));
        const auto refuse = [&](const char* why) {
            read.refused = refusal(why, pathBytes);
            return read;
        };
        // Checks the text that will be stored, after any cutting, while a refusal quotes the
        // original bytes. Entries read before a refusal are already in `files`, so the caller must
        // look at `refused` before using them.
        if (!isSafeRelativePath(path.text))
            return refuse("Unsafe path in the update list");
        const std::string hash = attribute(node, "hash");
        if (!parseDigest(hash))
            return refuse("Invalid hash in the update list");
        const std::int64_t size = node.attribute("size").as_llong(0);
        if (size < 0)
            return refuse("Invalid size in the update list");
        const auto length = lengthAttribute(node);
        if (!length)
            return refuse("Invalid length in the update list");
        // The constructor parses the hash again; it passed above, so that does not throw here.
        files.emplace_back(critical, once, std::move(path.text), hash, size);
        files.back().length = *length;
    }
    return read;
}

} // namespace vantorel::engine
