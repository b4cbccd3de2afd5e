// What the window shows of a run: the hand-over of progress with the task-bar rule, the
// other notifications, and the language switch.
#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "engine/ProgressInfo.h"
#include "platform/Exception.h"
#include "tests/ui/WindowFixture.h"

#include <QLabel>

using namespace vantorel;
using namespace vantorel::test;
using engine::TaskbarState;

namespace {

struct TaskbarCall {
    std::string what;
    std::int64_t a = 0, b = 0;
    bool operator==(const TaskbarCall&) const = default;
};

class RecordingTaskbar : public ui::TaskbarList {
public:
    explicit RecordingTaskbar(std::vector<TaskbarCall>& calls) : calls_(calls) {}
    void SetProgressState(TaskbarState state) override { calls_.push_back({"state", static_cast<int>(state)}); }
    void SetProgressValue(std::int64_t completed, std::int64_t total) override {
        calls_.push_back({"value", completed, total});
    }

private:
    std::vector<TaskbarCall>& calls_;
};

QRgb shownColour(controls::TImgBtn* button) { return button->Picture().image().pixel(0, 0) | 0xFF000000u; }

} // namespace

class StatusDisplay : public WindowTest {
protected:
    std::vector<TaskbarCall> taskbarCalls;

    void SetUp() override {
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 1), syntheticPack(languagePictureIds()));
        open();
    }
    void withTaskbar() { fg().setTaskbar(std::make_unique<RecordingTaskbar>(taskbarCalls)); }
    QString status() { return control<QLabel>("lblStatus")->text(); }
    controls::TALProgressBar* bar(const char* name) { return control<controls::TALProgressBar>(name); }
};

TEST_F(StatusDisplay, TaskbarGetsTheMaximumTheBarHadBeforeTheHandOver) {
    withTaskbar();
    engine::ProgressInfo p;
    p.setTotalMaximum(200).setTotalPosition(50);
    fg().ApplyProgress(p);
    EXPECT_EQ(taskbarCalls, (std::vector<TaskbarCall>{{"value", 50, 100}}));
    EXPECT_EQ(bar("total_progress")->Position(), 50);
    EXPECT_EQ(bar("total_progress")->Max(), 200);

    p.setTotalPosition(150);
    fg().ApplyProgress(p);
    EXPECT_EQ(taskbarCalls.back(), (TaskbarCall{"value", 150, 200}));

    // A maximum alone makes no task-bar call.
    taskbarCalls.clear();
    p.setTotalMaximum(300);
    fg().ApplyProgress(p);
    EXPECT_TRUE(taskbarCalls.empty());
}

TEST_F(StatusDisplay, AppliesOnlyTheRaisedItemsAndLowersTheirFlags) {
    engine::ProgressInfo p;
    p.setFilePosition(7).setFileMaximum(9).setTotalPosition(3).setStatusText(u"Downloading a").setSizeText(u"1 KB");
    fg().ApplyProgress(p); // no task bar: the bar is set all the same
    EXPECT_EQ(bar("file_progress")->Position(), 7);
    EXPECT_EQ(bar("file_progress")->Max(), 9);
    EXPECT_EQ(bar("total_progress")->Position(), 3);
    EXPECT_EQ(status(), "Downloading a");
    EXPECT_EQ(control<QLabel>("downloadStatus")->text(), "1 KB");
    EXPECT_FALSE(p.filePosition.changed || p.statusText.changed || p.sizeText.changed);

    withTaskbar();
    p.setSpeedText(u"5 KB/s");
    fg().ApplyProgress(p);
    EXPECT_EQ(control<QLabel>("speedStatus")->text(), "5 KB/s");
    EXPECT_EQ(status(), "Downloading a");
    EXPECT_EQ(bar("file_progress")->Position(), 7);
    EXPECT_EQ(bar("total_progress")->Position(), 3);
    EXPECT_TRUE(taskbarCalls.empty());
}

TEST_F(StatusDisplay, NotificationsSetTagDetailsButtonsAndTaskbarState) {
    withTaskbar();
    fg().SetStatusCode(-4);
    EXPECT_EQ(ui::TMainForm::Tag(control("lblStatus")), -4);
    fg().ShowDetails(false);
    EXPECT_FALSE(control("downloadStatus")->isVisibleTo(&fg()));
    EXPECT_FALSE(control("speedStatus")->isVisibleTo(&fg()));
    fg().ShowDetails(true);
    EXPECT_TRUE(control("speedStatus")->isVisibleTo(&fg()));
    fg().ApplyButtons(true);
    EXPECT_TRUE(control<controls::TImgBtn>("StartBtn")->Enabled());
    EXPECT_TRUE(control<controls::TImgBtn>("FullCheckBtn")->Enabled());
    fg().SetTaskbarState(TaskbarState::Normal);
    fg().SetCheckerPosition(42);
    EXPECT_EQ(bar("total_progress")->Position(), 42);
    EXPECT_EQ(taskbarCalls, (std::vector<TaskbarCall>{{"state", static_cast<int>(TaskbarState::Normal)}}));
}

