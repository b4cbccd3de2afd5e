#include "controls/TImgBtn.h"

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace vantorel::controls {

TImgBtn::TImgBtn(QWidget* parent) : TImage(parent) {
    for (TPicture* p : {&overPict_, &downPict_, &upPict_, &disPict_})
        p->setOnChange([this](TPicture& sender) { OnChange(sender); });
    connect(this, &TImage::mouseEntered, this, &TImgBtn::OnMouseEnter);
    connect(this, &TImage::mouseLeft, this, &TImgBtn::OnMouseLeave);
    connect(&timer_, &QTimer::timeout, this, &TImgBtn::OnTimer);
    timer_.start(static_cast<int>(interval_));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Made on a disabled parent, the button starts disabled like the widget.
    if (!isEnabled())
        ApplyEnabled(false);
}

TImgBtn::~TImgBtn() { timer_.stop(); }

void TImgBtn::SetFramesCount(std::uint32_t value) {
    current_ = 0;
    if (value == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = value;
    framesReady_ = false;
}

void TImgBtn::SetInterval(std::uint32_t value) {
    interval_ = value;
    if (value == 0) {
        timer_.stop();
        return;
    }
    timer_.start(static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)));
}

void TImgBtn::SetEnabled(bool value) {
    // Pass the value on first: enter and leave notifications that the change may raise
    // must not decide the look that follows. The change notification applies the look
    // when the state changes; it is applied again here, since SetEnabled always shows the
    // whole picture.
    QWidget::setEnabled(value);
    ApplyEnabled(isEnabled());
}

void TImgBtn::changeEvent(QEvent* event) {
    // Every way of enabling or disabling the widget ends here, so the look and the enabled
    // flag can never disagree with what the widget accepts.
    if (event->type() == QEvent::EnabledChange)
        ApplyEnabled(isEnabled());
    TImage::changeEvent(event);
}

void TImgBtn::ApplyEnabled(bool value) {
    enabled_ = value;
    // A disabled widget gets no button release, so a press in progress ends here; else
    // the button would ignore entering and leaving until some later release.
    if (!value)
        pressed_ = false;
    if (!value)
        keyPressed_ = false;
    if (value)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // A strip is never shown whole: with AutoSize the control would take the strip's size,
    // and every cut until the next frame would be measured against that size.
    ShowState(value ? State::Up : State::Disabled);
    update();
}

void TImgBtn::OnChange(TPicture& sender) {
    if (&sender == &upPict_ || &sender == &downPict_)
        downLooksUp_ = !upPict_.isEmpty() && upPict_.image() == downPict_.image();
    if (&sender == &overPict_)
        preprocess(sender, overFrames_);
    else if (&sender == &downPict_)
        preprocess(sender, downFrames_);
    else if (&sender == &upPict_)
        preprocess(sender, upFrames_);
    else if (&sender == &disPict_)
        preprocess(sender, disFrames_);
    else
        throw platform::Exception("Invalid picture!");
}

void TImgBtn::OnTimer() {
    ShowState(state_);
    current_ = (current_ + 1) % framesCount_;
}

void TImgBtn::ShowLook() { ShowState(state_); }

void TImgBtn::cutAllIfNeeded() {
    if (framesReady_)
        return;
    framesReady_ = true;
    preprocess(overPict_, overFrames_);
    preprocess(downPict_, downFrames_);
    preprocess(upPict_, upFrames_);
    preprocess(disPict_, disFrames_);
}

void TImgBtn::OnMouseEnter() {
    if (enabled_ && !pressed_)
        ShowState(State::Hovered);
}

void TImgBtn::OnMouseLeave() {
    if (enabled_ && !pressed_)
        ShowState(State::Up);
}

void TImgBtn::MouseDown(Qt::MouseButton button, int x, int y) {
    if (button == Qt::LeftButton && enabled_) {
        ShowState(State::Pressed);
        pressed_ = true;
    }
    TImage::MouseDown(button, x, y);
}

