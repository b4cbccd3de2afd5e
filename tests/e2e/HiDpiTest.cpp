// The window on a screen of twice (and one and a half times) the density: the real program on
// a virtual X display with QT_SCALE_FACTOR set, updating from `kitforge serve`. The art is
// the doubled art of the generator, not the pictures enlarged. The screenshots are kept in
// shots/ of this build folder for a person to look at.
#include "controls/TPngPack.h"
#include "platform/ResourceStore.h"
#include "resources/WindowResources.h"
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The skin of image pack `id` (1: as the layout measures it, 2: drawn at twice the pixels).
QImage skin(std::uint32_t id) {
    const platform::ResourceStore store(resources::windowResources(), {});
    controls::TPngPack pack(store, id);
    QImage image;
    pack.GetImage(-1, image);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The share of pixels whose colour differs by more than `tolerance` in some channel.
double differingShare(const QImage& a, const QImage& b, int tolerance) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > tolerance)
                ++differing;
        }
    return static_cast<double>(differing) / (a.width() * a.height());
}

QRect scaled(const QRect& r, double scale) {
    return {static_cast<int>(r.x() * scale), static_cast<int>(r.y() * scale), static_cast<int>(r.width() * scale),
            static_cast<int>(r.height() * scale)};
}

class WindowAtDensity : public ::testing::TestWithParam<double> {};

TEST_P(WindowAtDensity, ShowsTheArtDrawnForItNotThePicturesEnlarged) {
    const double scale = GetParam();
    TempDir dir{"vantorel-hidpi"};
    VirtualDisplay display(dir.path(), {1800, 1400});
    if (!display.started())
        GTEST_SKIP() << "Xvfb cannot start here";
    writeSampleGame(dir / "game", {{1000, 20000}, 3});
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    ServedRelease release(dir / "game", dir / "release");
    LauncherRun run(dir.path(), Program::Shipped, release.baseUrl(), "game.sh");
    ASSERT_TRUE(run.start(display, {{"QT_SCALE_FACTOR", std::to_string(scale)}})) << run.log();
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return fs::exists(run.folder() / "data.dat"); }, 60s)) << run.log();
    std::this_thread::sleep_for(700ms); // the closing steps, then a frame

    const QRect window = display.geometry(run.window());
    EXPECT_EQ(window.size(), QSize(800, 600) * scale);
    const QImage shot = display.screenshot().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    fs::create_directories(SHOTS_DIR);
    const std::string name = "launcher-at-" + std::to_string(static_cast<int>(scale * 10)) + ".png";
    shot.copy(window).save(QString::fromStdString((fs::path(SHOTS_DIR) / name).string()));

    // The title "VANTOREL" with its thin outline, in the window's units, as the screen shows it.
    const QRect title(280, 120, 320, 70);
    const QImage shown = shot.copy(scaled(title, scale).translated(window.topLeft()));
    const QImage once = skin(1).copy(title);
    const QImage enlarged = once.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_GT(differingShare(shown, enlarged, 8), 0.03) << "the screen shows the 1x title enlarged";
    if (scale == 2) {
        // Exactly the doubled skin (the title lies on opaque skin).
        const QImage twice = skin(2).copy(scaled(title, 2));
        EXPECT_LT(differingShare(shown, twice, 3), 0.01);
    }
    EXPECT_TRUE(run.process().running());
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowAtDensity, ::testing::Values(2.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& p) {
                             return p.param == 2 ? std::string("Twice") : std::string("OneAndAHalf");
                         });

} // namespace
