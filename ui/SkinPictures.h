#pragma once
// The skin's pictures for both forms of the window, each decoded once and then shared: those
// of image pack 1 (the pictures the layout measures), of image pack 2 (the same pictures
// drawn at twice the pixels, for screens of device pixel ratio 2; same ids) and the layout's
// named pictures ("LAYOUT_<STEM>_<PICTURE>", with "@2X" after it for the doubled form). The
// doubled forms are read only while some screen of the desktop has a ratio above 1, and the
// packs are unsealed once each.
#include "controls/TPngPack.h"
#include "platform/ResourceStore.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::ui {

class SkinPictures {
public:
    // The store must outlive this object.
    explicit SkinPictures(const platform::ResourceStore& resources);

    // Unseals image pack 1 unless that is done: a missing or damaged pack ends the process
    // with exit code 1 (see TPngPack).
    void LoadPack();

    // The picture of pack 1 with that id. Throws platform::Exception "No such image!" when
    // the pack has none, or the decoder's message, as TPngPack::GetImage.
    QImage packImage(std::int32_t id);
    // Its doubled form from pack 2 (device pixel ratio 2), or a null image.
    QImage packImageDoubled(std::int32_t id);

    // A layout picture ("BACKGROUND", "UP", ...) of a control's picture stem; null when the
    // resource is missing or not a PNG. Its doubled form likewise.
    QImage layoutPicture(const std::string& stem, const std::string& picture);
    QImage layoutPictureDoubled(const std::string& stem, const std::string& picture);

    // Whether doubled forms are read; by default, whether a screen's ratio is above 1 when
    // first asked.
    bool doubled();
    void setDoubled(bool value) { doubled_ = value; }

private:
    QImage decodeNamed(const std::string& name);

    const platform::ResourceStore& resources_;
    controls::TPngPack pack_;
    std::unique_ptr<controls::TPngPack> doubledPack_; // null until first asked for
    bool packLoaded_ = false;
    std::optional<bool> doubled_;
    std::map<std::int32_t, QImage> packImages_;
    std::map<std::int32_t, QImage> doubledPackImages_;
    std::map<std::string, QImage> named_;
};

} // namespace vantorel::ui
