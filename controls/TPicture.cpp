#include "controls/TPicture.h"

#include "controls/Raster.h"
#include "platform/Exception.h"

namespace vantorel::controls {

void TPicture::Assign(const TPicture& other) {
    if (&other != this)
        set(other.image_, other.kind_);
}

void TPicture::set(const QImage& image, Kind kind) {
    std::optional<QImage> held = raster::straight(image);
    if (!held)
        throw platform::Exception("A premultiplied picture cannot be kept exactly!");
    image_ = std::move(*held);
    kind_ = image.isNull() ? Kind::Empty : kind;
    if (onChange_)
        onChange_(*this);
}

} // namespace vantorel::controls
