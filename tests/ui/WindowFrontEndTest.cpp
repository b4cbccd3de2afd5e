// The window's side of a run: the run publishes without waiting, and the window shows all of
// it, in order, on its own thread, at most once a frame, yet the run's end at once and
// everything the run showed before one of its boxes ahead of the box.
#include "ui/WindowFrontEnd.h"
#include "platform/Thread.h"
#include "tests/ui/DisplayLog.h"
#include "tests/ui/WindowFixture.h"
#include "ui/MessageDialog.h"
#include "ui/QtMessageService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace vantorel;
using namespace std::chrono_literals;
using test::DisplayLog;
using test::waitUntil;

namespace {

constexpr auto kNeverAgain = std::chrono::milliseconds(std::chrono::hours(1)); // a frame that never ends

// Writes "box" into the log when one of the window's boxes shows, and answers it.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(DisplayLog& log) : log_(log) { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = dynamic_cast<ui::MessageDialog*>(watched)) {
                log_.note("box");
                QTimer::singleShot(0, box, [box] { box->accept(); });
            }
        return false;
    }

private:
    DisplayLog& log_;
};

} // namespace

// The whole run publishes before the window thread serves anything: it never waited.
TEST(WindowFrontEnd, ShowsWhatARunPublishedInOrderOnTheWindowThread) {
    DisplayLog display;
    ui::WindowFrontEnd frontEnd(display);
    std::thread run([&] {
        engine::UpdateFrontEnd& f = frontEnd;
        engine::ProgressInfo p;
        f.ShowDetails(true);
        f.ApplyButtons(false);
        f.SetStatusCode(8);
        f.ApplyProgress(p.setStatusText(u"Downloading updates list"));
        for (int chunk = 1; chunk <= 50; ++chunk)
            f.ApplyProgress(p.setFilePosition(chunk * 10).setTotalPosition(chunk * 10).setSizeText(u"x"));
        f.SetStatusCode(1);
        f.ApplyProgress(p.setStatusText(u"Checking files, please wait...").setTotalMaximum(3).setTotalPosition(0));
        for (int position = 0; position <= 3; ++position)
            f.SetCheckerPosition(position);
        f.ApplyProgress(p.setStatusText(u""));
        f.SetTaskbarState(engine::TaskbarState::Normal);
        f.ApplyProgress(p.setTotalPosition(0).setTotalMaximum(900));
        f.SetStatusCode(-4);
        f.ApplyProgress(p.setStatusText(u"Downloading a").setFilePosition(0).setFileMaximum(900));
        f.ApplyProgress(p.setFilePosition(900).setTotalPosition(900));
        f.SetStatusCode(6);
        f.ApplyProgress(p.setStatusText(u"You may start the game"));
        f.ShowDetails(false);
        f.ApplyProgress(p.setFileMaximum(1).setFilePosition(1).setTotalMaximum(1).setTotalPosition(1).setSizeText(u""));
        f.SetTaskbarState(engine::TaskbarState::NoProgress);
        f.ApplyButtons(true);
        f.RunEnded(false, false);
    });
    run.join();
    ASSERT_TRUE(waitUntil([&] { return display.saw("end 0 0"); }));
    EXPECT_FALSE(display.offMainThread);
    EXPECT_EQ(display.calls, (std::vector<std::string>{
                                 "details 1", "buttons 0",
                                 "code 8",    "progress file 500 total 500 text Downloading updates list size x",
                                 "code 1",    "progress total 0 totalMax 3 text Checking files, please wait...",
                                 "checker 3", "progress text ",
                                 "taskbar 2", "progress total 0 totalMax 900",
                                 "code -4",   "progress file 900 fileMax 900 total 900 text Downloading a",
                                 "code 6",    "progress text You may start the game",
                                 "details 0", "progress file 1 fileMax 1 total 1 totalMax 1 size ",
                                 "taskbar 0", "buttons 1",
                                 "end 0 0",
                             }));
}

TEST(WindowFrontEnd, ShowsAtMostOnceAFrameButTheRunsEndAtOnce) {
    DisplayLog display;
    ui::WindowFrontEnd frontEnd(display, kNeverAgain);
    engine::ProgressInfo p;
    frontEnd.SetStatusCode(8); // the first publication is shown at once
    ASSERT_TRUE(waitUntil([&] { return display.saw("code 8"); }));
    frontEnd.ApplyProgress(p.setStatusText(u"Downloading updates list"));
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(display.calls, std::vector<std::string>{"code 8"}) << "shown again within the frame";
    frontEnd.RunEnded(false, false);
    ASSERT_TRUE(waitUntil([&] { return display.saw("end 0 0"); }));
    EXPECT_EQ(display.calls, (std::vector<std::string>{"code 8", "progress text Downloading updates list", "end 0 0"}));
}

// Whichever way the run stops to tell the player something (a box of the message service,
// the exception display), what it published before is on the window first.
TEST(WindowFrontEnd, WhatTheRunShowedComesBeforeItsBox) {
    struct Case {
        const char* name;
        std::function<void(engine::UpdateFrontEnd&)> ask;
        std::string shown;
    };
    const Case cases[] = {
        {"message box",
         [](engine::UpdateFrontEnd&) {
             platform::MessageBox(u"data/a.dat", u"Unable to download...", platform::MB_ICONERROR);
         },
         "box"},
        {"exception display",
         [](engine::UpdateFrontEnd& f) { platform::TThread::Synchronize([&] { f.ShowException("324"); }); },
         "exception 324"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayLog display;
        ui::WindowFrontEnd frontEnd(display, kNeverAgain);
        ui::QtMessageService service;
        service.setBeforeWorkerBox([&] { frontEnd.catchUp(); });
        platform::ScopedMessageService scope(service);
        const BoxAnswerer answerer(display);
        std::atomic<bool> firstShown{false};
        std::thread run([&] {
            frontEnd.SetStatusCode(8);
            while (!firstShown)
                std::this_thread::sleep_for(1ms);
            // Within the frame of the first: held, but not past the box.
            engine::ProgressInfo p;
            frontEnd.SetStatusCode(3);
            c.ask(frontEnd);
            frontEnd.ApplyProgress(p.setStatusText(u"Could not update files"));
            frontEnd.RunEnded(true, false);
        });
        ASSERT_TRUE(waitUntil([&] { return display.saw("code 8"); }));
        firstShown = true;
        const bool ended = waitUntil([&] { return display.saw("end 1 0"); });
        run.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(display.calls, (std::vector<std::string>{"code 8", "code 3", c.shown,
                                                           "progress text Could not update files", "end 1 0"}));
    }
}

// The form that shows the runs goes away (the program ends) with a wake-up still queued.
TEST(WindowFrontEnd, AWakeUpAfterTheFrontEndIsGoneDoesNothing) {
    DisplayLog display;
    {
        ui::WindowFrontEnd frontEnd(display);
        std::thread run([&] { frontEnd.SetStatusCode(8); });
        run.join();
    }
    waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(display.calls.empty());
}
