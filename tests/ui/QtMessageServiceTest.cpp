#include "ui/QtMessageService.h"
#include "platform/MainThread.h"
#include "platform/MessageBox.h"
#include "ui/MainThreadBridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace vantorel;

namespace {

struct Seen {
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onWindowThread = false;
};

} // namespace

TEST(QtMessageService, WorkerWaitsForTheDialogShownOnTheWindowThread) {
    int argc = 1;
    char name[] = "ui_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the boxes are the only windows here
    ui::MainThreadBridge bridge;
    ui::QtMessageService service;
    platform::ScopedMessageService scope(service);

    std::vector<Seen> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible()) {
                seen.push_back({box->text(), box->windowTitle(), box->icon(), box->thread() == app.thread()});
                box->accept();
            }
        }
    });
    closer.start(10);

    std::atomic<int> answers{0};
    std::atomic<bool> returnedBeforeClose{false};
    std::thread worker([&] {
        answers += platform::MessageBox(u"data\\a.dat", u"Unable to download...", platform::MB_ICONERROR);
        returnedBeforeClose = seen.empty();
        answers += platform::MessageBox(u"Too long: \"x\"", u"Warning", platform::MB_ICONWARNING);
        platform::MainThread::post([&] { app.quit(); });
    });
    QTimer::singleShot(20000, &app, [] {
        std::fprintf(stderr, "the dialog was never answered\n");
        std::_Exit(1); // never hang the suite
    });
    app.exec();
    worker.join();

    EXPECT_EQ(answers.load(), 2 * platform::IDOK);
    EXPECT_FALSE(returnedBeforeClose.load());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "data\\a.dat");
    EXPECT_EQ(seen[0].caption, "Unable to download...");
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(seen[0].onWindowThread);
    EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
}
