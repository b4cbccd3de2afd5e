#pragma once
// A small record kept on disk beside a staged part, for a later run to take the part up: a
// first line that names the record's kind and version, then one "key=value" line per field,
// in the order the fields were added. Values are single lines. The file is written under a
// temporary name and renamed into place, never through a link, and read back whole (at most
// 4 KiB), never through a link.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::engine {

class KeyValueRecord {
public:
    explicit KeyValueRecord(std::string_view firstLine) : firstLine_(firstLine) {}

    KeyValueRecord& add(std::string_view key, std::string_view value) {
        fields_.emplace_back(key, value);
        return *this;
    }
    template <std::integral T> KeyValueRecord& add(std::string_view key, T value) {
        return add(key, std::to_string(value));
    }

    // The record's lines, each ended by a line feed.
    std::string text() const;
    // Whether every value is a single line (a line end in one would end it early).
    bool singleLines() const;

    // The record in `text` when its first line is `firstLine` and every other line is
    // "key=value" with a key no other line has; nothing otherwise.
    static std::optional<KeyValueRecord> parse(std::string_view text, std::string_view firstLine);

    std::size_t size() const { return fields_.size(); }
    // The value of `key` into `out`; false when the record has no such field, or, for a
    // number, when the value is not a whole decimal number of that type.
    bool get(std::string_view key, std::string& out) const;
    template <std::integral T> bool get(std::string_view key, T& out) const {
        const std::string* value = find(key);
        if (value == nullptr)
            return false;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), out);
        return ec == std::errc() && end == value->data() + value->size();
    }

private:
    const std::string* find(std::string_view key) const;

    std::string firstLine_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Writes `record` at `where`: under a temporary name, then renamed into place. False when a
// value is not a single line or the file could not be written.
bool writeKeyValueRecord(const std::filesystem::path& where, const KeyValueRecord& record);
// The record at `where` when its first line is `firstLine` (KeyValueRecord::parse); nothing
// when there is none or it is not such a record.
std::optional<KeyValueRecord> readKeyValueRecord(const std::filesystem::path& where, std::string_view firstLine);

} // namespace vantorel::engine
