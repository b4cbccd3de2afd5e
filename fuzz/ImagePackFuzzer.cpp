// The image pack as stored among the resources, and its table. A resource unseals only
// when it is the sealed form of its payload; the table walk reads nothing before the
// payload and stops at the first record of offset 0.
#include "FuzzCheck.h"

#include "imagepack/PackSeal.h"
#include "imagepack/PackTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantorel;

namespace {

void checkTable(std::span<const unsigned char> payload) {
    const std::vector<imagepack::TEntry> entries = imagepack::readTable(payload);
    FUZZ_CHECK(entries.size() <= payload.size() / imagepack::TEntry::Size);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t at = payload.size() - (k + 1) * imagepack::TEntry::Size;
        FUZZ_CHECK(entries[k] == imagepack::TEntry::read(payload.data() + at));
        // Only the last record read may have offset 0.
        FUZZ_CHECK(entries[k].Offset != 0 || k + 1 == entries.size());
    }
    // The walk ends at a record of offset 0 or at the start of the payload.
    const bool endedAtZero = !entries.empty() && entries.back().Offset == 0;
    FUZZ_CHECK(endedAtZero || entries.size() == payload.size() / imagepack::TEntry::Size);

    for (const imagepack::TEntry& entry : entries) {
        const imagepack::TEntry* found = imagepack::findEntry(entries, entry.Id);
        FUZZ_CHECK(found != nullptr && found->Id == entry.Id && found <= &entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> input(data, size);

    // The input as a stored resource.
    if (const auto payload = imagepack::unseal(input)) {
        FUZZ_CHECK(imagepack::seal(*payload) == std::vector<unsigned char>(input.begin(), input.end()));
        checkTable(*payload);
    }

    // The input as a payload: sealing it must give a resource that unseals to it, and a
    // resource with any byte changed must not.
    const std::vector<unsigned char> resource = imagepack::seal(input);
    FUZZ_CHECK(resource.size() == size + imagepack::TrailerSize);
    const auto back = imagepack::unseal(resource);
    FUZZ_CHECK(back && std::equal(back->begin(), back->end(), input.begin(), input.end()));
    std::vector<unsigned char> damaged = resource;
    damaged[size % damaged.size()] ^= 0x01;
    FUZZ_CHECK(!imagepack::unseal(damaged));

    checkTable(input);
    return 0;
}
