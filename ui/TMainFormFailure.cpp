// What the window shows when a run fails and while a transfer waits: the failure look, Try
// again, the waiting texts and the call for the player's attention.
#include "engine/install/LocalState.h"
#include "engine/run/FailureWords.h"
#include "ui/TMainForm.h"

#include <QApplication>

#include <filesystem>

namespace vantorel::ui {

namespace {

constexpr QRgb kLabelColour = 0xD4D4D4;
constexpr QRgb kFailureColour = 0xF2876B; // a warm red that reads on the night-blue field
constexpr int kWaitingAfterSeconds = 2;

void setTextColour(QLabel* label, QRgb colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(colour));
    label->setPalette(palette);
}

} // namespace

QString TMainForm::word(int index) const {
    return static_cast<std::size_t>(index) < messages_.size() ? QString::fromStdU16String(messages_.text(index))
                                                              : QString();
}

bool TMainForm::gameClientPresent() const {
    const std::filesystem::path game =
        context_.launcherPath.parent_path() / engine::localPath(context_.settings.gamePath);
    std::error_code ec;
    return std::filesystem::is_regular_file(game, ec);
}

void TMainForm::showFailureLook(bool failed) {
    failedRun_ = failed;
    setTextColour(lblStatus, failed ? kFailureColour : kLabelColour);
    const QString tryAgain = word(engine::words::kTryAgain);
    if (failed && !tryAgain.isEmpty()) {
        FullCheckBtn->setToolTip(tryAgain);
        FullCheckBtn->setAccessibleName(tryAgain);
    } else {
        FullCheckBtn->setToolTip(word(17));
        FullCheckBtn->setAccessibleName(QStringLiteral("Full check"));
    }
}

void TMainForm::RunEnded(bool failed, bool tryAgain) {
    showFailureLook(failed);
    // A player who looked away hears of the end: the window asks for attention.
    QWidget* top = window();
    if (top->isMinimized() || !top->isActiveWindow()) {
        QApplication::alert(top);
        if (taskbar_)
            taskbar_->SetUrgent(true);
    }
    if (tryAgain && FullCheckBtn->Enabled()) {
        // After this notification returns and the run has ended.
        QTimer::singleShot(0, this, [this] {
            if (failedRun_ && FullCheckBtn->Enabled())
                FullCheckBtn->Click();
        });
    }
}

// While something is fetched the size line is renewed four times a second even when no
// bytes come, so that a stall shows: the rate falls and the line says that it waits.
void TMainForm::tickWhileFetching() {
    if (!clock_.isValid())
        clock_.start();
    statusSince_ = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    if (waitTick_ == nullptr) {
        waitTick_ = new QTimer(this);
        waitTick_->setInterval(250);
        connect(waitTick_, &QTimer::timeout, this, [this] {
            if (!fetching()) {
                waitTick_->stop();
                return;
            }
            const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
            if (Tag(lblStatus) == 8 && total_progress->Position() == 0) {
                // The list was asked for and nothing has come yet.
                if (now - statusSince_ >= kWaitingAfterSeconds)
                    downloadStatus->setCaption(word(engine::words::kWaitingForAnswer));
                return;
            }
            showTransfer();
        });
    }
    const int code = Tag(lblStatus);
    if (code == 8)
        filesStarted_ = false;
    else if (code == -4)
        filesStarted_ = true;
    if (code == -13) {
        // Waiting to try again: what has arrived, without a rate that no longer holds; the
        // list has nothing worth counting.
        downloadStatus->setCaption(
            filesStarted_ ? TransferLine::sizes(total_progress->Position(), total_progress->Max()) : QString());
    }
    if (fetching()) {
        if (!waitTick_->isActive())
            waitTick_->start();
    } else {
        waitTick_->stop();
    }
}

} // namespace vantorel::ui
