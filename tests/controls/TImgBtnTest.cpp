/*
 * Drives an image button through direct handler calls, synthetic events and simulated input, then
 * checks its picture, state, clicks and reported messages. Picture strips are encoded here as XOR
 * differences, handed to the button and compared with the source frames after it has decoded them.
 * Most tests call OnTimer themselves, so each tick shows a known frame. Message boxes go to a
 * recorder, which lets a test count reports and read their text. Tests that lend the fixture's
 * button to a local parent take it back before that parent is destroyed.
 */
#include "controls/TImgBtn.h"

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "tests/controls/TestImages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vantorel;
using namespace vantorel::controls;
using State = TImgBtn::State;
using test::decodePng;
using test::noise;
using test::png;
using test::samePixels;
using test::solid;

namespace {

// One colour for each of the four pictures, so a single pixel tells which of them is on show.
constexpr QRgb kUp = 0xFFFF0000;
constexpr QRgb kOver = 0xFF00FF00;
constexpr QRgb kDown = 0xFF0000FF;
constexpr QRgb kDis = 0xFF808080;

// A strip of `frames` as the button expects it: frame 0 whole with its alpha, then each
// frame's colours XOR the previous frame's. Difference blocks get alpha `junkAlpha`, which
// the button must ignore.
QImage strip(const std::vector<QImage>& frames, std::uint8_t junkAlpha) {
    // The list must not be empty and its images must share one size, since the first one sets the
    // block size for all.
    const int w = frames[0].width();
    const int h = frames[0].height();
    QImage out(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    for (std::size_t k = 0; k < frames.size(); ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QRgb p = frames[k].pixel(x, y);
                // Decoding undoes this by XOR with the frame before. Red 0x50 followed by 0x30 is
                // stored as 0x60, and 0x50 ^ 0x60 gives 0x30 again. An error in one frame would
                // therefore carry on into all later ones.
                if (k > 0)
                    p = ((p ^ frames[k - 1].pixel(x, y)) & 0x00FFFFFFu) | (QRgb{junkAlpha} << 24);
                out.setPixel(x, static_cast<int>(k) * h + y, p);
            }
    return out;
}

// Frames sharing frame 0's alpha, each with colours of its own.
std::vector<QImage> framesOf(int count, int w, int h, bool identical) {
    std::vector<QImage> frames;
    const QImage first = noise(w, h, 100);
    for (int k = 0; k < count; ++k) {
        // For k = 0 the seed is that of `first`, so frame 0 keeps its own colours. Identical
        // frames make every difference block zero, the case in which each decoded frame must
        // repeat the one before.
        QImage f = identical ? first.copy() : noise(w, h, 100 + static_cast<std::uint32_t>(k));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.setPixel(x, y, (f.pixel(x, y) & 0x00FFFFFFu) | (first.pixel(x, y) & 0xFF000000u));
        frames.push_back(f);
    }
    return frames;
}

class TImgBtnTest : public testing::Test {
protected:
    TImgBtnTest() : messages(recorder) {
        // The name is part of the text of a size report, which one test compares in full.
        button.setObjectName("StartBtn");
        // Strips are cut at the control's size, so this has to be set before any strip is
        // assigned.
        button.resize(201, 40);
    }

    // Sets the four pictures to solid colours of the button's size.
    void plainPictures() {
        // Each picture has exactly the button's size, so with the default count of one frame
        // nothing is cut and nothing is reported.
        button.UpPict().setPng(solid(201, 40, kUp));
        button.OverPict().setPng(solid(201, 40, kOver));
        button.DownPict().setPng(solid(201, 40, kDown));
        button.DisPict().setPng(solid(201, 40, kDis));
    }
    // Reads the picture the button holds, not the painted widget, so effects added while painting
    // do not show up here.
    QRgb shownColour() const { return button.Picture().image().pixel(0, 0); }

    void send(QEvent::Type type, Qt::MouseButton which, QPointF at = {5, 5}) {
        // As in Qt's own events, a press lists its button among those held, while a release no
        // longer does.
        QMouseEvent event(type, at, button.mapToGlobal(at), which,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(which) : Qt::NoButton, Qt::NoModifier);
        // sendEvent returns only after the handler has run, so a test can check the result on its
        // next line.
        QCoreApplication::sendEvent(&button, &event);
    }
    void enter() {
        QEnterEvent event({5, 5}, {5, 5}, {5, 5});
        QCoreApplication::sendEvent(&button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
    }

    // The order of these members matters. The scoped service needs the recorder to exist, and the
    // button, declared last, is destroyed first, while its messages still go to the recorder.
    platform::RecordingMessageService recorder;
    platform::ScopedMessageService messages;
    TImgBtn button;
};

} // namespace

TEST_F(TImgBtnTest, NewButton) {
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.Interval(), 1000u);
    EXPECT_TRUE(button.Enabled());
    EXPECT_FALSE(button.pressed());
    EXPECT_EQ(button.state(), State::Up);
    EXPECT_TRUE(button.UpPict().isEmpty() && button.OverPict().isEmpty() && button.DownPict().isEmpty() &&
                button.DisPict().isEmpty());
}

TEST_F(TImgBtnTest, FramesCountZeroIsOne) {
    button.SetFramesCount(60);
    EXPECT_EQ(button.FramesCount(), 60u);
    // A strip needs at least one frame, so zero is stored as one and the getter reports one.
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    button.SetInterval(30);
    EXPECT_EQ(button.Interval(), 30u);
}

TEST_F(TImgBtnTest, StripDecodesFrameByFrame) {
    struct Case {
        const char* name;
        bool identical;
        std::uint8_t junkAlpha;
    };
    // Alpha 0, 0x5A and 255 in the difference blocks must all lead to the same frames. The last
    // case checks that an empty difference repeats the frame and does not blank it.
    for (const Case& c : {Case{"60 different frames", false, 0}, Case{"60 different frames", false, 0x5A},
                          Case{"all-zero differences", true, 255}}) {
        const auto frames = framesOf(60, 201, 40, c.identical);
        // The count goes first because assigning the picture cuts it with the count then in force.
        // At a count of one, 201 x 2400 would not match 201 x 40 and would be reported.
        button.SetFramesCount(60);
        // Through a PNG file: the decoder must keep the colours under zero alpha.
        button.UpPict().setPng(decodePng(png(strip(frames, c.junkAlpha))));
        // Checked before any tick: the strip is cut when it is assigned, not when it is first
        // played.
        ASSERT_EQ(button.framesCut(State::Up), 60u) << c.name;
        // The second round shows that the index wraps from frame 59 to 0, and that decoding has
        // not altered the stored frames.
        for (int round = 0; round < 2; ++round)
            for (int k = 0; k < 60; ++k) {
                button.OnTimer();
                std::string where;
                ASSERT_TRUE(samePixels(button.Picture().image(), frames[static_cast<std::size_t>(k)], &where))
                    << c.name << ", frame " << k << ": " << where;
            }
        EXPECT_TRUE(recorder.entries().empty());
    }
}

TEST_F(TImgBtnTest, StripOfTheWrongHeightIsReportedAndShownWhole) {
    button.SetFramesCount(60);
    // Sixty frames of 40 rows need 2400 rows, and this image has 2000.
    const QImage wrong = noise(201, 2000, 5);
    button.UpPict().setPng(wrong);
    const auto entries = recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, u"Wymiarowości się nie zgadzają w \"StartBtn\".");
    // The caption gives the size found first and the size needed second.
    EXPECT_EQ(entries[0].caption, u"201x2000; 201x2400");
    EXPECT_EQ(entries[0].flags, platform::MB_OK);
    EXPECT_EQ(button.framesCut(State::Up), 0u);

