// What the window shows of a run: the hand-over of progress with the task-bar rule, the
// other notifications, and the language switch.
#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "engine/run/ProgressInfo.h"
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
    fg().SetStatusCode(-4);
    engine::ProgressInfo p;
    p.setFilePosition(7).setFileMaximum(9).setTotalPosition(3).setStatusText(u"Downloading a").setSizeText(u"1 KB");
    fg().ApplyProgress(p); // no task bar: the bar is set all the same
    EXPECT_EQ(bar("file_progress")->Position(), 7);
    EXPECT_EQ(bar("file_progress")->Max(), 9);
    EXPECT_EQ(bar("total_progress")->Position(), 3);
    EXPECT_EQ(status(), "Downloading a");
    // The size line is the window's own, from the total bar's bytes.
    EXPECT_EQ(control<QLabel>("downloadStatus")->text(), "3 of 100 B");
    EXPECT_FALSE(p.filePosition.changed || p.statusText.changed || p.sizeText.changed);

    withTaskbar();
    p.setSpeedText(u"5 KB/s");
    fg().ApplyProgress(p);
    EXPECT_FALSE(p.speedText.changed);
    EXPECT_EQ(control<QLabel>("speedStatus")->text(), ""); // the rate is measured by the window
    EXPECT_EQ(control<QLabel>("downloadStatus")->text(), "3 of 100 B");
    EXPECT_EQ(status(), "Downloading a");
    EXPECT_EQ(bar("file_progress")->Position(), 7);
    EXPECT_EQ(bar("total_progress")->Position(), 3);
    EXPECT_TRUE(taskbarCalls.empty());
}

TEST_F(StatusDisplay, FileBarStandsEmptyWhileNothingIsFetched) {
    engine::ProgressInfo p;
    fg().SetStatusCode(8); // the list
    p.setFilePosition(5000).setFileMaximum(5000);
    fg().ApplyProgress(p);
    EXPECT_EQ(bar("file_progress")->Position(), 5000);
    fg().SetStatusCode(1); // checking: the list's full bar goes
    EXPECT_EQ(bar("file_progress")->Position(), 0);
    p.setFilePosition(40);
    fg().ApplyProgress(p);
    EXPECT_EQ(bar("file_progress")->Position(), 0);
    fg().SetStatusCode(-4);
    p.setFilePosition(0).setFileMaximum(100);
    fg().ApplyProgress(p);
    p.setFilePosition(60);
    fg().ApplyProgress(p);
    EXPECT_EQ(bar("file_progress")->Position(), 60);
    fg().SetStatusCode(6); // done
    EXPECT_EQ(bar("file_progress")->Position(), 0);
}

