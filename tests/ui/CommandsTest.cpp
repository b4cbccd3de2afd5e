// The buttons' commands, and runs started and ended by the window.
#include "../engine/ReleaseBuilder.h"
#include "controls/TImgBtn.h"
#include "engine/install/LocalState.h"
#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SampleGame.h"
#include "tests/ui/WindowFixture.h"
#include "tools/kitforge/serve/FileServer.h"
#include "ui/LinkAddresses.h"
#include "ui/StatusLabel.h"

#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
namespace fs = std::filesystem;

namespace {

// Answers one request on 127.0.0.1 with `body`, a few bytes at a time over about `spread`,
// then closes. Gives up after ten seconds without a client.
class SlowServer {
public:
    SlowServer(std::string body, std::chrono::milliseconds spread) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, spread] { serve(spread); });
    }
    ~SlowServer() {
        thread_.join();
        ::close(listener_);
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    bool sentAll() const { return sentAll_; }

private:
    void serve(std::chrono::milliseconds spread) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int client = ::accept(listener_, nullptr, nullptr);
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        constexpr std::size_t kSteps = 10;
        const std::size_t step = body_.size() / kSteps + 1;
        for (std::size_t at = 0; at < body_.size(); at += step) {
            std::this_thread::sleep_for(spread / kSteps);
            (void)::send(client, body_.data() + at, std::min(step, body_.size() - at), MSG_NOSIGNAL);
        }
        sentAll_ = true;
        ::close(client);
    }

    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> sentAll_{false};
    std::thread thread_;
};

// Restores the process's current folder.
struct CurrentFolder {
    fs::path saved = fs::current_path();
    explicit CurrentFolder(const fs::path& to) { fs::current_path(to); }
    ~CurrentFolder() { fs::current_path(saved); }
};

} // namespace

TEST_F(WindowTest, LinkButtonsOpenTheirAddresses) {
    open();
    fg().WebsiteBtnClick();
    fg().FbBtnClick();
    fg().CpBtnClick();
    fg().ForumBtnClick();
    fg().LbBtnClick(); // no address: nothing opens
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], ui::links::website());
    EXPECT_TRUE(opened[0].startsWith("https://"));
    EXPECT_EQ(opened[1], ui::links::facebook());
    EXPECT_EQ(opened[2], ui::links::website() + "donates/");
    EXPECT_TRUE(opened[3].endsWith("forum/"));
}

TEST_F(WindowTest, MinimiseMinimisesTheWholeWindow) {
    open();
    backdrop->show();
    fg().MinBtnClick();
    EXPECT_TRUE(waitUntil([&] { return backdrop->isMinimized(); }, std::chrono::seconds(5)));
}

TEST_F(WindowTest, StartRunsTheGameInTheCurrentFolderAndClosesTheWindow) {
    TempDir here{"vantorel-here"};
    CurrentFolder cd(here.path());
    writeFile(dir / "bin" / "client", "#!/bin/sh\npwd > started.txt\n");
    fs::permissions(dir / "bin" / "client", fs::perms::owner_all);
    setSettings("http://127.0.0.1:9/", "bin\\client");
    open();
    backdrop->show();
    fg().StartBtnClick();
    EXPECT_FALSE(backdrop->isVisible());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(here / "started.txt"); }));
    EXPECT_TRUE(waitUntil([&] { return readFile(here / "started.txt") == here.path().string() + "\n"; }));
}

TEST_F(WindowTest, StartWithTheLauncherAsGameStartsNothing) {
    TempDir here{"vantorel-here"};
    CurrentFolder cd(here.path());
    writeFile(dir / "vantorel", "#!/bin/sh\ntouch started.txt\n");
    fs::permissions(dir / "vantorel", fs::perms::owner_all);
    setSettings("http://127.0.0.1:9/", "vantorel");
    open();
    backdrop->show();
    fg().StartBtnClick();
    EXPECT_FALSE(backdrop->isVisible());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(here / "started.txt"));
}

TEST_F(WindowTest, FirstRunUpdatesThenFullCheckRepairsWithANewWorker) {
    TempDir releaseDir{"vantorel-window-release"};
    ReleaseBuilder release(releaseDir.path());
    release.timestamp(3.0).add({"game.bin", sampleContent(30000, 4)}).add({"data\\a.dat", sampleContent(5000, 5)});
    release.write();
    auto server = serveRelease(releaseDir.path());
    setSettings(server.baseUrl(), "game.bin");
    CurrentFolder cd(dir.path()); // the launcher works in its own folder
    open(true);
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled(); }));
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "You may start the game");
    EXPECT_EQ(readFile(dir / "data" / "a.dat"), sampleContent(5000, 5));
    EXPECT_EQ(engine::readDataDat(dir / "data.dat"), 3.0);
    EXPECT_EQ(context->settings.storedTimestamp, 3.0);

    writeFile(dir / "data" / "a.dat", "damaged");
    const engine::TDownloaderThread* first = fg().thread();
    fg().FullCheckBtnClick();
    EXPECT_FALSE(start->Enabled());
    EXPECT_FALSE(check->Enabled());
    EXPECT_NE(fg().thread(), first);
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled(); }));
    EXPECT_EQ(readFile(dir / "data" / "a.dat"), sampleContent(5000, 5));
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "You may start the game");
    EXPECT_TRUE(boxes.entries().empty());
}