    // The first tick cuts all four pictures again, and reports again; later ticks don't.
    button.OnTimer();
    button.OnTimer();
    EXPECT_EQ(recorder.entries().size(), 2u);
    EXPECT_TRUE(samePixels(button.Picture().image(), wrong));
}

TEST_F(TImgBtnTest, WhichPicturesAreCutOrReported) {
    struct Case {
        const char* name;
        std::uint32_t framesCount;
        QImage image;
        bool png;
        std::size_t frames;
        const char16_t* caption; // null: no report
    };
    // A bitmap is neither cut nor judged by size, even when it would fit a strip. A PNG is cut if
    // it measures the button's width by count * height, taken whole if it has the button's size,
    // and reported otherwise. At a count of one both sizes are 201 x 40, so 201 x 41 is reported.
    const std::vector<Case> cases = {
        {"a bitmap of any size", 60, noise(201, 2000, 1), false, 0, nullptr},
        {"a bitmap of strip size", 3, noise(201, 120, 1), false, 0, nullptr},
        {"a PNG of the button's size", 60, noise(201, 40, 1), true, 0, nullptr},
        {"a strip of 3", 3, noise(201, 120, 1), true, 3, nullptr},
        {"one frame, another size", 1, noise(201, 41, 1), true, 0, u"201x41; 201x40"},
        {"too narrow", 3, noise(200, 120, 1), true, 0, u"200x120; 201x120"},
        // 107374183 x 40 = 2^32 + 24: in 32 bits a 24-row picture would pass for the strip.
        {"a count whose product wraps in 32 bits", 107374183, noise(201, 24, 1), true, 0, u"201x24; 201x4294967320"},
    };
    for (const Case& c : cases) {
        recorder.clear();
        // The picture of the case before is still held here, and the recorder is already cleared.
        // The single entry expected below therefore also shows that changing the count reports
        // nothing by itself.
        button.SetFramesCount(c.framesCount);
        if (c.png)
            button.OverPict().setPng(c.image);
        else
            button.OverPict().setBitmap(c.image);
        EXPECT_EQ(button.framesCut(State::Hovered), c.frames) << c.name;
        const auto entries = recorder.entries();
        if (c.caption == nullptr) {
            EXPECT_TRUE(entries.empty()) << c.name;
        } else {
            ASSERT_EQ(entries.size(), 1u) << c.name;
            EXPECT_EQ(entries[0].caption, c.caption) << c.name;
        }
    }
}

