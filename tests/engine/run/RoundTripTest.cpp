// Releases made by kitforge publish, served by kitforge serve or by PHP's server with the
// batch endpoint, installed by the update engine: every file must arrive byte for byte.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/install/LocalState.h"
#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tests/support/PhpServer.h"
#include "tests/support/SampleGame.h"
#include "tools/kitforge/publish/Publisher.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
namespace fs = std::filesystem;

namespace {

class RoundTrip : public UpdateRunFixture {
protected:
    TempDir game{"vantorel-game"};

    void publish() {
        kitforge::PublishOptions options;
        options.source = game.path();
        options.out = releaseDir.path();
        options.critical = {"game.bin"};
        options.once = {"config/*"};
        kitforge::publish(options);
    }
    // Every file of the game is in the installation with the same bytes.
    void expectSameAsGame() {
        for (const auto& entry : fs::recursive_directory_iterator(game.path())) {
            if (!entry.is_regular_file())
                continue;
            const auto relative = fs::relative(entry.path(), game.path());
            EXPECT_EQ(readFile(install / relative), readFile(entry.path())) << relative;
        }
    }
    void sampleGame() {
        writeSampleGame(game.path(), {{1000, 20000, 150000, 0, 700000}, 7});
        writeFile(game / "game.bin", sampleContent(60000, 8));
        writeFile(game / "config/options.ini", "volume=80\n");
    }
};

} // namespace

TEST_F(RoundTrip, PublishServeUpdateChangeAndUpdateAgain) {
    sampleGame();
    publish();
    auto first = run();
    ASSERT_EQ(first.outcome, RunOutcome::Updated)
        << (first.boxes.empty() ? "" : platform::utf16ToUtf8(first.boxes[0].text));
    expectSameAsGame();

    // Change one file, add one, remove one, and let the player edit the once file.
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(game.path()))
        if (e.is_regular_file() && e.path().filename() != "game.bin" && e.path().parent_path().filename() != "config")
            files.push_back(e.path());
    ASSERT_GE(files.size(), 2u);
    writeFile(files[0], sampleContent(33333, 9));
    fs::remove(files[1]);
    writeFile(game / "new folder/ação.dat", sampleContent(4321, 10));
    writeFile(install / "config/options.ini", "volume=10\n");
    publish();

    auto second = run();
    EXPECT_EQ(second.outcome, RunOutcome::Updated);
    ASSERT_EQ(second.batches().size(), 1u);
    EXPECT_EQ(second.batches()[0].size(), 2u); // the changed and the added file
    EXPECT_EQ(readFile(install / "config/options.ini"), "volume=10\n");
    writeFile(install / "config/options.ini", "volume=80\n");
    expectSameAsGame();

    auto third = run();
    EXPECT_EQ(third.outcome, RunOutcome::UpToDate);
}

TEST_F(RoundTrip, ThroughThePhpEndpoint) {
    SKIP_WITHOUT_PHP();
    sampleGame();
    publish();
    PhpServer php(releaseDir.path());
    auto r = run({.baseUrl = php.baseUrl()});
    ASSERT_EQ(r.outcome, RunOutcome::Updated) << php.log().substr(0, 2000);
    EXPECT_TRUE(r.boxes.empty());
    expectSameAsGame();
    EXPECT_EQ(dataDat() > 0, true);
}