TEST_F(StatusDisplay, LanguageSwitchKeepsTheDetailAndShowsTheNewPicturesAtOnce) {
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    EXPECT_EQ(shownColour(start), pictureColour(53)); // disabled at set-up
    check->SetEnabled(true);
    EXPECT_EQ(shownColour(check), pictureColour(51));

    fg().SetStatusCode(-4);
    engine::ProgressInfo p;
    p.setStatusText(u"Downloading data\\maps\\é.dat");
    fg().ApplyProgress(p);
    fg().secondlangBtnClick();
    EXPECT_EQ(fg().languageBase(), 100);
    EXPECT_EQ(status(), QString::fromUtf8("Baixando data\\maps\\é.dat"));
    EXPECT_EQ(fg().messages().text(6), u"Você já pode iniciar o jogo!");
    EXPECT_EQ(shownColour(start), pictureColour(153));
    EXPECT_EQ(shownColour(check), pictureColour(151));
    EXPECT_EQ(start->UpPict().image().pixel(0, 0), pictureColour(154));
    EXPECT_EQ(start->DownPict().image().pixel(0, 0), pictureColour(154));
    EXPECT_EQ(start->OverPict().image().pixel(0, 0), pictureColour(155));
    EXPECT_EQ(check->DisPict().image().pixel(0, 0), pictureColour(150));

    fg().engBtnClick();
    EXPECT_EQ(status(), QString::fromUtf8("Downloading data\\maps\\é.dat"));
    EXPECT_EQ(shownColour(start), pictureColour(53));
}

TEST_F(StatusDisplay, PositiveTagShowsTheSameMessageInTheNewLanguage) {
    fg().SetStatusCode(6);
    fg().secondlangBtnClick();
    EXPECT_EQ(status(), QString::fromUtf8("Você já pode iniciar o jogo!"));
}

TEST_F(StatusDisplay, TagZeroLeavesCaptionsAndFontsButReloadsTextsAndPictures) {
    auto* label = control<QLabel>("lblStatus");
    fg().SetStatusCode(0);
    label->setText("as it was");
    QFont font = label->font();
    font.setFamily("Some Other Face");
    label->setFont(font);
    fg().secondlangBtnClick();
    EXPECT_EQ(status(), "as it was");
    EXPECT_EQ(label->font().family(), "Some Other Face");
    EXPECT_EQ(fg().messages().text(1), u"Verificando os arquivos...");
    EXPECT_EQ(shownColour(control<controls::TImgBtn>("StartBtn")), pictureColour(153));
}

TEST_F(StatusDisplay, TheCurrentLanguageButtonChangesNothing) {
    fg().SetStatusCode(6);
    control<QLabel>("lblStatus")->setText("as it was");
    fg().engBtnClick();
    EXPECT_EQ(status(), "as it was");
    fg().secondlangBtnClick();
    fg().secondlangBtnClick();
    EXPECT_EQ(fg().languageBase(), 100);
    EXPECT_EQ(status(), QString::fromUtf8("Você já pode iniciar o jogo!"));
}

TEST_F(StatusDisplay, MissingPictureStopsTheSwitchKeepingThePicturesBeforeIt) {
    std::vector<std::int32_t> ids = languagePictureIds();
    std::erase(ids, 153);
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 1), syntheticPack(ids));
    open();
    showWindow();
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    fg().SetStatusCode(7);
    try {
        fg().secondlangBtnClick();
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    // Texts and the Full check pictures (150 to 152) are in; Start keeps its old pictures.
    EXPECT_EQ(status(), QString::fromUtf8("Todos os arquivos estão atualizados"));
    EXPECT_EQ(shownColour(check), pictureColour(150));
    EXPECT_EQ(check->OverPict().image().pixel(0, 0), pictureColour(152));
    EXPECT_EQ(shownColour(start), pictureColour(53));
    EXPECT_EQ(start->UpPict().image().pixel(0, 0), pictureColour(54));
}

// Start's animation strips, the largest pictures, are not shown at set-up (the button is
// disabled): they come once the window has painted, or at once when a run enables the
// buttons before any paint.
TEST_F(StatusDisplay, StartStripsComeAfterTheFirstPaintOrWhenTheButtonsAreEnabled) {
    auto* start = control<controls::TImgBtn>("StartBtn");
    EXPECT_TRUE(start->UpPict().isEmpty());
    EXPECT_TRUE(start->OverPict().isEmpty());
    EXPECT_EQ(shownColour(start), pictureColour(53));
    fg().ApplyButtons(true);
    EXPECT_EQ(start->UpPict().image().pixel(0, 0), pictureColour(54));
    EXPECT_EQ(start->OverPict().image().pixel(0, 0), pictureColour(55));
    EXPECT_EQ(shownColour(start), pictureColour(54));

    open();
    start = control<controls::TImgBtn>("StartBtn");
    ASSERT_TRUE(start->UpPict().isEmpty());
    showWindow();
    EXPECT_EQ(start->UpPict().image().pixel(0, 0), pictureColour(54));
    EXPECT_EQ(start->DownPict().image().pixel(0, 0), pictureColour(54));
    EXPECT_EQ(start->OverPict().image().pixel(0, 0), pictureColour(55));
    EXPECT_EQ(shownColour(start), pictureColour(53)); // still disabled
}