TEST_F(TImgBtnTest, ForeignPictureIsInvalid) {
    TPicture foreign;
    EXPECT_THROW(
        {
            try {
                // The button knows its pictures by identity: only its own four are accepted, and
                // an unrelated one is refused whatever it contains.
                button.OnChange(foreign);
            } catch (const platform::Exception& e) {
                EXPECT_STREQ(e.what(), "Invalid picture!");
                // Thrown on so that EXPECT_THROW sees the type after the text has been checked.
                throw;
            }
        },
        platform::Exception);
    // setPng runs the change handler before it returns, so an exception from the button travels
    // through setPng to its caller.
    foreign.setOnChange([this](TPicture& sender) { button.OnChange(sender); });
    EXPECT_THROW(foreign.setPng(solid(2, 2, kUp)), platform::Exception);
}

TEST_F(TImgBtnTest, StateTable) {
    enum Step {
        Enter,
        Leave,
        PressLeft,
        ReleaseLeftInside,
        ReleaseLeftOutside,
        PressRight,
        ReleaseRight,
        Disable,
        Enable,
        Tick
    };
    struct Expect {
        Step step;
        QRgb shown;
        State state;
    };
    struct Case {
        const char* name;
        std::vector<Expect> steps;
        int clicks;
    };
    // While the left button is held, Pressed outranks hovering, so leaving and entering change
    // nothing. A release leads to Up even over the button, and Hovered returns only with the next
    // enter. Disabling drops the press: the release that follows gives no click, and enabling
    // shows Up.
    const std::vector<Case> cases = {
        {"press, drag off, release outside",
         {{Enter, kOver, State::Hovered},
          {PressLeft, kDown, State::Pressed},
          {Leave, kDown, State::Pressed},
          {Enter, kDown, State::Pressed},
          {Leave, kDown, State::Pressed},
          {Tick, kDown, State::Pressed},
          {ReleaseLeftOutside, kUp, State::Up},
          {Enter, kOver, State::Hovered}},
         0},
        {"press and release over the button",
         {{Enter, kOver, State::Hovered},
          {PressLeft, kDown, State::Pressed},
          {ReleaseLeftInside, kUp, State::Up},
          {Tick, kUp, State::Up},
          {Leave, kUp, State::Up},
          {Enter, kOver, State::Hovered}},
         1},
        {"other buttons change nothing",
         {{Enter, kOver, State::Hovered},
          {PressRight, kOver, State::Hovered},
          {ReleaseRight, kOver, State::Hovered},
          {Leave, kUp, State::Up}},
         0},
        {"disable while hovered, enable",
         {{Enter, kOver, State::Hovered},
          {Disable, kDis, State::Disabled},
          {Leave, kDis, State::Disabled},
          {Enter, kDis, State::Disabled},
          {Tick, kDis, State::Disabled},
          {Enable, kUp, State::Up},
          {Enter, kOver, State::Hovered}},
         0},
        {"disable while pressed",
         {{PressLeft, kDown, State::Pressed},
          {Disable, kDis, State::Disabled},
          {ReleaseLeftInside, kDis, State::Disabled},
          {Enable, kUp, State::Up},
          {Enter, kOver, State::Hovered}},
         0},
    };
    plainPictures();
    for (const Case& c : cases) {
        // Enabling comes first because a disabled button ignores the release on the next line, as
        // the last case in the table shows.
        button.SetEnabled(true);
        send(QEvent::MouseButtonRelease, Qt::LeftButton, {-50, -50}); // clears a pressed flag left over
        int clicks = 0;
        // Connected after the clean-up release, so only clicks caused by the case's own steps are
        // counted.
        const auto connection = QObject::connect(&button, &TImage::clicked, [&] { ++clicks; });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i].step) {
            case Enter:
                enter();
                break;
            case Leave:
                leave();
                break;
            case PressLeft:
                send(QEvent::MouseButtonPress, Qt::LeftButton);
                break;
            case ReleaseLeftInside:
                send(QEvent::MouseButtonRelease, Qt::LeftButton);
                break;
            case ReleaseLeftOutside:
                // x = 300 is beyond the width of 201. The release still reaches the button, as it
                // does in Qt while a press holds the mouse, but it must not count as a click.
                send(QEvent::MouseButtonRelease, Qt::LeftButton, {300, 5});
                break;
            case PressRight:
                send(QEvent::MouseButtonPress, Qt::RightButton);
                break;
            case ReleaseRight:
                send(QEvent::MouseButtonRelease, Qt::RightButton);
                break;
            case Disable:
                button.SetEnabled(false);
                break;
            case Enable:
                button.SetEnabled(true);
                break;
            case Tick:
                button.OnTimer();
                break;
            }
            // Checked after every step, not just at the end, since a wrong look in the middle
            // could be covered by the next step.
            EXPECT_EQ(shownColour(), c.steps[i].shown) << c.name << ", step " << i;
            EXPECT_EQ(button.state(), c.steps[i].state) << c.name << ", step " << i;
        }
        QObject::disconnect(connection);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST_F(TImgBtnTest, EnablingShowsTheCurrentFrameNeverTheWholeStrip) {
    const auto upFrames = framesOf(3, 201, 40, false);
    const auto disFrames = framesOf(3, 201, 40, false);
    button.SetFramesCount(3);
    button.UpPict().setPng(strip(upFrames, 255));
    button.DisPict().setPng(strip(disFrames, 255));
    button.OnTimer(); // frame 0 of up; next is frame 1
    EXPECT_TRUE(samePixels(button.Picture().image(), upFrames[0]));

    // A change of state shows the next frame of the new picture straight away. One frame index
    // serves all states, so this is frame 1 and not frame 0.
    button.SetEnabled(false);
    EXPECT_TRUE(samePixels(button.Picture().image(), disFrames[1])) << "the shared index goes on at once";
    // The change of state did not move the index. This tick shows frame 1 once more and then moves
    // on to 2, which is why enabling gives frame 2 next.
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture().image(), disFrames[1]));

    button.SetEnabled(true);
    EXPECT_TRUE(samePixels(button.Picture().image(), upFrames[2]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture().image(), upFrames[2]));
}

