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
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::ui {

class SkinPictures {
public:
    // The store must outlive this object.
    explicit SkinPictures(const platform::ResourceStore& resources);
    ~SkinPictures();
    SkinPictures(SkinPictures&&) = default;

    // Starts unsealing image pack 1 and decoding the skin on a thread of its own, so that
    // both are ready when the window asks for them; start-up meanwhile goes on (connecting
    // to the display, say). Once DecodeLater is called, the same thread decodes the pictures
    // of pack 1 listed in `later`, those the window shows only after its first paint, so that
    // neither the window thread nor the first paint waits for them. Needs no application
    // object.
    void Prefetch(std::vector<std::int32_t> later = {});
    // Lets the prefetch thread decode the `later` pictures (asking for one of them does too).
    void DecodeLater();
    // Whether asking for a `later` picture would not wait.
    bool laterDecoded() const;

    // Unseals image pack 1 unless that is done, and pack 2 where doubled forms are read
    // (when the launcher has one). Returns false when a pack is missing or damaged: the
    // window cannot be drawn.
    [[nodiscard]] bool LoadPack();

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

    struct Prefetched {
        std::unique_ptr<controls::TPngPack> pack; // null when the pack is missing or damaged
        QImage skin;
        std::exception_ptr skinError;
    };
    // Waits for a prefetch started and takes its results.
    void takePrefetched();
    // Waits for the pictures decoded after the skin and takes them.
    void takeLater();
    // Unseals pack 2 once; true when it is loaded or the launcher has none.
    bool loadDoubledPack();

    const platform::ResourceStore& resources_;
    std::unique_ptr<controls::TPngPack> pack_;
    std::future<Prefetched> prefetched_;
    std::vector<std::int32_t> laterIds_;
    std::future<std::map<std::int32_t, QImage>> later_;
    std::unique_ptr<std::promise<void>> laterGo_;     // null once the later pictures may be decoded
    std::unique_ptr<controls::TPngPack> doubledPack_; // null until first asked for
    bool packLoaded_ = false;
    bool doubledPackLoaded_ = false;
    std::optional<bool> doubled_;
    std::map<std::int32_t, QImage> packImages_;
    std::map<std::int32_t, QImage> doubledPackImages_;
    std::map<std::string, QImage> named_;
};

} // namespace vantorel::ui