TEST_F(StatusDisplay, ListSizeIsShownInKilobytesAndOnlyWhenKnown) {
    engine::ProgressInfo p;
    fg().SetStatusCode(8);
    p.setFilePosition(0).setFileMaximum(5200).setTotalPosition(0).setTotalMaximum(5200);
    fg().ApplyProgress(p);
    p.setFilePosition(3100).setTotalPosition(3100).setSizeText(u"0.0 MB of 0.0 MB");
    fg().ApplyProgress(p);
    EXPECT_EQ(control<QLabel>("downloadStatus")->text(), "3 of 5 KB");

    // A list without a length: the bar's maximum is the last run's, not the list's.
    fg().SetStatusCode(8);
    p.setTotalPosition(70000).setSizeText(u"0.1 MB of 0.0 MB");
    fg().ApplyProgress(p);
    EXPECT_EQ(control<QLabel>("downloadStatus")->text(), "70 KB");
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
    // Paths are shown with "/".
    EXPECT_EQ(status(), QString::fromUtf8("Baixando data/maps/é.dat"));
    EXPECT_EQ(fg().messages().text(6), u"Você já pode iniciar o jogo!");
    EXPECT_EQ(shownColour(start), pictureColour(153));
    EXPECT_EQ(shownColour(check), pictureColour(151));
    EXPECT_EQ(start->UpPict().image().pixel(0, 0), pictureColour(154));
    EXPECT_EQ(start->DownPict().image().pixel(0, 0), pictureColour(154));
    EXPECT_EQ(start->OverPict().image().pixel(0, 0), pictureColour(155));
    EXPECT_EQ(check->DisPict().image().pixel(0, 0), pictureColour(150));

    fg().engBtnClick();
    EXPECT_EQ(status(), QString::fromUtf8("Downloading data/maps/é.dat"));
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

// What a server names is shown as it is written: never as markup, one line, with "/", and a
// path too long for the line shortened in its middle with the whole path in the tooltip.
TEST_F(StatusDisplay, FileNamesAreShownAsPlainTextFittedToTheLine) {
    const QString longFolder = QString("data\\") + QString("northern_reaches_").repeated(12);
    struct Case {
        const char* name;
        QString path;
        QString shown; // empty: shortened (checked below)
        bool tooltip;
    };
    const Case cases[] = {
        {"markup", "<font size=7 color=red>EVENT.dat", "Downloading <font size=7 color=red>EVENT.dat", false},
        {"entity", "&lt;b&gt;.dat", "Downloading &lt;b&gt;.dat", false},
        {"line feed", "a\nb.dat", QString("Downloading a") + QChar(0xFFFD) + "b.dat", false},
        {"long path", longFolder + "\\terrain.dat", {}, true},
    };
    auto* label = control<QLabel>("lblStatus");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fg().SetStatusCode(-4);
        engine::ProgressInfo p;
        p.setStatusText(u"Downloading " + c.path.toStdU16String());
        fg().ApplyProgress(p);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(status(), c.shown);
        } else {
            const QString whole = QString(c.path).replace('\\', '/');
            EXPECT_TRUE(status().startsWith("Downloading data/northern_reaches_")) << status().toStdString();
            EXPECT_TRUE(status().endsWith("_reaches_/terrain.dat")) << status().toStdString();
            EXPECT_TRUE(status().contains(QChar(0x2026)));
            EXPECT_EQ(label->toolTip(), whole);
            EXPECT_EQ(label->accessibleName(), "Downloading " + whole);
        }
        EXPECT_EQ(!label->toolTip().isEmpty(), c.tooltip);
    }
    // The whole path survives a language switch, and so does its shortening.
    fg().secondlangBtnClick();
    EXPECT_TRUE(status().startsWith("Baixando data/northern_reaches_"));
    EXPECT_TRUE(status().endsWith("/terrain.dat"));
    EXPECT_EQ(label->toolTip(), QString(cases[3].path).replace('\\', '/'));
}

// Buttons without a word on them explain themselves in the window's language; every button
// has a name for screen readers.
TEST_F(StatusDisplay, TooltipsFollowTheLanguage) {
    const std::pair<const char*, std::int32_t> tips[] = {{"WebsiteBtn", 14},   {"FbBtn", 15},  {"CpBtn", 16},
                                                         {"FullCheckBtn", 17}, {"MinBtn", 18}, {"CloseBtn", 19}};
    for (const int base : {0, 100}) {
        if (base == 100)
            fg().secondlangBtnClick();
        for (const auto& [name, id] : tips)
            EXPECT_EQ(control(name)->toolTip().toStdU16String(), fg().messages().text(id)) << name << " " << base;
    }
    EXPECT_EQ(control("CloseBtn")->toolTip(), "Fechar");
    for (QWidget* w : fg().controls()) {
        if (dynamic_cast<controls::TImgBtn*>(w) != nullptr) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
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

// The window with the launcher's own skin, whose Start plays a strip of 60 frames.
class RealSkinWindow : public WindowTest {
protected:
    void SetUp() override { open(); }
};

// A run on an up-to-date installation can end before Start's timer first ticks, before the
// window has handled a single event; a language switch can come while Start is enabled.
// Neither may cut Start's strips at any size but its own, nor show a box the player did not
// cause.
TEST_F(RealSkinWindow, ARunEndingBeforeStartsFirstTickCutsTheStripsAtTheButtonsSize) {
    using State = controls::TImgBtn::State;
    auto* start = control<controls::TImgBtn>("StartBtn");
    fg().ApplyButtons(true);
    EXPECT_EQ(start->size(), QSize(201, 40));
    waitUntil([] { return false; }, std::chrono::milliseconds(200)); // several ticks
    EXPECT_EQ(start->size(), QSize(201, 40));
    EXPECT_EQ(start->framesCut(State::Up), 60u);
    EXPECT_EQ(start->framesCut(State::Hovered), 60u);

    fg().secondlangBtnClick();
    EXPECT_EQ(start->size(), QSize(201, 40));
    EXPECT_EQ(start->framesCut(State::Hovered), 60u);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(start->size(), QSize(201, 40));
    for (const auto& box : boxes.entries())
        ADD_FAILURE() << "a box: " << QString::fromStdU16String(box.caption).toStdString() << " | "
                      << QString::fromStdU16String(box.text).toStdString();
}