// The window's Start: 60 frames, a disabled picture of one frame, strips for the others, and
// AutoSize set. However the first tick, enabling and new pictures are ordered, the control
// keeps its size, cuts every strip and reports nothing.
TEST_F(TImgBtnTest, StripsAreCutAtTheControlsSizeWhateverTheOrder) {
    const auto upFrames = framesOf(60, 201, 40, false);
    const auto overFrames = framesOf(60, 201, 40, false);
    const QImage upStrip = strip(upFrames, 0);
    const QImage overStrip = strip(overFrames, 0);
    enum Step { Tick, Enable, Disable, Strips, ShowLook };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The orders differ in whether the strips arrive before or after enabling, and in whether a
    // tick has passed by then. All of them must end with the same cuts and the same size.
    const Case cases[] = {
        {"enabled before the first tick", {Strips, Enable, Tick}},
        {"strips set after enabling, before the first tick", {Enable, Strips, ShowLook, Tick}},
        {"strips set again while enabled, between ticks", {Strips, Tick, Enable, Strips, ShowLook, Tick}},
        {"enabled, disabled and enabled before a tick", {Strips, Enable, Disable, Enable, Tick}},
        {"the pointer over it before the first tick", {Strips, Enable, ShowLook, Tick}},
    };
    for (const Case& c : cases) {
        // A new button for each case starts at frame 0 with nothing cut, so no order profits from
        // an earlier one.
        TImgBtn start;
        start.setObjectName("StartBtn");
        start.setGeometry(340, 406, 201, 40);
        // With this on, the control takes the size of the picture it shows. Showing a whole strip
        // even once would make it 201 x 2400, and later cuts would then be measured against that
        // height.
        start.SetAutoSize(true);
        start.SetFramesCount(60);
        start.SetInterval(30);
        // A single frame of the control's size is accepted beside a count of 60, without a cut and
        // without a report.
        start.DisPict().setPng(solid(201, 40, kDis));
        start.SetEnabled(false);
        for (const Step step : c.steps) {
            switch (step) {
            case Tick:
                start.OnTimer();
                break;
            case Enable:
                start.SetEnabled(true);
                break;
            case Disable:
                start.SetEnabled(false);
                break;
            case Strips:
                start.UpPict().setPng(upStrip);
                start.DownPict().setPng(upStrip);
                start.OverPict().setPng(overStrip);
                break;
            case ShowLook:
                start.ShowLook();
                break;
            }
            // Tested after each step because a size that is wrong only for a moment would already
            // spoil the next cut.
            EXPECT_EQ(start.size(), QSize(201, 40)) << c.name;
        }
        EXPECT_TRUE(recorder.entries().empty()) << c.name;
        EXPECT_EQ(start.framesCut(State::Up), 60u) << c.name;
        EXPECT_EQ(start.framesCut(State::Hovered), 60u) << c.name;
        EXPECT_EQ(start.framesCut(State::Disabled), 0u) << c.name << ": one frame, shown whole";
        start.OnMouseEnter();
        EXPECT_EQ(start.size(), QSize(201, 40)) << c.name;
        // The frame shown on entering equals the number of ticks so far: one tick leaves the index
        // at 1, and the case with two ticks leaves it at 2. Enabling, new strips and ShowLook do
        // not move it.
        const auto ticks = std::count(c.steps.begin(), c.steps.end(), Tick);
        EXPECT_TRUE(samePixels(start.Picture().image(), overFrames[static_cast<std::size_t>(ticks)])) << c.name;
    }
}

