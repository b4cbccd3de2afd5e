/*
 * Unseals a packed resource into memory and decodes PNG images out of it on demand. A load keeps
 * the payload and the table read from it. A request finds the id's record in that table and
 * decodes afresh from the record's offset.
 */
#include "controls/TPngPack.h"

#include "imagepack/PackSeal.h"
#include "imagepack/PackTable.h"
#include "platform/Exception.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace vantorel::controls {

TPngPack::TPngPack(const platform::ResourceStore& resources, const imagepack::ResourceName& name)
    : resources_(resources) {
    // A pack that will not load stays empty; its images are then "No such image!".
    static_cast<void>(LoadFromResource(name));
}

bool TPngPack::LoadFromResource(const imagepack::ResourceName& name) {
    if (name.isNull())
        return true;
    // Cleared before the lookup, so either failure below leaves the pack empty instead of holding
    // the previous images.
    payload_.clear();
    entries_.clear();
    const std::vector<unsigned char>* resource = name.find(resources_);
    if (resource == nullptr)
        return false;
    auto payload = imagepack::unseal(*resource);
    if (!payload)
        return false;
    payload_ = std::move(*payload);
    entries_ = imagepack::readTable(payload_);
    return true;
}

void TPngPack::GetImage(std::int32_t id, QImage& target) const {
    const imagepack::TEntry* entry = imagepack::findEntry(entries_, id);
    if (entry == nullptr)
        throw platform::Exception("No such image!");
    // An offset past the end is held to the payload's size: with 100 bytes, 130 becomes 100, and
    // the decoder gets no data and fails in read.
    const std::size_t offset = std::min<std::size_t>(entry->Offset, payload_.size());
    // Wraps the payload without copying it; the slice runs to the payload's end, not to the
    // image's.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(payload_.data()) + offset,
                                                    static_cast<qsizetype>(payload_.size() - offset));
    QBuffer stream;
    stream.setData(data);
    stream.open(QIODevice::ReadOnly);
    QImageReader reader(&stream, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    QImage image;
    if (!reader.read(&image))
        throw platform::Exception(reader.errorString().toStdString());
    target = std::move(image);
}

} // namespace vantorel::controls
