// Repaints per second of the skinned progress bar and frame swaps per second of the image
// button, with the heap allocations each one makes, against peers that do the same work
// the obvious way: composing the bar with QPainter into a fresh image, and decoding the
// button's frame from its PNG on every tick.
#include "bench/controls/AllocationCounter.h"
#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantorel;
using namespace vantorel::controls;

namespace {

// Noise that is the same for the same seed, so runs compare like with like. With opaque false the
// alpha byte is noise too, which gives the compositing real blending to do.
QImage pattern(int w, int h, std::uint32_t seed, bool opaque) {
    QImage image(w, h, QImage::Format_ARGB32);
    // The xorshift below stays at zero once it is there, so the state must start non-zero; seed 0
    // gives 1.
    std::uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            image.setPixel(x, y, opaque ? (s | 0xFF000000u) : s);
        }
    return image;
}

struct Result {
    double perSecond;
    double allocationsPerCall;
};

// Runs `step` for about `seconds`, after a short warm-up.
Result measure(const std::function<void(int)>& step, double seconds = 1.0) {
    // The warm-up comes before both the clock and the counter are read, so first-call allocations
    // and cold caches stay out of the result.
    for (int i = 0; i < 200; ++i)
        step(i);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = bench::allocations();
    long calls = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        // The clock is read once per 500 calls to keep its cost out of the figure. The run may
        // therefore overshoot `seconds`, and the rates divide by the time really elapsed.
        for (int i = 0; i < 500; ++i)
            step(static_cast<int>(calls++));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The counter covers the whole process, so allocations of other threads in this span count as
    // well.
    const std::uint64_t allocated = bench::allocations() - before;
    return {static_cast<double>(calls) / elapsed, static_cast<double>(allocated) / static_cast<double>(calls)};
}

void print(const char* name, const Result& r, const Result* peer = nullptr) {
    std::printf("  %-52s %12.0f /s  %6.2f allocations each", name, r.perSecond, r.allocationsPerCall);
    if (peer)
        std::printf("  (%.1fx the peer)", r.perSecond / peer->perSecond);
    std::printf("\n");
}

void benchProgressBar() {
    const int w = 495, h = 23;
    const QImage background = pattern(w, h, 1, false);
    const QImage bar = pattern(w, h, 2, false);
    const QImage peak = pattern(11, 10, 3, false);
    const QImage decoration = pattern(w, h, 4, false);

    QWidget window;
    window.resize(w, h);
    TALProgressBar control(&window);
    control.SetBackground(background);
    control.SetBar(bar);
    control.SetPeak(peak);
    control.SetDecoration(decoration);
    control.SetMax(1000);

    std::printf("progress bar %dx%d, peak 11x10, decoration %dx%d:\n", w, h, w, h);
    // The peer: the same layers drawn with QPainter into a new 24-bit image each time.
    const Result peer = measure([&](int i) {
        // Filled width in pixels: i = 500 gives 500 * 495 / 1000 = 247, and the largest position,
        // 999, gives 494.
        const int m = (i % 1000) * w / 1000;
        QImage frame(w, h, QImage::Format_RGB32);
        QPainter p(&frame);
        // A new QImage holds uninitialised pixels. Source mode overwrites them, where blending
        // would mix them into the result.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, background);
        p.drawImage(QRect(0, 0, m, h), bar, QRect(0, 0, m, h));
        // The peak and the decoration have alpha and must blend over the bar.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QRect(m - 5, 6, 10, 10), peak);
        p.drawImage(0, 0, decoration);
    });
    print("peer: QPainter into a fresh image", peer);
    // The window has not been shown yet, so no painting to the screen is timed. Successive calls
    // pass different positions.
    const Result composed = measure([&](int i) { control.SetPosition(i % 1000); });
    print("SetPosition, hidden (composition only)", composed, &peer);
    window.show();
    // Lets the show and first paint events be handled before the timing starts.
    QApplication::processEvents();
    const Result shown = measure([&](int i) { control.SetPosition(i % 1000); });
    print("SetPosition, shown (composition + copy to screen)", shown, &peer);
}

void benchButton() {
    const int w = 201, h = 40, n = 60;
    QImage strip(w, h * n, QImage::Format_ARGB32);
    // Clears the uninitialised pixels first, because the painter below blends over what is there.
    strip.fill(0);
    {
        // The block ends the painter before the strip is handed on.
        QPainter p(&strip);
        p.drawImage(0, 0, pattern(w, h, 5, false));
    }
    // Encoding happens here, ahead of the measurement, so the peer is charged for decoding alone.
    std::vector<QByteArray> framePngs;
    for (int k = 0; k < n; ++k) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        pattern(w, h, 10 + static_cast<std::uint32_t>(k), false).save(&buffer, "PNG");
        framePngs.push_back(bytes);
    }

    QWidget window;
    window.resize(w, h);
    TImgBtn button(&window);
    button.resize(w, h);
    button.SetInterval(0);
    button.SetFramesCount(n);
    button.UpPict().setPng(strip);
    button.OnTimer();

    std::printf("image button %dx%d, %d frames:\n", w, h, n);
    QImage target;
    const Result peer = measure([&](int i) { target.loadFromData(framePngs[static_cast<std::size_t>(i % n)], "PNG"); });
    print("peer: decode the frame's PNG on every tick", peer);
    // The step ignores its index, as the button keeps its own place in the animation.
    const Result swapped = measure([&](int) { button.OnTimer(); });
    print("OnTimer, hidden (frame swap only)", swapped, &peer);
    window.show();
    QApplication::processEvents();
    const Result shown = measure([&](int) {
        button.OnTimer();
        // repaint() paints at once. update() would only queue an event, and measure() runs no
        // event loop to deliver it.
        button.repaint();
    });
    print("OnTimer + repaint, shown", shown, &peer);
}

} // namespace

int main(int argc, char** argv) {
    // Needs no display by default, while a platform set by the caller wins. It must come before
    // QApplication, which chooses its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchProgressBar();
    benchButton();
    return 0;
}
