// The settings record as found in an executable that may have been damaged or written by
// hand. A record that decodes must encode back to exactly the bytes it was read from, and
// any six texts must survive encoding and decoding. The two readers agree: whatever follows
// six texts, the keyed reader finds the same six; its key is the seventh text when a whole
// one follows, nothing when none does, and an empty whole one is refused.
#include "FuzzCheck.h"

#include "engine/settings/SettingsRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantorel;

namespace {

// Six texts cut from the input: each takes a length byte, then that many units. `used`
// receives the number of bytes taken.
engine::SettingsTexts textsFrom(const std::uint8_t* data, std::size_t size, std::size_t& used) {
    engine::SettingsTexts texts;
    std::size_t at = 0;
    for (auto& text : texts) {
        if (at >= size)
            break;
        const std::size_t wanted = data[at++];
        const std::size_t units = std::min(wanted, (size - at) / 2);
        for (std::size_t i = 0; i < units; ++i, at += 2)
            text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
    }
    used = at;
    return texts;
}

void checkAgreement(std::span<const std::uint8_t> stored) {
    const auto six = engine::decodeSettingsRecord(stored);
    if (six) {
        const auto again = engine::encodeSettingsRecord(*six);
        FUZZ_CHECK(again.size() <= stored.size());
        FUZZ_CHECK(std::equal(again.begin(), again.end(), stored.begin()));
    }

    const auto keyed = engine::decodeKeyedSettingsRecord(stored);
    if (keyed) {
        const auto again = engine::encodeKeyedSettingsRecord(*keyed);
        FUZZ_CHECK(again.size() <= stored.size());
        FUZZ_CHECK(std::equal(again.begin(), again.end(), stored.begin()));
        FUZZ_CHECK(six && *six == keyed->texts);
    }
    if (!six)
        return;

    // What follows the six texts, unscrambled: a whole seventh text or not.
    std::vector<std::uint8_t> plain(stored.begin(), stored.end());
    engine::scrambleSettings(plain);
    const std::size_t end = engine::encodeSettingsRecord(*six).size();
    const std::size_t rest = plain.size() - end;
    const std::size_t count = rest >= 2 ? static_cast<std::size_t>(plain[end] | (plain[end + 1] << 8)) : 0;
    const bool whole = rest >= 2 && rest - 2 >= 2 * count;
    if (!whole) {
        FUZZ_CHECK(keyed && keyed->releaseKey.empty());
    } else if (count == 0) {
        FUZZ_CHECK(!keyed);
    } else {
        FUZZ_CHECK(keyed && keyed->releaseKey.size() == count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkAgreement(std::span<const std::uint8_t>(data, size));

    std::size_t used = 0;
    const engine::SettingsTexts texts = textsFrom(data, size, used);
    const auto record = engine::encodeSettingsRecord(texts);
    const auto decoded = engine::decodeSettingsRecord(record);
    FUZZ_CHECK(decoded && *decoded == texts);

    // The same texts followed by the rest of the input as plain bytes: a key, part of one,
    // or anything else.
    std::vector<std::uint8_t> longer = record;
    engine::scrambleSettings(longer);
    longer.insert(longer.end(), data + used, data + size);
    engine::scrambleSettings(longer);
    const auto six = engine::decodeSettingsRecord(longer);
    FUZZ_CHECK(six && *six == texts);
    checkAgreement(longer);
    return 0;
}
