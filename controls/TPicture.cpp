#include "controls/TPicture.h"

namespace vantorel::controls {

void TPicture::Assign(const TPicture& other) {
    if (&other != this)
        set(other.image_, other.kind_);
}

void TPicture::set(const QImage& image, Kind kind) {
    image_ = image;
    kind_ = image.isNull() ? Kind::Empty : kind;
    if (onChange_)
        onChange_(*this);
}

} // namespace vantorel::controls