// The size line belongs to one run: its end clears the line, and the next run shows
// nothing there, whatever the line held, until bytes of its own arrive.
TEST_F(WindowTest, SizeLineShowsOnlyTheBytesOfTheRunningRun) {
    TempDir releaseDir{"vantorel-window-release"};
    ReleaseBuilder release(releaseDir.path());
    release.timestamp(3.0).add({"game.bin", sampleContent(30000, 4)});
    release.write();
    auto server = serveRelease(releaseDir.path());
    setSettings(server.baseUrl(), "game.bin");
    CurrentFolder cd(dir.path());
    open(true);
    auto* line = control<ui::StatusLabel>("downloadStatus");
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled(); }));
    EXPECT_EQ(line->text().toStdString(), "") << "the finished run left its sizes";

    // A Full check whose list is slow to come: its first bytes arrive 300 ms after the answer
    // begins.
    line->setCaption("33 of 33 MB");
    SlowServer slow(readFile(releaseDir / "files.xml"), std::chrono::milliseconds(3000));
    context->settings.baseUrl = platform::utf8ToUtf16(slow.baseUrl());
    fg().FullCheckBtnClick();
    ASSERT_TRUE(waitUntil([&] { return ui::TMainForm::Tag(control("lblStatus")) == 8 && line->isVisibleTo(&fg()); }));
    EXPECT_EQ(line->text().toStdString(), "") << "a line from before this run";
    ASSERT_TRUE(waitUntil([&] { return !line->text().isEmpty(); })) << "the list's own bytes are not shown";
    EXPECT_TRUE(line->text().endsWith(" B")) << line->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled(); }));
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "All files are up to date");
    EXPECT_EQ(line->text().toStdString(), "");
    EXPECT_TRUE(boxes.entries().empty());
}

// The first run waits for the window's first paint, so that its check and transfers do not
// take the processors from it; a window that never paints starts it after the fallback.
TEST_F(WindowTest, FirstRunStartsAfterTheFirstPaintOrWithoutOne) {
    firstRunFallback = std::chrono::minutes(10);
    open(true);
    EXPECT_FALSE(waitUntil([&] { return fg().thread() != nullptr; }, std::chrono::milliseconds(200)))
        << "the run started before the window painted";
    backdrop->show();
    EXPECT_TRUE(waitUntil([&] { return fg().thread() != nullptr; })) << "the first paint started no run";

    firstRunFallback = std::chrono::milliseconds(50);
    open(true); // never shown: the off-screen platform paints nothing
    EXPECT_TRUE(waitUntil([&] { return fg().thread() != nullptr; })) << "a window that never painted never ran";
}

TEST_F(WindowTest, DestroyingTheWindowDuringARunStopsItAndWaitsForIt) {
    TempDir releaseDir{"vantorel-window-release"};
    ReleaseBuilder(releaseDir.path()).timestamp(5.0).write(); // a release without files
    SlowServer server(readFile(releaseDir / "files.xml"), std::chrono::milliseconds(800));
    setSettings(server.baseUrl(), "game.bin");
    open(true);
    ASSERT_TRUE(waitUntil([&] { return ui::TMainForm::Tag(control("lblStatus")) == 8; }));
    const engine::TDownloaderThread* run = fg().thread();
    ASSERT_FALSE(run->Finished());
    close();
    // The run was asked to stop and the window waited for its end: its transfer ended
    // where it stood, quietly, and no stamp was recorded from a list that never arrived.
    EXPECT_FALSE(server.sentAll());
    EXPECT_FALSE(std::filesystem::exists(dir / "data.dat"));
    EXPECT_TRUE(boxes.entries().empty());
}

// The server is down: the run fails, the window stays with the failure look and a Try again
// that runs a normal run; once the server is back one press completes the install, and a
// box's own Try again starts the next run by itself.
TEST_F(WindowTest, AFailedRunCanBeTriedAgainWithOnePress) {
    TempDir releaseDir{"vantorel-window-release"};
    ReleaseBuilder release(releaseDir.path());
    release.timestamp(3.0).add({"game.bin", sampleContent(30000, 4)});
    release.write();
    auto server = serveRelease(releaseDir.path());
    fs::remove(dir / "game.bin"); // an empty installation
    setSettings("http://127.0.0.1:1/", "game.bin");
    CurrentFolder cd(dir.path());
    open(true);
    auto* start = control<controls::TImgBtn>("StartBtn");
    auto* check = control<controls::TImgBtn>("FullCheckBtn");
    ASSERT_TRUE(waitUntil([&] { return check->Enabled() && fg().thread()->Finished(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(start->Enabled()) << "nothing to start";
    EXPECT_TRUE(fg().failedRun());
    EXPECT_EQ(check->accessibleName(), "Try again");
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "Could not update files");
    auto* total = control<controls::TALProgressBar>("total_progress");
    EXPECT_LT(total->Position(), total->Max()) << "a failed run must not look finished";
    ASSERT_EQ(boxes.entries().size(), 1u);
    EXPECT_TRUE(boxes.entries()[0].offeredTryAgain);

    // The server is back: Try again is one press, a normal run.
    context->settings.baseUrl = platform::utf8ToUtf16(server.baseUrl());
    fg().FullCheckBtnClick();
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled() && fg().thread()->Finished(); }));
    EXPECT_FALSE(fg().failedRun());
    EXPECT_EQ(check->accessibleName(), "Full check");
    EXPECT_EQ(readFile(dir / "game.bin"), sampleContent(30000, 4));
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "You may start the game");

    // The box's Try again, after a failed run, starts the next run without another press.
    const engine::TDownloaderThread* previous = fg().thread();
    fg().RunEnded(true, true);
    EXPECT_TRUE(waitUntil([&] { return fg().thread() != previous; }));
    ASSERT_TRUE(waitUntil([&] { return start->Enabled() && check->Enabled() && fg().thread()->Finished(); }));
    EXPECT_EQ(control<QLabel>("lblStatus")->text(), "All files are up to date");
}
