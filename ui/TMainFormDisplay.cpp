// What the form shows of an update run, and the language of its texts.
#include "ui/TMainForm.h"

#include "platform/Process.h"
#include "ui/ErrorDisplay.h"

#include <QCoreApplication>

namespace vantorel::ui {

namespace {

QString qtext(const std::u16string& text) { return QString::fromStdU16String(text); }

} // namespace

void TMainForm::SetStatusCode(int code) { SetTag(lblStatus, code); }

void TMainForm::ShowDetails(bool visible) {
    downloadStatus->setVisible(visible);
    speedStatus->setVisible(visible);
}

void TMainForm::ApplyProgress(engine::ProgressInfo& p) {
    p.filePosition.take([&](std::int64_t v) { file_progress->SetPosition(v); });
    p.fileMaximum.take([&](std::int64_t v) { file_progress->SetMax(v); });
    p.totalPosition.take([&](std::int64_t v) {
        total_progress->SetPosition(v);
        // The maximum of this hand-over, if any, is applied only after this call.
        if (taskbar_)
            taskbar_->SetProgressValue(total_progress->Position(), total_progress->Max());
    });
    p.totalMaximum.take([&](std::int64_t v) { total_progress->SetMax(v); });
    p.statusText.take([&](const std::u16string& v) { lblStatus->setText(qtext(v)); });
    p.sizeText.take([&](const std::u16string& v) { downloadStatus->setText(qtext(v)); });
    p.speedText.take([&](const std::u16string& v) { speedStatus->setText(qtext(v)); });
}

void TMainForm::ApplyButtons(bool enabled) {
    if (enabled) {
        try {
            applyDeferredStartStrips();
        } catch (const std::exception& e) {
            ShowException(e.what());
        }
    }
    StartBtn->SetEnabled(enabled);
    FullCheckBtn->SetEnabled(enabled);
}

void TMainForm::SetTaskbarState(engine::TaskbarState state) {
    if (taskbar_)
        taskbar_->SetProgressState(state);
}

void TMainForm::SetCheckerPosition(std::int64_t position) { total_progress->SetPosition(position); }

void TMainForm::ShowException(const std::string& message) { ui::ShowException(message); }

void TMainForm::Terminate() { QCoreApplication::quit(); }

void TMainForm::EndAfterFailedDownload() { platform::ExitProcess(0); }

void TMainForm::ApplyLanguage(const std::u16string& detail) {
    // The table's own lock keeps a worker from reading it half loaded.
    messages_.load(context_.resources, static_cast<std::uint32_t>(languageBase_));
    const std::u16string entry = messages_.text(0);
    const auto bar = entry.find(u'|');
    const QString face = qtext(bar == std::u16string::npos ? entry : entry.substr(bar + 1));

    const int t = Tag(lblStatus);
    if (t != 0) {
        lblStatus->setText(t < 0 ? qtext(messages_.text(-t) + detail) : qtext(messages_.text(t)));
        for (QLabel* label : {lblStatus, downloadStatus, speedStatus}) {
            QFont font = label->font();
            font.setFamily(face);
            label->setFont(font);
        }
    }

    // At set-up the Start strips wait until the window has first shown (see
    // applyDeferredStartStrips); a language switch replaces them at once.
    startStripsPending_ = deferStartStrips_;
    applyButtonPictures(deferStartStrips_ ? Pictures::AllButStartStrips : Pictures::All);
}

void TMainForm::applyDeferredStartStrips() {
    if (!startStripsPending_)
        return;
    startStripsPending_ = false;
    applyButtonPictures(Pictures::StartStrips);
}

void TMainForm::applyButtonPictures(Pictures which) {
    enum Slot { Dis, UpDown, Over };
    struct Row {
        std::int32_t offset;
        controls::TImgBtn* button;
        Slot slot;
    };
    const Row rows[] = {
        {50, FullCheckBtn, Dis}, {51, FullCheckBtn, UpDown}, {52, FullCheckBtn, Over},
        {53, StartBtn, Dis},     {54, StartBtn, UpDown},     {55, StartBtn, Over},
    };
    for (const Row& row : rows) {
        // The animation strips of Start, the largest pictures, shown only once a run ends.
        const bool strip = row.button == StartBtn && row.slot != Dis;
        if ((which == Pictures::StartStrips && !strip) || (which == Pictures::AllButStartStrips && strip))
            continue;
        const QImage image = context_.pictures.packImage(languageBase_ + row.offset);
        const QImage doubled = context_.pictures.packImageDoubled(languageBase_ + row.offset);
        controls::TImgBtn& b = *row.button;
        switch (row.slot) {
        case Dis:
            b.DisPict().setPng(image, doubled);
            if (!b.Enabled())
                b.Picture().Assign(b.DisPict());
            break;
        case UpDown:
            b.UpPict().setPng(image, doubled);
            b.DownPict().setPng(image, doubled);
            if (b.Enabled())
                b.Picture().Assign(b.UpPict());
            break;
        case Over:
            b.OverPict().setPng(image, doubled);
            break;
        }
    }
}

} // namespace vantorel::ui
