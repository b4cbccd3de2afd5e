#include "imagepack/PackWriter.h"

#include "imagepack/PackSeal.h"
#include "imagepack/TEntry.h"
#include "platform/Exception.h"

#include <limits>

namespace vantorel::imagepack {

void PackWriter::add(std::int32_t id, std::span<const unsigned char> image) {
    // An empty image would give the next record offset 0 too, which ends the table there.
    if (image.empty())
        throw platform::Exception("An image can't be empty");
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    // The table must fit behind the last image as well.
    if (images_.size() + image.size() + (records_.size() + 1) * TEntry::Size > limit)
        throw platform::Exception("The pack would exceed 4 GiB");
    records_.push_back({id, static_cast<std::uint32_t>(images_.size())});
    images_.insert(images_.end(), image.begin(), image.end());
}

std::vector<unsigned char> PackWriter::payload() const {
    std::vector<unsigned char> out(images_);
    out.resize(images_.size() + records_.size() * TEntry::Size);
    unsigned char* p = out.data() + images_.size();
    for (const Record& r : records_) {
        TEntry{r.id, 0, r.offset}.write(p);
        p += TEntry::Size;
    }
    return out;
}

std::vector<unsigned char> PackWriter::resource() const { return seal(payload()); }

} // namespace vantorel::imagepack
