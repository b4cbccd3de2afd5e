// The window's message boxes: what a box shows (its caption inside, in bold, its text, the
// details behind a button, every text as it is), and how it waits: a worker waits for the
// player's answer while the window stays usable, and a program that ends answers every box.
#include "ui/QtMessageService.h"
#include "platform/MainThread.h"
#include "platform/MessageBox.h"
#include "ui/MessageDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace vantorel;

namespace {

// Runs `step` every 10 ms on the window thread until it returns true, within 20 s.
void pollUntil(const std::function<bool()>& step) {
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (step())
            loop.quit();
    });
    timer.start(10);
    QTimer::singleShot(20000, &loop, [] {
        std::fprintf(stderr, "the test never finished\n");
        std::_Exit(1); // never hang the suite
    });
    loop.exec();
}

ui::MessageDialog* visibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<ui::MessageDialog*>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

struct Seen {
    QString title, caption, text, details;
    bool bold = false, detailsButton = false, detailsShownAtFirst = true, modal = true, someModal = true;
    QWidget* parent = nullptr;
    QPoint centre;
};

Seen look(ui::MessageDialog& box) {
    Seen s;
    s.title = box.windowTitle();
    s.caption = box.captionText();
    s.text = box.text();
    s.details = box.details();
    s.detailsButton = box.hasDetails();
    s.detailsShownAtFirst = box.detailsShown();
    s.modal = box.isModal() || box.windowModality() != Qt::NonModal;
    s.someModal = QApplication::activeModalWidget() != nullptr;
    s.parent = box.parentWidget();
    s.centre = box.frameGeometry().center();
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == box.captionText())
            s.bold = label->font().bold();
    return s;
}

} // namespace

TEST(QtMessageService, WorkerWaitsForTheAnswerWhileTheWindowStaysUsable) {
    QWidget launcher;
    launcher.setGeometry(100, 80, 800, 600);
    launcher.show();
    ui::QtMessageService service;
    service.setAnchor(&launcher);
    platform::ScopedMessageService scope(service);

    std::atomic<int> answer{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        answer = platform::MessageBox(u"", u"Unable to download...", platform::MB_ICONERROR,
                                      u"Failed to connect to 127.0.0.1 port 9: Couldn't connect to server");
        returned = true;
    });
    Seen seen;
    bool windowServed = false;
    int ticks = 0;
    pollUntil([&] {
        ui::MessageDialog* box = visibleBox();
        if (box == nullptr)
            return false;
        if (ticks == 0)
            seen = look(*box);
        // The window thread keeps running (timers, input) while the worker waits.
        windowServed = !returned;
        if (++ticks < 5)
            return false;
        box->accept();
        return true;
    });
    worker.join();

    EXPECT_EQ(answer.load(), platform::IDOK);
    EXPECT_TRUE(windowServed) << "the worker went on before the box was answered";
    EXPECT_EQ(seen.title, "Unable to download...");
    EXPECT_EQ(seen.caption, "Unable to download...");
    EXPECT_TRUE(seen.bold);
    EXPECT_EQ(seen.text, "");
    EXPECT_TRUE(seen.detailsButton);
    EXPECT_FALSE(seen.detailsShownAtFirst);
    EXPECT_EQ(seen.details, "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server");
    EXPECT_FALSE(seen.modal);
    EXPECT_FALSE(seen.someModal) << "a modal box blocks the launcher";
    EXPECT_EQ(seen.parent, &launcher) << "the box must stay above the launcher";
    EXPECT_LE((seen.centre - launcher.frameGeometry().center()).manhattanLength(), 4);
}

// Texts from the manifest, the server and the file system are shown as they are.
TEST(MessageDialog, ShowsEveryTextAsItIs) {
    const QString markup = "<font size=7 color=red>EVENT.dat";
    const QString html = "<html><body><h1>404 Not Found</h1></body></html>";
    ui::MessageDialog box(markup, "<b>caption</b>", platform::MB_ICONERROR, html);
    box.show();
    EXPECT_EQ(box.captionText(), "<b>caption</b>");
    EXPECT_EQ(box.text(), markup);
    int plain = 0;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() != markup && label->text() != "<b>caption</b>")
            continue;
        ++plain;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // One line of the label's own font: read as markup, "size=7" would make it far taller.
        EXPECT_LT(label->sizeHint().height(), label->fontMetrics().lineSpacing() * 3 / 2)
            << label->text().toStdString();
    }
    EXPECT_EQ(plain, 2);
    ASSERT_TRUE(box.hasDetails());
    box.toggleDetails();
    EXPECT_TRUE(box.detailsShown());
    EXPECT_EQ(box.findChild<QPlainTextEdit*>()->toPlainText(), html);
    box.toggleDetails();
    EXPECT_FALSE(box.detailsShown());
}

