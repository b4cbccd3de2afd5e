// The settings record as found in an executable that may have been damaged or written by
// hand. A record that decodes must encode back to exactly the bytes it was read from, and
// any six texts must survive encoding and decoding. A record read with its release key
// (the seventh text) holds the same six texts the six-text reader finds.
#include "FuzzCheck.h"

#include "engine/SettingsRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace vantorel;

namespace {

// Six texts cut from the input: each takes a length byte, then that many units.
engine::SettingsTexts textsFrom(const std::uint8_t* data, std::size_t size) {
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
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stored(data, size);

    if (const auto texts = engine::decodeSettingsRecord(stored)) {
        const auto again = engine::encodeSettingsRecord(*texts);
        FUZZ_CHECK(again.size() <= size);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    }

    if (const auto keyed = engine::decodeKeyedSettingsRecord(stored)) {
        const auto again = engine::encodeKeyedSettingsRecord(*keyed);
        FUZZ_CHECK(again.size() <= size);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
        const auto six = engine::decodeSettingsRecord(stored);
        FUZZ_CHECK(six && *six == keyed->texts);
    }

    const engine::SettingsTexts texts = textsFrom(data, size);
    const auto decoded = engine::decodeSettingsRecord(engine::encodeSettingsRecord(texts));
    FUZZ_CHECK(decoded && *decoded == texts);
    return 0;
}
