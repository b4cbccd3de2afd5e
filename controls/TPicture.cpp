/*
 * Replaces a picture's content in one step: both images are converted first, then stored, and the
 * change handler runs last, with the new content in place.
 */
#include "controls/TPicture.h"

#include "controls/Raster.h"
#include "platform/Exception.h"

namespace vantorel::controls {

void TPicture::Assign(const TPicture& other) {
    if (&other != this)
        set(other.image_, other.kind_, other.doubled_);
}

const QImage& TPicture::forRatio(double ratio) const { return ratio >= 1.5 && !doubled_.isNull() ? doubled_ : image_; }

void TPicture::set(const QImage& image, Kind kind, const QImage& doubled) {
    std::optional<QImage> held = raster::straight(image);
    if (!held)
        throw platform::Exception("A premultiplied picture cannot be kept exactly!");
    std::optional<QImage> heldDoubled;
    // A doubled form of any other size is dropped without an error: a 40x20 picture keeps one of
    // 80x40, not one of 80x41.
    if (!doubled.isNull() && !image.isNull() && doubled.size() == image.size() * 2) {
        heldDoubled = raster::straight(doubled);
        if (!heldDoubled)
            throw platform::Exception("A premultiplied picture cannot be kept exactly!");
        heldDoubled->setDevicePixelRatio(2);
    }
    image_ = std::move(*held);
    image_.setDevicePixelRatio(1);
    doubled_ = heldDoubled ? std::move(*heldDoubled) : QImage();
    // A null image makes the picture Empty whatever kind was passed, as setPng with a null image
    // does.
    kind_ = image.isNull() ? Kind::Empty : kind;
    if (onChange_)
        onChange_(*this);
}

} // namespace vantorel::controls
