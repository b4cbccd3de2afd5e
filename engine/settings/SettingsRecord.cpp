/*
 * Packs the settings texts into one scrambled byte string and unpacks them again. Writing appends
 * count and units text by text and scrambles the finished bytes once; reading unscrambles a copy
 * and lets TextReader walk over it with one cursor, so the texts can only be taken in record
 * order. Both ways go through kTable, which has to hold the same bytes in the writer and in the
 * launcher.
 */
#include "engine/settings/SettingsRecord.h"

namespace vantorel::engine {

namespace {

// A xorshift generator fills the table at compile time. Its state must start nonzero, since zero
// would stay zero; a changed seed or shift makes records already written decode to other texts.
constexpr std::array<std::uint8_t, 512> makeTable() {
    std::array<std::uint8_t, 512> table{};
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return table;
}

constexpr std::array<std::uint8_t, 512> kTable = makeTable();

} // namespace

const std::array<std::uint8_t, 512>& settingsScrambleTable() { return kTable; }

// Positions count from the start of the span and wrap after 512 bytes, so index 513 uses table[1].
// A record has to be passed whole, from its first byte.
void scrambleSettings(std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= kTable[i & 0x1FF];
}

namespace {

void appendText(std::vector<std::uint8_t>& out, const std::u16string& text) {
    // A longer text is cut to 65535 units so that the count still matches the units that follow.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(text[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(text[i] >> 8));
    }
}

// Reads the record's texts one after the other.
class TextReader {
public:
    explicit TextReader(std::span<const std::uint8_t> scrambled) : plain_(scrambled.begin(), scrambled.end()) {
        scrambleSettings(plain_);
    }

    bool atEnd() const { return cursor_ >= units(); }

    // Nothing when the count runs past the end of the data.
    std::optional<std::u16string> next() {
        if (atEnd())
            return std::nullopt;
        const std::size_t n = unit(cursor_);
        // atEnd has ruled out cursor_ == units(), so the subtraction cannot wrap. With 10 units
        // and the cursor at 7, two units can follow the count, so a count of 3 is refused.
        if (n > units() - cursor_ - 1)
            return std::nullopt;
        std::u16string text(n, u'\0');
        for (std::size_t i = 0; i < n; ++i)
            text[i] = unit(cursor_ + 1 + i);
        cursor_ += 1 + n;
        return text;
    }

private:
    std::size_t units() const { return plain_.size() / 2; }
    char16_t unit(std::size_t k) const {
        return static_cast<char16_t>(plain_[2 * k] | (static_cast<unsigned>(plain_[2 * k + 1]) << 8));
    }

    std::vector<std::uint8_t> plain_;
    std::size_t cursor_ = 0;
};

std::optional<SettingsTexts> readSixTexts(TextReader& reader) {
    SettingsTexts texts;
    for (auto& text : texts) {
        auto next = reader.next();
        if (!next)
            return std::nullopt;
        text = std::move(*next);
    }
    return texts;
}

} // namespace

std::vector<std::uint8_t> encodeSettingsRecord(const SettingsTexts& texts) {
    std::vector<std::uint8_t> out;
    for (const auto& text : texts)
        appendText(out, text);
    scrambleSettings(out);
    return out;
}

std::vector<std::uint8_t> encodeKeyedSettingsRecord(const KeyedSettingsTexts& record) {
    std::vector<std::uint8_t> out;
    for (const auto& text : record.texts)
        appendText(out, text);
    // decodeKeyedSettingsRecord refuses an empty seventh text, so an empty key must leave no count
    // behind.
    if (!record.releaseKey.empty())
        appendText(out, record.releaseKey);
    scrambleSettings(out);
    return out;
}

std::optional<SettingsTexts> decodeSettingsRecord(std::span<const std::uint8_t> scrambled) {
    TextReader reader(scrambled);
    return readSixTexts(reader);
}

std::optional<KeyedSettingsTexts> decodeKeyedSettingsRecord(std::span<const std::uint8_t> scrambled) {
    TextReader reader(scrambled);
    auto texts = readSixTexts(reader);
    if (!texts)
        return std::nullopt;
    KeyedSettingsTexts record{std::move(*texts), {}};
    // The key when a whole seventh text follows; bytes that make none are ignored.
    if (auto key = reader.next()) {
        if (key->empty())
            return std::nullopt; // never written: a key damaged down to nothing
        record.releaseKey = std::move(*key);
    }
    return record;
}

} // namespace vantorel::engine
