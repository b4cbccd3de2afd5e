// The window after its set-up: the controls of the layout, the backdrop without any.
#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "tests/ui/WindowFixture.h"
#include "ui/LayoutTable.h"

#include <QFontInfo>
#include <QLabel>

using namespace vantorel;
using namespace vantorel::test;
using ui::ControlKind;

namespace {

struct Expected {
    const char* name;
    int left, top, width, height, tag;
    bool enabled, visible;
};

// The layout as the player's window has it after set-up: Start and Full check wait for the
// first run; the hidden buttons stay hidden and disabled.
const Expected kLayout[] = {
    {"background", 0, 0, 800, 600, 0, true, true},
    {"file_progress", 166, 334, 495, 23, 1, true, true},
    {"CloseBtn", 722, 89, 38, 24, 0, true, true},
    {"total_progress", 166, 359, 495, 23, 1, true, true},
    {"MinBtn", 679, 89, 38, 24, 0, true, true},
    {"WebsiteBtn", 320, 216, 54, 64, 0, true, true},
    {"ForumBtn", 107, 8, 47, 64, 0, false, false},
    {"FbBtn", 407, 216, 66, 64, 0, true, true},
    {"CpBtn", 504, 216, 61, 64, 0, true, true},
    // The status row: both lines start at the bars' left edge, clear of them.
    {"downloadStatus", 166, 385, 495, 16, 1, true, true},
    {"StartBtn", 340, 406, 201, 40, 0, false, true},
    {"FullCheckBtn", 682, 323, 47, 74, 0, false, true},
    {"lblStatus", 166, 312, 495, 19, 1, true, true},
    {"engBtn", 772, 53, 19, 12, 0, false, false},
    {"secondlangBtn", 772, 35, 19, 12, 100, false, false},
    {"speedStatus", 166, 380, 75, 15, 1, true, true},
    {"LbBtn", 8, 8, 93, 44, 0, false, false},
    {"Panel1", 772, 8, 752, 21, 0, true, false},
};

} // namespace

TEST_F(WindowTest, ForegroundHoldsTheLayoutInIndexOrder) {
    open();
    showWindow();
    const auto& controls = fg().controls();
    ASSERT_EQ(controls.size(), std::size(kLayout));
    for (std::size_t i = 0; i < std::size(kLayout); ++i) {
        const Expected& e = kLayout[i];
        SCOPED_TRACE(e.name);
        QWidget* w = controls[i];
        EXPECT_EQ(w->objectName().toStdString(), e.name);
        EXPECT_EQ(w->geometry(), QRect(e.left, e.top, e.width, e.height));
        EXPECT_EQ(ui::TMainForm::Tag(w), e.tag);
        EXPECT_EQ(w->isVisibleTo(&fg()), e.visible);
        if (auto* button = dynamic_cast<controls::TImgBtn*>(w)) {
            EXPECT_EQ(button->Enabled(), e.enabled);
            // Buttons of the layout show a picture of their own size; the hidden spares have none.
            const bool hasPictures = !ui::layoutControl(e.name).pictures.empty() || std::string(e.name) == "StartBtn" ||
                                     std::string(e.name) == "FullCheckBtn";
            EXPECT_EQ(!button->UpPict().isEmpty(), hasPictures);
            EXPECT_EQ(!button->DisPict().isEmpty(), hasPictures);
            if (hasPictures) {
                EXPECT_EQ(button->Picture().image().size(), QSize(e.width, e.height));
            }
        } else {
            EXPECT_EQ(w->isEnabled(), e.enabled);
        }
    }
    // Stacking follows the index order: each control lies above the one before it.
    const QObjectList children = fg().children();
    std::vector<QWidget*> stacked;
    for (QObject* o : children)
        if (auto* w = qobject_cast<QWidget*>(o))
            stacked.push_back(w);
    EXPECT_EQ(stacked, controls);
}

TEST_F(WindowTest, ControlsCarryTheirSkinAndTexts) {
    open();
    auto* start = control<controls::TImgBtn>("StartBtn");
    EXPECT_EQ(start->FramesCount(), 60u);
    EXPECT_EQ(start->Interval(), 30u);
    EXPECT_EQ(start->state(), controls::TImgBtn::State::Disabled);

    for (const char* name : {"file_progress", "total_progress"}) {
        auto* bar = control<controls::TALProgressBar>(name);
        EXPECT_EQ(bar->Background().size(), QSize(495, 23)) << name;
        EXPECT_FALSE(bar->Bar().isNull()) << name;
        EXPECT_EQ(bar->PeakOffsetX(), -1) << name;
        EXPECT_EQ(bar->Max(), 100) << name;
    }

    // The labels: light grey, 13 pixels, plain text, in the face that message 0 names; the status line
    // starts with message 1.
    const std::u16string entry = fg().messages().text(0);
    const QString face = QString::fromStdU16String(entry.substr(entry.find(u'|') + 1));
    for (const char* name : {"lblStatus", "downloadStatus", "speedStatus"}) {
        auto* label = control<QLabel>(name);
        EXPECT_EQ(label->font().family(), face) << name;
        EXPECT_EQ(QFontInfo(label->font()).family(), face) << name << ": the font is not installed";
        EXPECT_EQ(label->font().pixelSize(), 13) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), 0xFFD4D4D4u) << name;
        EXPECT_FALSE(label->autoFillBackground()) << name;
    }
    EXPECT_EQ(control<QLabel>("downloadStatus")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "Checking files, please wait...");
    EXPECT_EQ(fg().messages().size(), 51u);
}

TEST_F(WindowTest, BackdropKeepsNothingButTheSkin) {
    open();
    EXPECT_TRUE(backdrop->isBackdrop());
    EXPECT_TRUE(backdrop->controls().empty());
    EXPECT_EQ(backdrop->thread(), nullptr);
    EXPECT_TRUE(backdrop->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(backdrop->windowTitle(), "Vantorel");
    EXPECT_EQ(backdrop->size(), QSize(800, 600));
    // The foreground covers it exactly, as its only child widget.
    EXPECT_EQ(fg().parentWidget(), backdrop.get());
    EXPECT_EQ(fg().geometry(), QRect(0, 0, 800, 600));
    EXPECT_FALSE(fg().isBackdrop());
    EXPECT_TRUE(boxes.entries().empty());
}