TEST_F(TImgBtnTest, AutoSizeTakesTheFramesSizeNotTheStrips) {
    const auto disFrames = framesOf(3, 201, 40, false);
    button.SetFramesCount(3);
    button.DisPict().setPng(strip(disFrames, 0));
    button.SetAutoSize(true);
    button.SetEnabled(false);
    EXPECT_EQ(button.size(), QSize(201, 40)) << "a frame, not the whole strip";
    EXPECT_TRUE(samePixels(button.Picture().image(), disFrames[0]));
    // Cut again while disabled, the strip still gives its frames.
    button.DisPict().setPng(strip(disFrames, 0));
    EXPECT_EQ(button.framesCut(State::Disabled), 3u);
    // A picture that is no strip is shown whole, and the control takes its size.
    button.DisPict().setPng(solid(150, 30, kDis));
    button.ShowLook();
    EXPECT_EQ(button.size(), QSize(150, 30));
    EXPECT_EQ(recorder.entries().size(), 1u) << "the odd picture is reported once";
}

TEST_F(TImgBtnTest, TimerPlaysTheFrames) {
    const auto frames = framesOf(3, 201, 40, false);
    button.SetFramesCount(3);
    button.UpPict().setPng(strip(frames, 0));
    // The one test that leaves the ticks to the button's own timer. The button is not shown here,
    // and the frames must play all the same.
    button.SetInterval(5);
    QElapsedTimer clock;
    clock.start();
    std::vector<bool> seen(3, false);
    // Ends as soon as each frame has been seen, in whatever order. The ten seconds are only a
    // limit for a slow machine, not a time the test normally takes.
    while (clock.elapsed() < 10000 && !(seen[0] && seen[1] && seen[2])) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (std::size_t k = 0; k < 3; ++k)
            if (samePixels(button.Picture().image(), frames[k]))
                seen[k] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(TImgBtnTest, DrawsItsPictureByAlphaOverItsParent) {
    QWidget parent;
    parent.resize(20, 10);
    // Without this the parent would not paint its palette colour, and there would be no known blue
    // behind the image.
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(palette);
    TImage image(&parent);
    image.resize(20, 10);
    // Column 5 becomes green with alpha 0. A control that ignored alpha would show the green,
    // while one that honours it lets the parent's blue through.
    QImage picture = solid(20, 10, qRgba(255, 0, 0, 255));
    for (int y = 0; y < 10; ++y)
        picture.setPixel(5, y, qRgba(0, 255, 0, 0));
    image.Picture().setPng(picture);
    // Grabbing the parent paints the child over it, which is what makes the blend visible.
    const QImage drawn = parent.grab().toImage();
    EXPECT_EQ(drawn.pixel(0, 0) | 0xFF000000u, qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(5, 3) | 0xFF000000u, qRgb(0, 0, 255));
}

TEST_F(TImgBtnTest, EveryWayOfEnablingReachesSetEnabled) {
    plainPictures();
    QWidget parent;
    // A QWidget deletes its children, and this button is a fixture member. It has to be detached
    // again before `parent` goes out of scope.
    button.setParent(&parent);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool enabled;
        QRgb shown;
    };
    // QWidget::setEnabled is not virtual, so a call through this pointer bypasses the button's own
    // setter. The button can only learn of it from the change event Qt sends.
    QWidget* asWidget = &button;
    // Each case starts from the state the one before left. While the parent is disabled,
    // SetEnabled(true) only removes the button's own disabled mark; it becomes enabled once the
    // parent is.
    const std::vector<Case> cases = {
        {"QWidget::setEnabled(false)", [&] { asWidget->setEnabled(false); }, false, kDis},
        {"QWidget::setEnabled(true)", [&] { asWidget->setEnabled(true); }, true, kUp},
        {"QWidget::setDisabled(true)", [&] { asWidget->setDisabled(true); }, false, kDis},
        {"SetEnabled(true)", [&] { button.SetEnabled(true); }, true, kUp},
        {"the parent disabled", [&] { parent.setEnabled(false); }, false, kDis},
        {"SetEnabled(true) under a disabled parent", [&] { button.SetEnabled(true); }, false, kDis},
        {"the parent enabled again", [&] { parent.setEnabled(true); }, true, kUp},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(button.Enabled(), c.enabled) << c.name;
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(shownColour(), c.shown) << c.name;
        EXPECT_EQ(button.state(), c.enabled ? State::Up : State::Disabled) << c.name;
    }

    // Disabled behind its back, the button ignores the pointer as after SetEnabled(false).
    asWidget->setEnabled(false);
    enter();
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(shownColour(), kDis);
    EXPECT_FALSE(button.pressed());
    button.setParent(nullptr);

    parent.setEnabled(false);
    // The button inherits the disabled state while it is being constructed, when no event can
    // reach its own handler yet. Its constructor has to take that state over by itself.
    const TImgBtn born(&parent);
    EXPECT_FALSE(born.Enabled()) << "made on a disabled parent";
    EXPECT_EQ(born.state(), State::Disabled);
}

