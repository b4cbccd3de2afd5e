// What the player can do with the window: its buttons and the language switch.
#include "ui/TMainForm.h"

#include "engine/install/LocalState.h"
#include "engine/run/FailureTable.h"
#include "engine/settings/PlayerSettings.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/LinkAddresses.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace vantorel::ui {

void TMainForm::CloseBtnClick() { endProgram(0); }

void TMainForm::endProgram(int code) {
    // The window goes at once; main() stops the run and returns the code once the event
    // loop has left.
    window()->hide();
    QCoreApplication::exit(code);
}

void TMainForm::MinBtnClick() { window()->showMinimized(); }

void TMainForm::openLink(const QString& address) {
    if (!address.isEmpty() && context_.openUrl)
        context_.openUrl(address);
}

void TMainForm::WebsiteBtnClick() { openLink(links::website()); }
void TMainForm::ForumBtnClick() { openLink(links::forum()); }
void TMainForm::FbBtnClick() { openLink(links::facebook()); }
void TMainForm::CpBtnClick() { openLink(links::donations()); }
void TMainForm::LbBtnClick() { openLink(QString()); }

engine::DownloadSettings TMainForm::runSettings(bool fullCheck, bool backup) const {
    engine::DownloadSettings ds;
    ds.baseUrl = context_.settings.baseUrl;
    ds.gamePath = context_.settings.gamePath;
    ds.backup = backup;
    ds.fullCheck = fullCheck;
    ds.messages = &messages_;
    ds.launcherPath = context_.launcherPath;
    ds.releaseKey = context_.settings.releaseKey;
    ds.maxRate = engine::readPlayerSettings().maxRate;
    return ds;
}

void TMainForm::startRun(bool fullCheck, bool backup) {
    engine::DownloadSettings ds = runSettings(fullCheck, backup);
    if (const auto refused = engine::settingsFailure(ds)) {
        // Nothing this window can do helps: the program ends.
        platform::MessageBox(engine::failureMessage(*refused, messages_));
        endProgram(engine::failureRow(refused->fault).exitStatus);
        return;
    }
    if (!runFrontEnd_)
        runFrontEnd_ = std::make_unique<WindowFrontEnd>(*this);
    ds.frontEnd = runFrontEnd_.get();
    showFailureLook(false);
    // Nothing of a run before this one stays on the size line until this one has bytes to count.
    clearTransfer();
    auto next = std::make_unique<engine::TDownloaderThread>(true, ds, &context_.settings.storedTimestamp);
    // The run being replaced has ended: the buttons that start a new one are enabled only
    // after a run.
    thread_.swap(next);
    next.reset();
    thread_->Start();
}

void TMainForm::FullCheckBtnClick() {
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    // After a failed run the button is Try again: a normal run, not a deep check.
    startRun(!failedRun_, false);
}

void TMainForm::StartBtnClick() {
    const std::filesystem::path game =
        context_.launcherPath.parent_path() / engine::localPath(context_.settings.gamePath);
    std::error_code ec;
    // A game path naming the launcher itself starts nothing.
    if (!std::filesystem::equivalent(game, context_.launcherPath, ec)) {
        const std::filesystem::path here = std::filesystem::current_path(ec);
        int error = 0;
        if (!platform::StartDetached({game.string()}, here, &error)) {
            // The launcher stays open: the player may repair the installation with a Full check.
            platform::MessageBox(platform::utf8ToUtf16(game.string() + "\n" + std::generic_category().message(error)),
                                 u"Unable to start the game", platform::MB_ICONERROR);
            return;
        }
    }
    window()->close();
}

void TMainForm::languageClick(controls::TImgBtn* button) {
    const int base = Tag(button);
    if (base == languageBase_)
        return;
    std::u16string detail;
    const int t = Tag(lblStatus);
    if (t < 0) {
        const std::u16string caption = lblStatus->caption().toStdU16String();
        const std::size_t prefix = messages_.text(-t).size();
        if (caption.size() > prefix)
            detail = caption.substr(prefix);
    }
    languageBase_ = base;
    ApplyLanguage(detail);
}

void TMainForm::engBtnClick() { languageClick(engBtn); }
void TMainForm::secondlangBtnClick() { languageClick(secondlangBtn); }

} // namespace vantorel::ui