void TImgBtn::MouseUp(Qt::MouseButton button, int x, int y) {
    if (button == Qt::LeftButton && enabled_)
        ShowState(State::Up);
    pressed_ = false;
    TImage::MouseUp(button, x, y);
}

void TImgBtn::Click() {
    if (enabled_)
        emit clicked();
}

bool TImgBtn::event(QEvent* event) {
    // Focus given by activating the window is not shown; the first Tab shows it here
    // rather than moving on.
    if (event->type() == QEvent::KeyPress && hasFocus() && !keyboardFocus_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            keyboardFocus_ = true;
            update();
            return true;
        }
    }
    return TImage::event(event);
}

void TImgBtn::keyPressEvent(QKeyEvent* event) {
    const bool plain = keyboardFocus_ && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enabled_ && plain && event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat() && !pressed_) {
            keyPressed_ = true;
            ShowState(State::Pressed);
        }
        return;
    }
    if (enabled_ && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (!event->isAutoRepeat())
            Click();
        return;
    }
    TImage::keyPressEvent(event);
}

void TImgBtn::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && keyPressed_) {
        keyPressed_ = false;
        if (enabled_) {
            ShowState(underMouse() ? State::Hovered : State::Up);
            Click();
        }
        return;
    }
    TImage::keyReleaseEvent(event);
}

void TImgBtn::focusInEvent(QFocusEvent* event) {
    TImage::focusInEvent(event);
    // A window coming back keeps the ring as it was; the mouse and pop-ups give no ring.
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
        break;
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
        keyboardFocus_ = false;
        break;
    default:
        keyboardFocus_ = true;
    }
    update();
}

void TImgBtn::focusOutEvent(QFocusEvent* event) {
    TImage::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    if (keyPressed_) {
        keyPressed_ = false;
        if (enabled_)
            ShowState(State::Up);
    }
    update();
}

void TImgBtn::paintEvent(QPaintEvent* event) {
    const QImage& shown = Picture().image();
    const bool sunken = state_ == State::Pressed && downLooksUp_;
    const bool ring = focusRingShown();
    if (shown.isNull() || (!sunken && !ring)) {
        TImage::paintEvent(event);
        return;
    }
    // Composed apart from the window, so darkening touches only the picture's own pixels.
    QImage look(shown.size(), QImage::Format_ARGB32_Premultiplied);
    look.fill(Qt::transparent);
    {
        QPainter p(&look);
        p.drawImage(0, sunken ? 1 : 0, shown);
        if (sunken) {
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(look.rect(), QColor(0, 0, 0, 72));
        }
        if (ring) {
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.drawImage(0, 0, focusRing());
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, look);
}

const QImage& TImgBtn::focusRing() {
    // The button's outline is the alpha of its up picture (every frame of a strip shares
    // block 0's alpha), so the ring is cut once per size.
    const QImage& shown = Picture().image();
    if (ring_.size() == shown.size())
        return ring_;
    const QImage alpha = shown.convertToFormat(QImage::Format_ARGB32);
    const int w = alpha.width();
    const int h = alpha.height();
    const auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h &&
               qAlpha(reinterpret_cast<const QRgb*>(alpha.constScanLine(y))[x]) >= 128;
    };
    // By the distance to the nearest see-through pixel: a pale gold line on the edge, a
    // softer one inside it and a thin dark line that parts it from gold plates.
    constexpr int kReach = 4;
    constexpr QRgb kLine[kReach + 1] = {0, qRgba(255, 240, 184, 255), qRgba(255, 226, 150, 235), qRgba(34, 20, 6, 170),
                                        qRgba(34, 20, 6, 70)};
    ring_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    ring_.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(ring_.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (!opaque(x, y))
                continue;
            int nearest = kReach + 1;
            for (int dy = -kReach; dy <= kReach; ++dy)
                for (int dx = -kReach; dx <= kReach; ++dx) {
                    const int d = std::max(std::abs(dx), std::abs(dy));
                    if (d < nearest && d > 0 && !opaque(x + dx, y + dy))
                        nearest = d;
                }
            if (nearest > kReach)
                continue;
            out[x] = qPremultiply(kLine[nearest]);
        }
    }
    return ring_;
}