TEST_F(TImgBtnTest, ShowIsTheWidgetsShow) {
    plainPictures();
    QWidget parent;
    button.setParent(&parent);
    button.SetEnabled(false);
    button.hide();
    button.show(); // QWidget::show, not a look of the button
    // isVisibleTo asks whether the button would be seen if the parent were shown. The parent stays
    // hidden in this test, so isVisible would be false.
    EXPECT_TRUE(button.isVisibleTo(&parent));
    EXPECT_EQ(shownColour(), kDis);
    EXPECT_EQ(button.state(), State::Disabled);
    button.setParent(nullptr);
}

TEST_F(TImgBtnTest, DoubleClickIsOneClick) {
    plainPictures();
    QWidget window;
    window.resize(300, 100);
    button.setParent(&window);
    button.move(10, 10);
    button.SetEnabled(true);
    window.show();
    // Simulated input goes through the native window handle, which exists only once the window has
    // been created, and the window should be on screen to receive it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    // Two coordinate systems are in use: this point is in the window's coordinates for QTest,
    // while `local` is in the button's own for events sent to it directly.
    const QPoint at = button.geometry().center();
    const QPointF local{5, 5};
    const auto sent = [&](QEvent::Type type) {
        QMouseEvent event(type, local, button.mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };

    struct Case {
        const char* name;
        std::function<void()> input;
        int clicks;
        int doubleClicks;
    };
    const std::vector<Case> cases = {
        // Press, release, press (which the window system makes a double-click), release.
        {"a double-click through the window system", [&] { QTest::mouseDClick(handle, Qt::LeftButton, {}, at); }, 1, 1},
        {"a double-click sent as events",
         [&] {
             sent(QEvent::MouseButtonPress);
             sent(QEvent::MouseButtonRelease);
             // Qt delivers the second press of a pair as a double-click event in place of a press.
             // A button that handled only presses would not go down here.
             sent(QEvent::MouseButtonDblClick);
             EXPECT_TRUE(button.pressed());
             EXPECT_EQ(shownColour(), kDown) << "the second press shows the pressed look";
             // This release ends the double-click and must not add a second click, so the pair
             // counts as one of each.
             sent(QEvent::MouseButtonRelease);
         },
         1, 1},
        {"a triple click",
         [&] {
             // The double-click gives one click and one doubleClicked, and the third press and
             // release gives the second click.
             QTest::mouseDClick(handle, Qt::LeftButton, {}, at);
             QTest::mouseClick(handle, Qt::LeftButton, {}, at);
         },
         2, 1},
        {"two clicks far apart in time",
         [&] {
             // QTest moves the event time forward between separate clicks, so Qt does not join
             // these two into a double-click.
             QTest::mouseClick(handle, Qt::LeftButton, {}, at);
             QTest::mouseClick(handle, Qt::LeftButton, {}, at);
         },
         2, 0},
        {"a right double-click", [&] { QTest::mouseDClick(handle, Qt::RightButton, {}, at); }, 0, 0},
    };
    for (const Case& c : cases) {
        int clicks = 0;
        int doubleClicks = 0;
        const auto onClick = QObject::connect(&button, &TImage::clicked, [&] { ++clicks; });
        const auto onDouble = QObject::connect(&button, &TImage::doubleClicked, [&] { ++doubleClicks; });
        c.input();
        QObject::disconnect(onClick);
        QObject::disconnect(onDouble);
        EXPECT_EQ(clicks, c.clicks) << c.name;
        EXPECT_EQ(doubleClicks, c.doubleClicks) << c.name;
        // Each case must also leave the button released with its up picture, since the next case
        // uses the same one.
        EXPECT_FALSE(button.pressed()) << c.name;
        EXPECT_EQ(button.state(), State::Up) << c.name;
        EXPECT_EQ(shownColour(), kUp) << c.name;
    }
    button.setParent(nullptr);
}

TEST_F(TImgBtnTest, StripsInOtherPixelFormats) {
    // Seven pixels of three bytes are 21 bytes, and QImage pads each row to 24. Decoding that took
    // rows to be tightly packed would skew these frames.
    button.resize(7, 5);
    std::vector<QImage> frames;
    for (std::uint32_t k = 0; k < 3; ++k)
        frames.push_back(noise(7, 5, 40 + k, true));
    // With alpha 255 in the difference blocks, converting to premultiplied form leaves every
    // colour value unchanged, so that strip can still be decoded exactly.
    const QImage opaqueStrip = strip(frames, 255);
    struct Case {
        const char* name;
        QImage image;
        bool cut;
    };
    // The last image has the right size for a strip but holds 16 bits a channel. It is kept whole
    // without a report, so each tick shows the same picture.
    const std::vector<Case> cases = {
        {"three bytes a pixel", opaqueStrip.convertToFormat(QImage::Format_RGB888), true},
        {"an RGB PNG without alpha", decodePng(png(opaqueStrip.convertToFormat(QImage::Format_RGB888))), true},
        {"premultiplied, all opaque", opaqueStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied), true},
        {"16 bits a channel: shown whole", opaqueStrip.convertToFormat(QImage::Format_RGBX64), false},
    };
    button.SetFramesCount(3);
    for (const Case& c : cases) {
        button.UpPict().setPng(c.image);
        ASSERT_EQ(button.framesCut(State::Up), c.cut ? 3u : 0u) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            button.OnTimer();
            std::string where;
            EXPECT_TRUE(samePixels(button.Picture().image(), c.cut ? frames[k] : c.image, &where))
                << c.name << ", frame " << k << ": " << where;
        }
        EXPECT_TRUE(recorder.entries().empty()) << c.name;
        button.SetFramesCount(3); // back to frame 0
    }
}

