/*
 * Builds an off-screen launcher window from resources a test can change, and drives Qt's event
 * loop by hand while the test waits. Settings and picture packs go into the store first; opening
 * then makes a fresh context and the two forms over it. Showing needs an open window, since it
 * looks up Start on the foreground form. Synthetic pictures carry their id in their colour, so a
 * single pixel tells a test which one is shown.
 */
#include "tests/ui/WindowFixture.h"

#include <fstream>

#include "engine/settings/SettingsRecord.h"
#include "imagepack/PackWriter.h"
#include "platform/Text.h"
#include "resources/WindowResources.h"
#include "ui/LayoutTable.h"

#include <QBuffer>
#include <QCoreApplication>

#include <span>
#include <thread>

namespace vantorel::test {

platform::ResourceStore launcherResources() {
    return platform::ResourceStore(resources::windowResources(), "/nonexistent/vantorel");
}

// PNG is lossless, so a test can compare decoded pixels with the exact colour that went in.
std::vector<unsigned char> pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Red holds the low byte of the id, so ids 256 apart would share a colour; 50 to 55 and 150 to 155
// stay distinct.
QRgb pictureColour(std::int32_t id) { return qRgb(id & 0xFF, 0x40, 0x20); }

std::vector<std::int32_t> languagePictureIds() {
    std::vector<std::int32_t> ids;
    for (std::int32_t base : {50, 150})
        for (std::int32_t k = 0; k < 6; ++k)
            ids.push_back(base + k);
    return ids;
}

std::vector<unsigned char> syntheticPack(const std::vector<std::int32_t>& ids, QRgb skinColour) {
    imagepack::PackWriter writer;
    QImage skin(ui::kFormWidth, ui::kFormHeight, QImage::Format_ARGB32);
    skin.fill(skinColour);
    writer.add(-1, pngBytes(skin));
    for (std::int32_t id : ids) {
        // The last two digits choose the button: 153 gives 53, a Start picture; 152 gives 52, a
        // Full check one.
        const bool start = id % 100 >= 53;
        const ui::ControlSpec& spec = ui::layoutControl(start ? "StartBtn" : "FullCheckBtn");
        QImage picture(spec.width, spec.height, QImage::Format_RGB32);
        picture.fill(pictureColour(id));
        writer.add(id, pngBytes(picture));
    }
    return writer.resource();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it is tried at least once even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

WindowTest::WindowTest() : store(launcherResources()) {
    setSettings("http://127.0.0.1:9/", "game.bin");
    // A game client to start: Start is enabled only when there is one.
    std::ofstream(dir / "game.bin") << "#!/bin/sh\n";
}

// Closing here destroys the forms while the recording message service is still installed; left to
// member destruction, they would outlive it.
WindowTest::~WindowTest() { close(); }

void WindowTest::setSettings(const std::string& baseUrl, const std::string& gamePath) {
    const engine::SettingsTexts texts{u"",  platform::utf8ToUtf16(baseUrl), u"", u"1",
                                      u"0", platform::utf8ToUtf16(gamePath)};
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, engine::kSettingsResourceId),
              engine::encodeSettingsRecord(texts));
}

void WindowTest::open(bool startFirstRun) {
    // The old forms were built on the old context, so they must go before it is replaced.
    close();
    context = std::make_unique<ui::LauncherContext>(ui::LauncherContext{
        store, dir / "vantorel", {}, [this](const QString& a) { opened.push_back(a); }, {}, {}, startFirstRun});
    context->firstRunFallback = firstRunFallback;
    backdrop = std::make_unique<ui::TMainForm>(*context);
    foreground_ = new ui::TMainForm(*context, backdrop.get());
}

void WindowTest::showWindow() {
    backdrop->show();
    auto* start = dynamic_cast<controls::TImgBtn*>(foreground_->control("StartBtn"));
    EXPECT_TRUE(waitUntil([&] { return !start->UpPict().isEmpty(); })) << "Start's strips never came";
}

void WindowTest::close() {
    // Deletes the foreground form too, as the backdrop owns it; the raw pointer is only cleared.
    backdrop.reset();
    foreground_ = nullptr;
}

} // namespace vantorel::test
