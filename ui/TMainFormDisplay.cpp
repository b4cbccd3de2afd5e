// What the form shows of an update run, and the language of its texts.
#include "ui/TMainForm.h"

#include "platform/Process.h"
#include "ui/ErrorDisplay.h"
#include "ui/WindowAccessibility.h"

#include <QCoreApplication>
#include <QToolTip>

namespace vantorel::ui {

namespace {

QString qtext(const std::u16string& text) { return QString::fromStdU16String(text); }

} // namespace

// While the list (8) or a file (-4) is fetched the bars count bytes; at any other status
// nothing is fetched and the file bar stands empty.
bool TMainForm::fetching() const {
    const int t = Tag(lblStatus);
    return t == 8 || t == -4;
}

void TMainForm::SetStatusCode(int code) {
    const int previous = Tag(lblStatus);
    SetTag(lblStatus, code);
    tickWhileFetching();
    if (code == 8) {
        listSize_ = -1;
        transferLine_.restart();
    } else if (code == -4 && previous != -4) {
        transferLine_.restart();
    }
    if (!fetching() && file_progress->Position() != 0) {
        file_progress->SetPosition(0);
        announceValue(file_progress);
    }
}

void TMainForm::ShowDetails(bool visible) {
    downloadStatus->setVisible(visible);
    speedStatus->setVisible(visible);
}

void TMainForm::ApplyProgress(engine::ProgressInfo& p) {
    const bool files = p.filePosition.changed || p.fileMaximum.changed;
    const bool totals = p.totalPosition.changed || p.totalMaximum.changed;
    p.filePosition.take([&](std::int64_t v) { file_progress->SetPosition(fetching() ? v : 0); });
    p.fileMaximum.take([&](std::int64_t v) { file_progress->SetMax(v); });
    p.totalPosition.take([&](std::int64_t v) {
        total_progress->SetPosition(v);
        // The maximum of this hand-over, if any, is applied only after this call.
        if (taskbar_)
            taskbar_->SetProgressValue(total_progress->Position(), total_progress->Max());
    });
    p.totalMaximum.take([&](std::int64_t v) {
        total_progress->SetMax(v);
        if (Tag(lblStatus) == 8)
            listSize_ = v;
    });
    p.statusText.take([&](const std::u16string& v) { showStatus(qtext(v)); });
    // The size line is the window's own, from the bars' bytes and its own clock; the run's
    // size text only says when to renew it, or, empty at the run's end, to clear it. Its
    // speed text is measured here again over a longer time.
    p.sizeText.take([&](const std::u16string& v) {
        if (v.empty())
            clearTransfer();
        else
            showTransfer();
    });
    p.speedText.take([](const std::u16string&) {});
    if (files)
        announceValue(file_progress);
    if (totals)
        announceValue(total_progress);
}

void TMainForm::showStatus(const QString& text) {
    // A negative status is a message followed by a detail: a path, which may be shortened.
    const int t = Tag(lblStatus);
    if (t < 0 && static_cast<std::size_t>(-t) < messages_.size()) {
        const QString message = qtext(messages_.text(-t));
        if (text.startsWith(message)) {
            lblStatus->setCaption(message, text.mid(message.size()));
            return;
        }
    }
    lblStatus->setCaption(text);
}

void TMainForm::showTransfer() {
    if (!fetching())
        return; // the bars no longer count bytes
    if (!clock_.isValid())
        clock_.start();
    const std::int64_t received = total_progress->Position();
    std::int64_t size = Tag(lblStatus) == 8 ? listSize_ : total_progress->Max();
    if (size < received)
        size = -1; // not known
    const double seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    downloadStatus->setCaption(transferLine_.update(seconds, received, size, word(engine::words::kWaitingForServer)));
}

void TMainForm::clearTransfer() {
    transferLine_.restart();
    downloadStatus->setCaption(QString());
}

void TMainForm::ApplyButtons(bool enabled) {
    if (enabled) {
        try {
            applyDeferredStartStrips();
        } catch (const std::exception& e) {
            ShowException(e.what());
        }
    }
    StartBtn->SetEnabled(enabled && gameClientPresent());
    FullCheckBtn->SetEnabled(enabled);
}

void TMainForm::SetTaskbarState(engine::TaskbarState state) {
    if (taskbar_)
        taskbar_->SetProgressState(state);
}

void TMainForm::SetCheckerPosition(std::int64_t position) { total_progress->SetPosition(position); }

void TMainForm::ShowException(const std::string& message) { ui::ShowException(message); }

void TMainForm::Terminate() { QCoreApplication::quit(); }

void TMainForm::showPublished() {
    if (runFrontEnd_)
        runFrontEnd_->catchUp();
}

void TMainForm::ApplyLanguage(const std::u16string& detail) {
    // The table's own lock keeps a worker from reading it half loaded.
    messages_.load(context_.resources, static_cast<std::uint32_t>(languageBase_));
    const std::u16string entry = messages_.text(0);
    const auto bar = entry.find(u'|');
    const QString face = qtext(bar == std::u16string::npos ? entry : entry.substr(bar + 1));

    const int t = Tag(lblStatus);
    if (t != 0) {
        if (t < 0)
            lblStatus->setCaption(qtext(messages_.text(-t)), qtext(detail));
        else
            lblStatus->setCaption(qtext(messages_.text(t)));
        for (QLabel* label : {static_cast<QLabel*>(lblStatus), static_cast<QLabel*>(downloadStatus),
                              static_cast<QLabel*>(speedStatus)}) {
            QFont font = label->font();
            font.setFamily(face);
            label->setFont(font);
        }
    }

    // The buttons without a word on them explain themselves in the window's language.
    const std::pair<std::int32_t, controls::TImgBtn*> tips[] = {
        {14, WebsiteBtn}, {15, ForumBtn}, {15, FbBtn}, {16, CpBtn}, {17, FullCheckBtn}, {18, MinBtn}, {19, CloseBtn},
    };
    QFont tipFont(face);
    tipFont.setPixelSize(13);
    QToolTip::setFont(tipFont);
    for (const auto& [index, button] : tips)
        button->setToolTip(static_cast<std::size_t>(index) < messages_.size() ? qtext(messages_.text(index))
                                                                              : QString());

    // At set-up the Start strips wait until the window has first shown (see
    // applyDeferredStartStrips); a language switch replaces them at once.
    startStripsPending_ = deferStartStrips_;
    applyButtonPictures(deferStartStrips_ ? Pictures::AllButStartStrips : Pictures::All);
}

std::vector<std::int32_t> TMainForm::laterPictureIds(std::int32_t languageBase) {
    return {languageBase + 54, languageBase + 55};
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
            break;
        case UpDown:
            b.UpPict().setPng(image, doubled);
            b.DownPict().setPng(image, doubled);
            break;
        case Over:
            b.OverPict().setPng(image, doubled);
            break;
        }
        // The new look at once: a frame of the button's size, never a whole strip, so the
        // button keeps its size for the pictures cut after this one.
        b.ShowLook();
    }
}

} // namespace vantorel::ui