TEST_F(TImgBtnTest, PremultipliedStripIsRefusedNotMisread) {
    // Difference blocks with alpha 0: made straight, their colours would all read as 0.
    button.resize(7, 5);
    const auto frames = framesOf(3, 7, 5, false);
    button.SetFramesCount(3);
    button.UpPict().setPng(strip(frames, 0));
    ASSERT_EQ(button.framesCut(State::Up), 3u);
    // Premultiplying by alpha 0 wipes the differences out, and decoding would then repeat frame 0
    // three times. The picture is refused with an exception instead.
    EXPECT_THROW(button.UpPict().setPng(strip(frames, 0).convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                 platform::Exception);
    EXPECT_EQ(button.framesCut(State::Up), 3u) << "the frames of the strip held before stay";
    // Two ticks show frames 0 and 1 of the earlier strip, so the refused picture has neither
    // replaced the frames nor upset the playing order.
    button.OnTimer();
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture().image(), frames[1]));
}

// Where the pressed picture is the up picture (Start, Full check), a press shows it darker
// and a pixel lower; with a picture of its own, the press shows that picture as it is.
TEST_F(TImgBtnTest, PressWithTheUpPictureLooksSunken) {
    QWidget parent;
    parent.resize(201, 40);
    TImgBtn* plate = new TImgBtn(&parent); // owned by the parent
    plate->resize(201, 40);
    QImage up = solid(201, 40, qRgb(200, 160, 60));
    for (int x = 0; x < 201; ++x)
        up.setPixel(x, 0, qRgb(255, 255, 255)); // a light top edge shows the shift
    plate->UpPict().setPng(up);
    // Up and down get the same image, and that is what turns the sunken look on. With four
    // different pictures the last check of this test expects it to be off.
    plate->DownPict().setPng(up);
    plate->OverPict().setPng(up);
    EXPECT_TRUE(plate->sunkenWhenPressed());
    const QImage before = plate->grab().toImage();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), plate->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plate, &press);
    ASSERT_EQ(plate->state(), State::Pressed);
    const QImage pressed = plate->grab().toImage();
    // The body's red is 200 at rest, so the pressed look must bring it below 180. A slight
    // rounding difference would not pass as darkening.
    EXPECT_LT(qRed(pressed.pixel(100, 20)), qRed(before.pixel(100, 20)) - 20) << "not darker";
    // The white edge had 255 in row 0. After the shift it lies in row 1, where even darkened it
    // must stay brighter than the body.
    EXPECT_LT(qRed(pressed.pixel(100, 0)), 250) << "the top edge did not move down";
    EXPECT_GT(qRed(pressed.pixel(100, 1)), qRed(pressed.pixel(100, 20))) << "the top edge did not move down";

    plainPictures();
    EXPECT_FALSE(button.sunkenWhenPressed());
}

