#pragma once
// A progress bar drawn from skin images, without a window of its own: an opaque
// background, an opaque bar image revealed (never stretched) in proportion to the
// progress, an optional peak centred on the leading edge of the filled part (moved inwards
// near the ends, so it is never cut by the track's edge), and an
// optional decoration over everything. Every frame is composed in an off-screen buffer of
// 24-bit colour and copied to the screen in one step. Each setter redraws at once. On a
// screen of device pixel ratio 1.5 or more, the control composes its doubled images (the
// same drawn at twice the pixels) when it has them, the filled part measured in their
// pixels; everything else, its size and offsets included, stays in the control's units.
#include <QImage>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>

namespace vantorel::controls {

enum TProgressDirection : std::uint8_t {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class TALProgressBar : public QWidget {
public:
    explicit TALProgressBar(QWidget* parent = nullptr);

    // The background also gives the control its size. Background and bar lose their alpha
    // (colours stay as stored); peak and decoration are blended by theirs.
    const QImage& Background() const { return background_; }
    void SetBackground(const QImage& image);
    const QImage& Bar() const { return bar_; }
    void SetBar(const QImage& image);
    const QImage& Peak() const { return peak_; }
    void SetPeak(const QImage& image);
    const QImage& Decoration() const { return decoration_; }
    void SetDecoration(const QImage& image);

    // The four images drawn at twice the pixels; any may be null (no doubled frame is
    // composed without a doubled background of twice the control's size).
    struct DoubledImages {
        QImage background, bar, peak, decoration;
    };
    void SetDoubled(const DoubledImages& images);

    std::int32_t PeakOffsetX() const { return peakX_; }
    void SetPeakX(std::int32_t value);
    std::int32_t PeakOffsetY() const { return peakY_; }
    void SetPeakY(std::int32_t value);
    std::int32_t DecorationOffsetX() const { return decorX_; }
    void SetDecorX(std::int32_t value);
    std::int32_t DecorationOffsetY() const { return decorY_; }
    void SetDecorY(std::int32_t value);

    // Stored as given: Position is not clamped and Min may exceed Max. Any thread may read
    // them; only the window thread sets them.
    std::int64_t Position() const { return position_.load(std::memory_order_relaxed); }
    void SetPosition(std::int64_t value);
    std::int64_t Min() const { return min_.load(std::memory_order_relaxed); }
    void SetMin(std::int64_t value);
    std::int64_t Max() const { return max_.load(std::memory_order_relaxed); }
    void SetMax(std::int64_t value);

    TProgressDirection Direction() const { return direction_; }
    void SetProgressDirection(TProgressDirection value);

    // Composes the frame now and, when the control is visible, has it shown at the next
    // paint of the window.
    void Paint();

    // The last composed frame, and its doubled form (null unless composed).
    const QImage& buffer() const { return buffer_; }
    const QImage& bufferDoubled() const { return bufferDoubled_; }

    // The filled length along a bar of `length` pixels: (position - min) * length /
    // (max - min) truncated, at most `length`; 0 when position <= min or max <= min. Exact
    // for every 64-bit value.
    static std::int32_t filledLength(std::int64_t position, std::int64_t min, std::int64_t max, std::int32_t length);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layers {
        const QImage& background;
        const QImage& bar;
        const QImage& peak;
        const QImage& decoration;
    };
    void compose();
    bool composesDoubled() const;
    // A new position, minimum or maximum: composes only when the frame would change.
    void valueChanged();
    // What the bar's values decide of the frame: the filled lengths at both densities and
    // whether the fill and the peak show.
    std::array<std::int64_t, 3> valueKey() const;
    // One frame of `scale` times the control's pixels.
    void composeInto(QImage& buffer, const Layers& layers, int scale) const;
    void drawPeak(QImage& buffer, const QImage& peak, std::int32_t leadingEdge, int scale) const;

    QImage bar_;
    QImage background_;
    QImage peak_;
    QImage decoration_;
    QImage buffer_;
    DoubledImages doubled_;
    QImage bufferDoubled_;
    std::array<std::int64_t, 3> composedKey_{-1, -1, -1};
    std::int32_t peakX_ = 0;
    std::int32_t peakY_ = 0;
    std::int32_t decorX_ = 0;
    std::int32_t decorY_ = 0;
    std::atomic<std::int64_t> position_{0};
    std::atomic<std::int64_t> min_{0};
    std::atomic<std::int64_t> max_{100};
    TProgressDirection direction_ = pdLeftToRight;
};

} // namespace vantorel::controls