TEST(MessageDialog, WithoutDetailsHasNoDetailsButton) {
    ui::MessageDialog box("data/a.dat", "Hashes mismatch!", platform::MB_ICONERROR, "");
    EXPECT_FALSE(box.hasDetails());
    for (QPushButton* button : box.findChildren<QPushButton*>())
        EXPECT_NE(button->text(), "Show details");
}

// A call on the window thread waits for the answer too, and the window is served meanwhile.
TEST(QtMessageService, WindowThreadCallServesTheWindowUntilAnswered) {
    ui::QtMessageService service;
    platform::ScopedMessageService scope(service);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 5)
            if (ui::MessageDialog* box = visibleBox())
                box->accept();
    });
    timer.start(10);
    EXPECT_EQ(platform::MessageBox(u"game.sh\nNo such file or directory", u"Unable to start the game",
                                   platform::MB_ICONERROR),
              platform::IDOK);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(visibleBox(), nullptr);
}

// When the program ends with a box open, the worker waiting for it is answered (the window
// then waits for the worker), and so is every box asked for after.
TEST(QtMessageService, EndingProgramAnswersOpenAndLaterBoxes) {
    ui::QtMessageService service;
    platform::ScopedMessageService scope(service);
    std::atomic<int> answered{0};
    std::thread worker([&] {
        answered += platform::MessageBox(u"data/a.dat", u"Hashes mismatch!", platform::MB_ICONERROR);
        answered += platform::MessageBox(u"data/b.dat", u"Hashes mismatch!", platform::MB_ICONERROR);
    });
    pollUntil([&] { return visibleBox() != nullptr; });
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(20000, [] {
        std::fprintf(stderr, "the box was never answered\n");
        std::_Exit(1);
    });
    QCoreApplication::exec(); // ends at once; the program is ending
    // The window waits for the worker, serving what it posts, as the form's destructor does.
    while (answered.load() < 2 * platform::IDOK)
        platform::MainThread::CheckSynchronize(std::chrono::milliseconds(10));
    worker.join();
    EXPECT_EQ(visibleBox(), nullptr);
}

// A box of a failed run: the player's words first (what happened, in bold and as the title,
// then what to do), the box's own caption and text below; Try again is the default button
// and its answer reaches the worker; Esc closes the box as OK.
TEST(QtMessageService, FailureBoxSaysWhatHappenedAndOffersTryAgain) {
    QWidget launcher;
    launcher.setGeometry(100, 80, 800, 600);
    launcher.show();
    ui::QtMessageService service;
    service.setAnchor(&launcher);
    platform::ScopedMessageService scope(service);

    struct Case {
        const char* name;
        std::function<void(ui::MessageDialog&)> answer;
        int expected;
    };
    const Case cases[] = {
        {"Try again", [](ui::MessageDialog& box) { box.tryAgain(); }, platform::IDRETRY},
        {"Esc",
         [](ui::MessageDialog& box) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&box, &esc);
         },
         platform::IDOK},
        {"Enter",
         [](ui::MessageDialog& box) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &enter);
         },
         platform::IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> answer{0};
        std::thread worker([&] {
            platform::Message m;
            m.text = u"data/world.pak";
            m.caption = u"Unable to download...";
            m.flags = platform::MB_ICONERROR;
            m.details = u"Failed to connect to 127.0.0.1 port 9: Couldn't connect to server";
            m.headline = u"Can't reach the update server.\nCheck your connection, then press Try again.";
            m.tryAgain = u"Try again";
            answer = platform::MessageBox(m);
        });
        QString title, headline;
        QStringList labels;
        bool bold = false;
        QPushButton* preferred = nullptr;
        pollUntil([&] {
            ui::MessageDialog* box = visibleBox();
            if (box == nullptr)
                return false;
            title = box->windowTitle();
            headline = box->headline();
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->isVisibleTo(box) && !label->text().isEmpty()) {
                    labels << label->text();
                    if (label->text() == headline)
                        bold = label->font().bold();
                }
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->isDefault())
                    preferred = b;
            c.answer(*box);
            return true;
        });
        worker.join();
        EXPECT_EQ(answer.load(), c.expected);
        EXPECT_EQ(title, "Can't reach the update server.");
        EXPECT_TRUE(bold);
        EXPECT_EQ(labels, (QStringList{"Can't reach the update server.", "Check your connection, then press Try again.",
                                       "Unable to download...", "data/world.pak"}));
        ASSERT_NE(preferred, nullptr);
        EXPECT_EQ(preferred->text(), "Try again");
        EXPECT_EQ(preferred->accessibleName(), "Try again");
        EXPECT_EQ(preferred->toolTip(), "Try again");
    }
}