void TImgBtn::ShowState(State state) {
    // The frames are cut before any look is shown, while the control has its own size.
    cutAllIfNeeded();
    state_ = state;
    const FrameList& list = frames(state);
    if (current_ < list.size())
        Picture().Assign(*list[current_]);
    else
        Picture().Assign(picture(state));
}

TPicture& TImgBtn::picture(State state) {
    switch (state) {
    case State::Disabled:
        return disPict_;
    case State::Pressed:
        return downPict_;
    case State::Hovered:
        return overPict_;
    case State::Up:
        break;
    }
    return upPict_;
}

const TImgBtn::FrameList& TImgBtn::frames(State state) const {
    switch (state) {
    case State::Disabled:
        return disFrames_;
    case State::Pressed:
        return downFrames_;
    case State::Hovered:
        return overFrames_;
    case State::Up:
        break;
    }
    return upFrames_;
}

void TImgBtn::preprocess(const TPicture& picture, FrameList& list) {
    list.clear();
    if (picture.isEmpty())
        return;
    const int w = width();
    const int h = height();
    if (picture.Width() == w && picture.Height() == h)
        return;
    if (!picture.isPng())
        return;
    // The strip's height is compared in 64 bits: a product that wrapped could pass a short
    // strip off as a long one.
    if (picture.Width() == w &&
        static_cast<std::uint64_t>(picture.Height()) == std::uint64_t{framesCount_} * static_cast<std::uint64_t>(h)) {
        cutStrip(picture, list);
        return;
    }
    reportMismatch(picture);
}

namespace {

// Pictures are held as straight 32-bit words (see TPicture) unless their channels are wider
// than 8 bits; the differences are defined on 8-bit colours, so those are not cut.
bool cuttable(const QImage& strip) {
    return strip.format() == QImage::Format_ARGB32 || strip.format() == QImage::Format_RGB32;
}

// Frame k of a strip of frames of `w` x `h` pixels, from frame k-1 (unused for frame 0).
QImage nextFrame(const QImage& strip, const QImage& previous, std::uint32_t k, int w, int h) {
    if (k == 0)
        return strip.copy(0, 0, w, h);
    QImage frame = previous.copy();
    const std::size_t firstRow = std::size_t{k} * static_cast<std::size_t>(h);
    for (int r = 0; r < h; ++r) {
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(r));
        const auto* diff = reinterpret_cast<const QRgb*>(strip.constScanLine(static_cast<int>(firstRow) + r));
        for (int c = 0; c < w; ++c)
            out[c] ^= diff[c] & 0x00FFFFFFu;
    }
    return frame;
}

} // namespace

void TImgBtn::cutStrip(const TPicture& strip, FrameList& list) const {
    if (!cuttable(strip.image()))
        return;
    const int w = width();
    const int h = height();
    // The doubled strip (twice the width, twice every frame's height), when it can be cut too.
    const QImage& doubled = strip.doubled();
    const bool twice = !doubled.isNull() && cuttable(doubled);
    list.reserve(framesCount_);
    QImage frame, frameTwice;
    for (std::uint32_t k = 0; k < framesCount_; ++k) {
        frame = nextFrame(strip.image(), frame, k, w, h);
        if (twice)
            frameTwice = nextFrame(doubled, frameTwice, k, 2 * w, 2 * h);
        auto picture = std::make_unique<TPicture>();
        picture->setPng(frame, frameTwice);
        list.push_back(std::move(picture));
    }
}

void TImgBtn::reportMismatch(const TPicture& picture) const {
    const std::u16string text = u"Wymiarowości się nie zgadzają w \"" + objectName().toStdU16String() + u"\".";
    const std::string caption = std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + "; " +
                                std::to_string(width()) + "x" +
                                std::to_string(std::uint64_t{framesCount_} * static_cast<std::uint64_t>(height()));
    platform::MessageBox(text, platform::utf8ToUtf16(caption), platform::MB_OK);
}

} // namespace vantorel::controls
