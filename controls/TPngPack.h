#pragma once
// The skin's image pack: a raw-data resource holding PNG images and a table of their ids,
// scrambled and sealed with the SHA-1 digest of its payload. A missing or damaged pack
// loads nothing: LoadFromResource says so, and the caller decides what follows.
#include "imagepack/ResourceName.h"
#include "imagepack/TEntry.h"
#include "platform/ResourceStore.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace vantorel::controls {

class TPngPack {
public:
    // The store must outlive the pack. Loads the named resource (LoadFromResource); a null
    // name, or a resource that is missing or damaged, leaves the pack empty.
    explicit TPngPack(const platform::ResourceStore& resources, const imagepack::ResourceName& name = {});

    // Replaces the content with that resource's images, unpacked and verified from
    // scratch, and returns true; a null name does nothing and returns true. A missing or
    // damaged resource returns false and leaves the pack empty.
    [[nodiscard]] bool LoadFromResource(const imagepack::ResourceName& name);

    // Decodes the image with that id into `target`. Throws platform::Exception "No such
    // image!" when no record has the id, or with the decoder's message when the data is
    // not a PNG; `target` is then unchanged. Where ids repeat, the record nearer the end of
    // the table wins.
    void GetImage(std::int32_t id, QImage& target) const;

    // The table, last record first.
    const std::vector<imagepack::TEntry>& Entries() const { return entries_; }

private:
    const platform::ResourceStore& resources_;
    std::vector<unsigned char> payload_;
    std::vector<imagepack::TEntry> entries_;
};

} // namespace vantorel::controls
