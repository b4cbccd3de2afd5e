#pragma once
// A skinned push button. It shows one of four pictures (up, hovered, pressed, disabled),
// and any of them may be a vertical strip of frames that the button cuts once into ready
// frames and then plays on its timer. A strip is FramesCount blocks of the control's
// size: block 0 is frame 0 as shown, with its alpha; block k holds frame k's colours XOR
// frame k-1's, and every frame keeps the alpha of block 0. A strip's doubled form (see
// TPicture) is cut the same way, into the frames' doubled forms.
#include "controls/TImage.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel::controls {

class TImgBtn : public TImage {
    Q_OBJECT
public:
    enum class State : std::uint8_t { Disabled = 0, Pressed = 1, Hovered = 2, Up = 3 };

    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    // The four pictures. Changing one, here or through its setter, cuts it into frames.
    TPicture& UpPict() { return upPict_; }
    TPicture& OverPict() { return overPict_; }
    TPicture& DownPict() { return downPict_; }
    TPicture& DisPict() { return disPict_; }
    void SetUpPict(const TPicture& picture) { upPict_.Assign(picture); }
    void SetOverPict(const TPicture& picture) { overPict_.Assign(picture); }
    void SetDownPict(const TPicture& picture) { downPict_.Assign(picture); }
    void SetDisPict(const TPicture& picture) { disPict_.Assign(picture); }

    std::uint32_t FramesCount() const { return framesCount_; }
    // Restarts at frame 0. 0 is stored as 1; any other value has the next look shown (the
    // next tick, say) cut all four pictures again.
    void SetFramesCount(std::uint32_t value);

    std::uint32_t Interval() const { return interval_; }
    // The timer's period in milliseconds; 0 stops the timer until another value is set.
    void SetInterval(std::uint32_t value);

    // Whether the player can use the button: false while it, or any widget it lies on, is
    // disabled.
    bool Enabled() const { return enabled_; }
    // Shows the up or disabled look at once: the current frame of a strip, else the whole
    // picture. Disabling also ends a press in progress. QWidget::setEnabled, and enabling or
    // disabling a parent, come here as well.
    virtual void SetEnabled(bool value);

    // A click as the mouse makes it, when the button is enabled (keyboard, screen readers).
    void Click();

    State state() const { return state_; }
    // Whether the focus ring shows.
    bool focusRingShown() const { return hasFocus() && keyboardFocus_ && enabled_; }
    // Whether a press shows the picture darkened and shifted, the pressed picture being
    // the same as the up picture.
    bool sunkenWhenPressed() const { return downLooksUp_; }
    bool pressed() const { return pressed_; }
    // The frames cut from the picture of `state`: none, or exactly FramesCount.
    std::size_t framesCut(State state) const { return frames(state).size(); }

    // Change notification of the four pictures: cuts the sender into its frames. Throws
    // platform::Exception("Invalid picture!") for any other picture.
    void OnChange(TPicture& sender);
    // One animation step: show the current frame of the current state (cutting the pictures
    // first if they are not yet), advance the frame.
    void OnTimer();
    // Shows the current state's look again at once, after its pictures changed.
    void ShowLook();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void MouseDown(Qt::MouseButton button, int x, int y) override;
    void MouseUp(Qt::MouseButton button, int x, int y) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    using FrameList = std::vector<std::unique_ptr<TPicture>>;

    void preprocess(const TPicture& picture, FrameList& list);
    // Leaves the list empty for a strip whose channels are wider than 8 bits.
    void cutStrip(const TPicture& strip, FrameList& list) const;
    void reportMismatch(const TPicture& picture) const;
    // Cuts all four pictures unless they are cut for the current FramesCount.
    void cutAllIfNeeded();
    // The look of SetEnabled: the whole up or disabled picture.
    void ApplyEnabled(bool value);
    // Shows the state's current frame, or its whole picture when it has no frames.
    void ShowState(State state);
    TPicture& picture(State state);
    const FrameList& frames(State state) const;

    TPicture overPict_;
    TPicture downPict_;
    TPicture upPict_;
    TPicture disPict_;
    // The focus ring for pictures of this size: gold inside the opaque edge.
    const QImage& focusRing();

    bool pressed_ = false;
    bool keyPressed_ = false;
    bool keyboardFocus_ = false; // the focus came from the keyboard: ring shown, keys taken
    bool downLooksUp_ = false;
    QImage ring_;
    bool enabled_ = true;
    bool framesReady_ = false;
    QTimer timer_;
    std::uint32_t framesCount_ = 1;
    std::uint32_t current_ = 0;
    std::uint32_t interval_ = 1000;
    FrameList overFrames_;
    FrameList downFrames_;
    FrameList upFrames_;
    FrameList disFrames_;
    State state_ = State::Up;
};

} // namespace vantorel::controls
