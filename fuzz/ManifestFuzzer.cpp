// The manifest as a hostile file server could send it: ReadManifest, then ReadEntries.
// Besides not crashing, every entry the reader accepts must stay inside the installation
// folder, and the timestamp must be exactly the head's hexadecimal digits.
#include "FuzzCheck.h"
#include "SilentMessages.h"

#include "engine/manifest/Manifest.h"
#include "engine/manifest/TextConvert.h"
#include "platform/Exception.h"
#include "platform/Text.h"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

using namespace vantorel;

namespace {

// The 16 upper-case digits the head's text stands for, or nothing when it is no number.
std::optional<std::string> expectedTimestamp(std::string text) {
    if (text.empty())
        return std::nullopt;
    for (char ch : text)
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return std::nullopt;
    const std::size_t first = text.find_first_not_of('0');
    text = first == std::string::npos ? std::string() : text.substr(first);
    if (text.size() > 16)
        return std::nullopt;
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return std::string(16 - text.size(), '0') + text;
}

// Whether a manifest path, joined to the installation folder, names something inside it.
bool staysInside(const std::string& utf8Path) {
    std::string relative = utf8Path;
    for (char& ch : relative)
        if (ch == '\\')
            ch = '/';
    const std::filesystem::path root = "/installation";
    const std::string joined = (root / relative).lexically_normal().string();
    return joined.rfind("/installation/", 0) == 0;
}

// A decoded length as the list gives it: decimal digits only.
std::int64_t expectedLength(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    FUZZ_CHECK(error == std::errc() && end == text.data() + text.size() && value >= 0 && text.front() != '+');
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    const std::string text(reinterpret_cast<const char*>(data), size);

    pugi::xml_document doc;
    engine::ManifestHead head;
    bool convertError = false;
    bool refused = false;
    try {
        const engine::ManifestRead read = engine::ReadManifest(doc, text);
        refused = !read.accepted();
        head = read.head;
    } catch (const platform::EConvertError&) {
        convertError = true;
    }

    if (refused)
        return 0;
    const pugi::xml_node headNode = doc.document_element().first_child();
    const auto stamp = expectedTimestamp(headNode.attribute("timestamp").value());
    FUZZ_CHECK(convertError == !stamp.has_value());
    if (convertError)
        return 0;
    FUZZ_CHECK(engine::timestampToHex(head.timestamp) == *stamp);

    if (head.self) {
        FUZZ_CHECK(staysInside(head.self->path));
        FUZZ_CHECK(engine::parseDigest(head.self->hash));
        for (char ch : head.self->hash)
            FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'));
        FUZZ_CHECK(head.self->size >= 0 && head.self->length >= -1);
    }

    engine::FileList files;
    if (!engine::ReadEntries(head.lastHeadNode, files).refused.empty())
        return 0;
    // One entry per node after the head, in document order.
    std::size_t k = 0;
    for (pugi::xml_node node = head.lastHeadNode.next_sibling(); node; node = node.next_sibling(), ++k) {
        FUZZ_CHECK(k < files.size());
        const engine::File& entry = files[k];
        FUZZ_CHECK(!entry.path.empty() && entry.path.size() <= engine::kMaxTextUnits);
        FUZZ_CHECK(staysInside(platform::utf16ToUtf8(entry.path)));
        FUZZ_CHECK(entry.size >= 0 && entry.size == node.attribute("size").as_llong(0));
        FUZZ_CHECK(entry.length == (node.attribute("length") ? expectedLength(node.attribute("length").value()) : -1));
    }
    FUZZ_CHECK(k == files.size());
    return 0;
}
