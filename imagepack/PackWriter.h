#pragma once
// Builds a pack: the images one after another from offset 0, then the table with the
// record of the first image first, all sealed with the SHA-1 trailer.
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::imagepack {

class PackWriter {
public:
    // Appends an image's bytes under `id`. The writer takes the bytes as they are; checking
    // that they are a PNG file is the caller's business. Ids may repeat (the later one wins
    // when the pack is read). Throws platform::Exception for empty bytes and when the
    // payload would outgrow 32-bit offsets.
    void add(std::int32_t id, std::span<const unsigned char> image);

    std::size_t size() const { return records_.size(); }

    // The unscrambled payload: images, then the table.
    std::vector<unsigned char> payload() const;

    // The payload sealed as a resource.
    std::vector<unsigned char> resource() const;

private:
    struct Record {
        std::int32_t id;
        std::uint32_t offset;
    };
    std::vector<unsigned char> images_;
    std::vector<Record> records_;
};

} // namespace vantorel::imagepack
