// What the window shows when a run fails or waits: the failure look, Start only with a game
// client to start, the waiting texts of the size line, and the call for attention.
#include "controls/TImgBtn.h"
#include "engine/run/ProgressInfo.h"
#include "tests/ui/WindowFixture.h"

#include <QLabel>

#include <filesystem>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Keeps the dock entry's urgency requests.
class UrgencyTaskbar : public ui::TaskbarList {
public:
    explicit UrgencyTaskbar(std::vector<bool>& urgent) : urgent_(urgent) {}
    void SetProgressState(engine::TaskbarState) override {}
    void SetProgressValue(std::int64_t, std::int64_t) override {}
    void SetUrgent(bool urgent) override { urgent_.push_back(urgent); }

private:
    std::vector<bool>& urgent_;
};

class FailureDisplay : public WindowTest {
protected:
    void SetUp() override {
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 1), syntheticPack(languagePictureIds()));
        open();
    }
};

} // namespace

// The list was asked for and nothing comes: the size line says so within three seconds.
TEST_F(FailureDisplay, AListThatIsNotAnsweredSaysTheWindowWaitsForTheServer) {
    fg().ShowDetails(true);
    fg().SetStatusCode(8);
    auto* size = control<ui::StatusLabel>("downloadStatus");
    EXPECT_TRUE(
        waitUntil([&] { return size->caption() == "Waiting for the server to answer"; }, std::chrono::seconds(3)))
        << size->caption().toStdString();
}

// Bytes stop during a download: the size line says that it waits within two seconds, with
// no more run notifications coming; a retry wait holds the sizes only.
TEST_F(FailureDisplay, AStalledDownloadSaysItWaitsForTheServer) {
    fg().ShowDetails(true);
    fg().SetStatusCode(-4);
    engine::ProgressInfo p;
    p.setTotalMaximum(15000000).setTotalPosition(3000000).setSizeText(u"x");
    fg().ApplyProgress(p);
    auto* size = control<ui::StatusLabel>("downloadStatus");
    EXPECT_TRUE(
        waitUntil([&] { return size->caption().endsWith("waiting for the server"); }, std::chrono::milliseconds(2000)))
        << size->caption().toStdString();
    fg().SetStatusCode(-13);
    EXPECT_EQ(size->caption(), "3.0 of 15 MB");
}

// A failed run looks failed: the status line in the failure colour, Full check offering
// Try again; Start only when there is a game client to start. The next run clears it all.
TEST_F(FailureDisplay, AFailedRunLooksFailedAndStartNeedsAClient) {
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    auto* line = control<QLabel>("lblStatus");
    const QRgb normal = line->palette().color(QPalette::WindowText).rgb();
    fg().SetStatusCode(3);
    fg().ApplyButtons(true);
    fg().RunEnded(true, false);
    EXPECT_TRUE(fg().failedRun());
    EXPECT_NE(line->palette().color(QPalette::WindowText).rgb(), normal);
    EXPECT_EQ(check->toolTip(), "Try again");
    EXPECT_EQ(check->accessibleName(), "Try again");
    EXPECT_TRUE(start->Enabled()); // the fixture's launcher folder has its game.bin

    std::filesystem::remove(dir / "game.bin");
    fg().ApplyButtons(false);
    fg().ApplyButtons(true);
    EXPECT_FALSE(start->Enabled()) << "Start invites to a game that is not there";
    EXPECT_TRUE(check->Enabled());

    fg().RunEnded(false, false);
    EXPECT_FALSE(fg().failedRun());
    EXPECT_EQ(line->palette().color(QPalette::WindowText).rgb(), normal);
    EXPECT_EQ(check->accessibleName(), "Full check");
}

// A run that ends while the window is not the active one asks for the player's attention,
// on the window and on the dock's entry.
TEST_F(FailureDisplay, ARunThatEndsUnseenAsksForAttention) {
    std::vector<bool> urgent;
    fg().setTaskbar(std::make_unique<UrgencyTaskbar>(urgent));
    ASSERT_FALSE(fg().window()->isActiveWindow());
    fg().RunEnded(true, false);
    EXPECT_EQ(urgent, std::vector<bool>{true});
}