// The keyboard: Space presses while held and clicks on release, Enter clicks at once; focus
// that came with the window's activation takes neither until a Tab shows the ring. The
// pointer is a pointing hand over an enabled button only.
TEST_F(TImgBtnTest, KeysAndPointerOfAFocusedButton) {
    QWidget window;
    TImgBtn* b = new TImgBtn(&window);
    b->resize(201, 40);
    b->UpPict().setPng(solid(201, 40, kUp));
    b->DownPict().setPng(solid(201, 40, kDown));
    int clicks = 0;
    QObject::connect(b, &TImage::clicked, [&] { ++clicks; });
    // The events go straight to the button, past Qt's focus handling. When a key has no effect, it
    // is the button itself that declined it.
    const auto key = [&](QEvent::Type type, int k) {
        QKeyEvent event(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &event);
    };
    // The button takes focus from the Tab key only, so clicking it does not pull focus away from
    // another control.
    EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    window.show();
    window.activateWindow();
    // hasFocus is true only inside the active window, so the focus checks below have to wait for
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    b->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(b->hasFocus());
    key(QEvent::KeyPress, Qt::Key_Return);
    key(QEvent::KeyPress, Qt::Key_Space);
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clicks, 0) << "keys taken without a ring";
    // The button already has focus, so this Tab only makes the ring appear and focus stays where
    // it is. From here on keys are accepted.
    key(QEvent::KeyPress, Qt::Key_Tab);
    EXPECT_TRUE(b->hasFocus());

    key(QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(b->state(), State::Pressed);
    EXPECT_EQ(clicks, 0);
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(b->state(), State::Pressed);
    // Key_Enter is the keypad's key and Key_Return the main one; the test uses both. This one
    // clicks on the press, with no release sent.
    key(QEvent::KeyPress, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);

    b->SetEnabled(false);
    key(QEvent::KeyPress, Qt::Key_Return);
    // Click must respect the disabled state too, so neither the key nor the direct call raises the
    // count above 2.
    b->Click();
    EXPECT_EQ(clicks, 2);
    EXPECT_NE(b->cursor().shape(), Qt::PointingHandCursor);
    b->SetEnabled(true);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

// A strip with its doubled form (twice the width, twice each frame's height): every frame
// gets its own doubled form, decoded the same way, and the frames play both; the picture
// shown keeps the control's size.
TEST_F(TImgBtnTest, DoubledStripIsCutIntoTheFramesDoubledForms) {
    const auto frames = framesOf(6, 201, 40, false);
    auto doubledFrames = framesOf(6, 402, 80, false);
    // InvertRgb leaves alpha alone, so the doubled frames still share frame 0's alpha, as the
    // strip encoding needs.
    for (QImage& f : doubledFrames) // other colours than the 1x frames, so a mix-up shows
        f.invertPixels(QImage::InvertRgb);
    button.SetFramesCount(6);
    // The doubled strip is 402 x 480 beside a plain one of 201 x 240. Its alpha filler differs
    // from the plain strip's, and both must be ignored.
    button.UpPict().setPng(strip(frames, 0), decodePng(png(strip(doubledFrames, 0x33))));
    ASSERT_EQ(button.framesCut(State::Up), 6u);
    for (int k = 0; k < 6; ++k) {
        button.OnTimer();
        const TPicture& shown = button.Picture();
        // Width and Height are those of the plain frame, so a doubled form does not make the
        // control larger.
        EXPECT_EQ(QSize(shown.Width(), shown.Height()), QSize(201, 40));
        std::string where;
        ASSERT_TRUE(samePixels(shown.image(), frames[static_cast<std::size_t>(k)], &where)) << k << ": " << where;
        ASSERT_TRUE(samePixels(shown.doubled(), doubledFrames[static_cast<std::size_t>(k)], &where))
            << k << ": " << where;
        // A ratio of 2 makes Qt draw the 402 x 80 pixels over 201 x 40 units, the same area as the
        // plain frame.
        EXPECT_EQ(shown.doubled().devicePixelRatio(), 2.0);
        // Addresses are compared because forRatio returns one of the two stored images and not a
        // copy. The switch lies above 1.25 and no higher than 1.5: below it the plain image
        // serves, above it the doubled one.
        EXPECT_EQ(&shown.forRatio(2), &shown.doubled());
        EXPECT_EQ(&shown.forRatio(1.5), &shown.doubled());
        EXPECT_EQ(&shown.forRatio(1.25), &shown.image());
        EXPECT_EQ(&shown.forRatio(1), &shown.image());
    }
    EXPECT_TRUE(recorder.entries().empty());
}

TEST_F(TImgBtnTest, ADoubledFormOfAnyOtherSizeIsNotKept) {
    // Only exactly 402 x 80 doubles 201 x 40. The sizes tried are one row short, not doubled at
    // all, and one column too wide.
    for (const QSize size : {QSize(402, 79), QSize(201, 40), QSize(403, 80)}) {
        button.UpPict().setPng(solid(201, 40, kUp), solid(size.width(), size.height(), kDown));
        EXPECT_TRUE(button.UpPict().doubled().isNull()) << size.width() << "x" << size.height();
        // Without a doubled form, a screen of ratio 2 gets the plain image and not a null one.
        EXPECT_EQ(&button.UpPict().forRatio(2), &button.UpPict().image());
    }
    button.UpPict().setPng(solid(201, 40, kUp), solid(402, 80, kDown));
    EXPECT_FALSE(button.UpPict().doubled().isNull());
    button.UpPict().setPng(solid(201, 40, kUp)); // a picture without one drops the old one
    EXPECT_TRUE(button.UpPict().doubled().isNull());
}
