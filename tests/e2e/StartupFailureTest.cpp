// A launcher that cannot set its window up does not open it: the launcher (with the probe
// that reports its boxes), one of its own resources damaged (written into its overlay, which wins over the compiled
// ones), on a virtual X display. What it says, if anything, comes in a box before any window,
// and the program ends with exit status 1 once the box is answered.
#include "engine/settings/SettingsRecord.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "resources/WindowResources.h"
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Resources = std::map<platform::ResourceKey, std::vector<unsigned char>>;

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Case {
    const char* name;
    std::function<void(const platform::ResourceStore& compiled, Resources& overlay)> damage;
    const char* boxTitle;          // null: the program ends without a word
    const char* boxText = nullptr; // shown in the box, under its title
};

const Case kCases[] = {
    {"FontThatIsNoFont",
     [](const platform::ResourceStore& compiled, Resources& overlay) {
         const std::u16string entry = *compiled.loadString(0);
         const std::string font = platform::utf16ToUtf8(entry.substr(0, entry.find(u'|')));
         ASSERT_NE(compiled.findRcData(font), nullptr) << font;
         overlay[platform::ResourceKey::byName(platform::RT_RCDATA, font)] = bytes("these bytes are no font file");
     },
     "AddFontMemResourceEx", "Failure"},
    {"ImagePackWithAChangedByte",
     [](const platform::ResourceStore& compiled, Resources& overlay) {
         std::vector<unsigned char> pack = *compiled.findRcData(1);
         pack[pack.size() / 2] ^= 0x10;
         overlay[platform::ResourceKey::byId(platform::RT_RCDATA, 1)] = pack;
     },
     nullptr},
    {"BaseAddressWithoutFinalSlash",
     [](const platform::ResourceStore&, Resources& overlay) {
         // kitforge refuses such an address; an older tool or a hand did not.
         const engine::SettingsTexts texts{u"", u"http://127.0.0.1:9/game", u"", u"1", u"0", u"game.sh"};
         overlay[platform::ResourceKey::byId(platform::RT_RCDATA, engine::kSettingsResourceId)] =
             engine::encodeSettingsRecord(texts);
     },
     "Error", "Address is not ending with \"/\"! (Did you use Kitforge?)"},
};

class StartupFailure : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir{"vantorel-e2e"};
    VirtualDisplay display{dir.path()};
};

TEST_P(StartupFailure, TellsWhatItMustAndEndsWithOneWithoutOpeningTheWindow) {
    if (!display.started())
        GTEST_SKIP() << "Xvfb cannot start here";
    const Case& c = GetParam();
    LauncherRun run(dir.path(), Program::Probed, "http://127.0.0.1:9/", "game.sh");
    const fs::path launcher = run.folder() / "vantorel";
    const platform::ResourceStore compiled(resources::windowResources(), {});
    Resources overlay = platform::overlay::read(launcher);
    c.damage(compiled, overlay);
    platform::overlay::write(launcher, overlay);

    const bool someWindow = run.start(display);
    if (c.boxTitle != nullptr) {
        ASSERT_TRUE(someWindow) << run.log();
        const auto box = display.waitForTitle(run.process(), c.boxTitle);
        ASSERT_TRUE(box.has_value()) << run.log();
        EXPECT_NE(display.geometry(*box).size(), QSize(800, 600)) << "the window opened";
        EXPECT_EQ(display.geometry(run.window()), display.geometry(*box)) << "a window before the box";
        // The box waits for its answer: the program is still there.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(run.process().running());
        // Started again meanwhile, the launcher brings that box forward and ends, as it does
        // for a window; it neither waits for the first one nor shows a box of its own.
        auto again = run.startAgain();
        EXPECT_EQ(again->waitFor(3s), 0);
        display.key(*box, "Return");
    } else {
        EXPECT_FALSE(someWindow) << "a window or a box showed";
    }
    EXPECT_EQ(run.process().waitFor(10s), 1) << run.log();
    const std::vector<std::string> boxes = run.boxes();
    if (c.boxTitle == nullptr) {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        return;
    }
    ASSERT_EQ(boxes.size(), 1u) << run.log();
    EXPECT_TRUE(boxes[0].starts_with(std::string(c.boxTitle) + " | ")) << boxes[0];
    EXPECT_NE(boxes[0].find(c.boxText), std::string::npos) << boxes[0];
}

INSTANTIATE_TEST_SUITE_P(DamagedLaunchers, StartupFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
