#include "ui/SkinPictures.h"

#include "imagepack/ResourceName.h"

#include <QGuiApplication>
#include <QThread>

#include <algorithm>

namespace vantorel::ui {

namespace {

constexpr std::uint32_t kImagePackId = 1;
constexpr std::uint32_t kDoubledImagePackId = 2;
constexpr std::int32_t kSkinImage = -1;

} // namespace

SkinPictures::SkinPictures(const platform::ResourceStore& resources)
    : resources_(resources), pack_(std::make_unique<controls::TPngPack>(resources)) {}

SkinPictures::~SkinPictures() {
    DecodeLater();
    if (prefetched_.valid())
        prefetched_.wait();
    if (later_.valid())
        later_.wait(); // it reads the pack
}

void SkinPictures::Prefetch(std::vector<std::int32_t> later) {
    if (packLoaded_ || prefetched_.valid())
        return;
    // Qt takes the first thread that uses it for its main thread. The decoding thread uses it
    // before the application exists, so this thread claims it first: otherwise Qt would take
    // the decoding thread, and would be left with a main thread that has ended.
    static_cast<void>(QThread::currentThread());
    std::promise<Prefetched> first;
    prefetched_ = first.get_future();
    laterIds_ = later;
    laterGo_ = std::make_unique<std::promise<void>>();
    later_ = std::async(std::launch::async, [&resources = resources_, first = std::move(first),
                                             later = std::move(later), go = laterGo_->get_future()]() mutable {
        std::map<std::int32_t, QImage> decoded;
        Prefetched done;
        auto pack = std::make_unique<controls::TPngPack>(resources);
        if (!pack->LoadFromResource(kImagePackId)) {
            first.set_value(std::move(done));
            return decoded;
        }
        try {
            pack->GetImage(kSkinImage, done.skin);
        } catch (...) {
            done.skinError = std::current_exception();
        }
        // The window owns the pack from here; it outlives this thread (see the destructor),
        // and reading pictures from it at the same time is safe.
        const controls::TPngPack& shared = *pack;
        done.pack = std::move(pack);
        first.set_value(std::move(done));
        go.wait();
        for (const std::int32_t id : later) {
            QImage image;
            try {
                shared.GetImage(id, image);
            } catch (...) {
                continue; // decoded again when asked for, to raise its error then
            }
            decoded.emplace(id, std::move(image));
        }
        return decoded;
    });
}

void SkinPictures::DecodeLater() {
    if (!laterGo_)
        return;
    laterGo_->set_value();
    laterGo_.reset();
}

bool SkinPictures::laterDecoded() const {
    return !later_.valid() || later_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void SkinPictures::takeLater() {
    DecodeLater();
    if (!later_.valid())
        return;
    for (auto& [id, image] : later_.get())
        packImages_.emplace(id, std::move(image));
    laterIds_.clear();
}

void SkinPictures::takePrefetched() {
    if (!prefetched_.valid())
        return;
    Prefetched done = prefetched_.get();
    if (!done.pack)
        return; // LoadPack finds the pack missing or damaged again, and says so
    pack_ = std::move(done.pack);
    packLoaded_ = true;
    // A skin that would not decode is decoded again when asked for, to raise its error then.
    if (!done.skinError)
        packImages_.emplace(kSkinImage, done.skin);
}

bool SkinPictures::LoadPack() {
    takePrefetched();
    if (!packLoaded_)
        packLoaded_ = pack_->LoadFromResource(kImagePackId);
    if (!packLoaded_)
        return false;
    // Pack 2 is read where doubled pictures are, and is then held to the same check.
    return !doubled() || loadDoubledPack();
}

bool SkinPictures::loadDoubledPack() {
    if (doubledPack_)
        return doubledPackLoaded_;
    doubledPack_ = std::make_unique<controls::TPngPack>(resources_);
    // A launcher built without doubled pictures scales the others.
    doubledPackLoaded_ = imagepack::ResourceName(kDoubledImagePackId).find(resources_) == nullptr ||
                         doubledPack_->LoadFromResource(kDoubledImagePackId);
    return doubledPackLoaded_;
}

QImage SkinPictures::packImage(std::int32_t id) {
    takePrefetched();
    if (std::find(laterIds_.begin(), laterIds_.end(), id) != laterIds_.end())
        takeLater();
    if (const auto found = packImages_.find(id); found != packImages_.end())
        return found->second;
    QImage image;
    pack_->GetImage(id, image);
    packImages_.emplace(id, image);
    return image;
}

QImage SkinPictures::packImageDoubled(std::int32_t id) {
    if (!doubled())
        return {};
    if (const auto found = doubledPackImages_.find(id); found != doubledPackImages_.end())
        return found->second;
    // A damaged pack 2 is told by LoadPack; asked for here first, it is simply empty.
    static_cast<void>(loadDoubledPack());
    QImage image;
    try {
        doubledPack_->GetImage(id, image);
        image.setDevicePixelRatio(2);
    } catch (const std::exception&) {
        image = QImage(); // the picture of pack 1 serves alone
    }
    doubledPackImages_.emplace(id, image);
    return image;
}

QImage SkinPictures::decodeNamed(const std::string& name) {
    if (const auto found = named_.find(name); found != named_.end())
        return found->second;
    QImage image;
    if (const auto* bytes = resources_.findRcData(name))
        image.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "PNG");
    named_.emplace(name, image);
    return image;
}

QImage SkinPictures::layoutPicture(const std::string& stem, const std::string& picture) {
    return decodeNamed("LAYOUT_" + stem + "_" + picture);
}

QImage SkinPictures::layoutPictureDoubled(const std::string& stem, const std::string& picture) {
    if (!doubled())
        return {};
    QImage image = decodeNamed("LAYOUT_" + stem + "_" + picture + "@2X");
    image.setDevicePixelRatio(2);
    return image;
}

bool SkinPictures::doubled() {
    if (!doubled_)
        doubled_ = qGuiApp != nullptr && qGuiApp->devicePixelRatio() > 1;
    return *doubled_;
}

} // namespace vantorel::ui
