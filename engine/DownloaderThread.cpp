#include "engine/DownloaderThread.h"

#include "engine/Leftovers.h"
#include "engine/LocalState.h"
#include "engine/ManifestSignature.h"
#include "engine/TextConvert.h"
#include "engine/run/FailureTable.h"
#include "platform/Exception.h"
#include "platform/Invariant.h"
#include "platform/MessageBox.h"
#include "platform/ParallelFor.h"
#include "platform/PerformanceCounter.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace vantorel::engine {

using platform::TThread;

std::optional<RunFailure> settingsFailure(const DownloadSettings& s) {
    if (s.baseUrl.empty() || s.baseUrl.back() != u'/')
        return RunFailure{.fault = Fault::BaseAddress};
    return std::nullopt;
}

namespace {

// `s` with what it leaves to the run filled in.
DownloadSettings resolved(DownloadSettings s) {
    if (s.launcherPath.empty())
        s.launcherPath = platform::ApplicationExeName();
    if (s.decodeThreads == 0)
        s.decodeThreads = platform::usableCores();
    return s;
}

} // namespace

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& s, double* storedTimestamp)
    : TThread(createSuspended), settings_(resolved(s)), frontEnd_(settings_.frontEnd),
      storedTimestamp_(storedTimestamp), rateLimit_(s.maxRate > 0 ? std::max(s.maxRate, kMinimumRate) : 0) {
    refusal_ = settingsFailure(s);
    VANTOREL_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, "engine/DownloaderThread");
    counterFrequency = platform::QueryPerformanceFrequency();
    if (!createSuspended)
        Start();
}

TDownloaderThread::~TDownloaderThread() {
    WaitFor();
    curl_global_cleanup();
}

void TDownloaderThread::Execute() {
    if (refusal_) {
        report(*refusal_);
        outcome_ = RunOutcome::Refused;
        endedBy_ = refusal_->fault;
        return;
    }
    try {
        run();
    } catch (const std::exception& e) {
        outcome_ = RunOutcome::EndedByException;
        abandonFile();
        const std::string text = e.what();
        TThread::Synchronize([&] { frontEnd_->ShowException(text); });
    }
    request_.reset();
}

void TDownloaderThread::run() {
    pugi::xml_document doc;
    files.clear();
    retry_ = RetryPolicy(settings_.retry);
    // What a run that did not finish left behind goes before anything is written: first from
    // the installation's own folder, then, once the list is known, from its entries' folders.
    const KeepLeftover keep = [this](const std::filesystem::path& staged) {
        return keepStagedFile(staged) || patchParts_.keep(staged);
    };
    removeLeftovers(launcherFolder(), {"."}, keep);
    request_ = makeRequest();
    if (!request_->valid()) {
        report({.fault = Fault::NoTransfer});
        closingSteps();
        return;
    }
    ShowDetails(true);
    buttonsEnabled = false;
    ApplyButtons();

    SetStatusCode(8);
    progress.setStatusText(message(8));
    ApplyProgress();

    url = platform::utf16ToUtf8(settings_.baseUrl) + "files.xml";
    manifestText.clear();
    request_->prepare(url, &TDownloaderThread::manifestSink, &TDownloaderThread::headerSink, this);

    progress.setSpeedText(u"");
    ApplyProgress();

    // A list that drips in just above the stall rate is still given up in the end: its
    // deadline covers every try and every wait between them.
    const auto listDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(settings_.manifestDeadlineSeconds);
    TransferFailure failure = TransferFailure::None;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(listDeadline - std::chrono::steady_clock::now());
        request_->deadline(left);
        speedStart = platform::QueryPerformanceCounter();
        contentLength_ = -1;
        manifestText.clear();
        failure = perform(*request_);
        if (!found_.empty() || !waitToRetry(failure, u"files.xml", listDeadline))
            break;
        SetStatusCode(8);
        progress.setStatusText(message(8));
        ApplyProgress();
    }
    if (stopped())
        return;
    if (!found_.empty()) {
        // The list passed its bound.
        const RunFailure tooLarge = found_.back();
        found_.pop_back();
        files.clear();
        report(tooLarge);
        closingSteps();
        return;
    }
    // A list cut short is never taken for the whole one, nor an error page for the list.
    if (failure != TransferFailure::None ||
        (contentLength_ >= 0 && static_cast<std::int64_t>(manifestText.size()) != contentLength_)) {
        const FailureKind kind =
            failure == TransferFailure::None ? FailureKind::ConnectionLost : transferKind(failure, lastCode_);
        report({.fault = Fault::ListTransfer,
                .kind = kind,
                .libraryWords = request_->libraryWords(),
                .httpStatus = lastHttpStatus_});
        closingSteps();
        return;
    }
    // A launcher that carries a release key reads nothing of a list its key did not sign.
    const auto trusted = trustedLength(manifestText, settings_.releaseKey);
    if (!trusted) {
        report({.fault = Fault::ListUntrusted});
        closingSteps();
        return;
    }
    manifestText.resize(*trusted);
    retry_.progress();

    progress.setStatusText(u"").setSpeedText(u"");
    ShowDetails(false);
    ApplyProgress();

    // The list the run will not act on: its words, message 3, the closing steps; data.dat
    // keeps its stamp.
    const auto refuseList = [this](const std::string& why) {
        files.clear();
        report({.fault = Fault::ListUnreadable, .libraryWords = platform::utf8ToUtf16(why)});
        closingSteps();
    };
    const ManifestRead read = ReadManifest(doc, manifestText);
    if (!read.accepted()) {
        refuseList(read.refused);
        return;
    }
    const ManifestHead& head = read.head;
    // A signed list older than the installation is an old release played back.
    if (!settings_.releaseKey.empty() && olderThanInstalled(head.timestamp, *storedTimestamp_)) {
        report({.fault = Fault::ListUntrusted});
        closingSteps();
        return;
    }
    if (head.self && settings_.selfUpdate) {
        switch (SelfUpdate(*head.self)) {
        case SelfUpdateResult::NothingToDo:
            break;
        case SelfUpdateResult::Succeeded:
            outcome_ = RunOutcome::SelfUpdated;
            return;
        case SelfUpdateResult::Failed:
            report({.fault = Fault::SelfTransfer,
                    .kind = transferKind(lastFailure_, lastCode_),
                    .path = Utf8ToText(head.self->path),
                    .httpStatus = lastHttpStatus_});
            closingSteps();
            return;
        }
    }
    if (const std::string refused = ReadEntries(head.lastHeadNode, files); !refused.empty()) {
        refuseList(refused);
        return;
    }
    manifestText.clear();
    manifestText.shrink_to_fit();
    // data.dat is the launcher's: a game that ships a file of that name does not get it
    // installed over the stamp.
    const std::filesystem::path stamp = dataDatPath(settings_.launcherPath, settings_.gamePath);
    std::erase_if(files, [&](const File& f) { return landsOnStamp(launcherFolder(), f.path, stamp); });
    removeLeftovers(launcherFolder(), stagingFolders(launcherFolder(), files), keep);

    // A timestamp that is not a number is never greater.
    // A stored stamp that is not plausible counts as none.
    const double stored = plausibleStamp(*storedTimestamp_) ? *storedTimestamp_ : 0.0;
    const bool newer = head.timestamp > stored;
    const bool deep = settings_.fullCheck || newer;
    if (deep && settings_.backup) {
        DeleteFolder("backup");
        std::error_code ec;
        std::filesystem::create_directory("backup", ec);
    }

    digests_ = std::make_unique<DigestCache>(DigestCache::load(launcherFolder() / kDigestCacheName));
    CheckFiles(files, deep);
    if (stopped())
        return; // the list was not reduced: fetch nothing
    if (!applyPatches(head.timestamp)) {
        closingSteps();
        return;
    }
    if (stopped())
        return;
    orderForFetching(files, kSingleFileThreshold);
    dropPartsNotWanted();

    const PhaseEnd phase = DownloadFiles();
    if (stopped())
        return;
    if (phase == PhaseEnd::Failed) {
        // The window stays: the player reads what happened and may try again.
        outcome_ = RunOutcome::DownloadFailed;
        closingSteps();
        return;
    }
    if (phase == PhaseEnd::FailedRunGoesOn) {
        outcome_ = RunOutcome::Failed;
        closingSteps();
        return;
    }
    // A file that arrived with the wrong content leaves the stamp alone, so the next run
    // checks every file again.
    if (newer && !met(Fault::DigestMismatch)) {
        if (const int err = saveDataDat(stamp, head.timestamp)) {
            report(fileFailure(err, stamp));
            closingSteps();
            return;
        }
        *storedTimestamp_ = head.timestamp;
    }
    closingSteps();
}

// Asked to stop (the window is going away): the run ends where it stands, with no message,
// no closing steps and no data.dat.
bool TDownloaderThread::stopped() {
    if (!Terminated())
        return false;
    request_.reset();
    outcome_ = RunOutcome::Stopped;
    return true;
}

void TDownloaderThread::report(const RunFailure& failure) {
    reportFound();
    met_.push_back(failure.fault);
    const FailureRow& row = failureRow(failure.fault);
    if (row.endsRun && row.statusFirst)
        SetStatusCode(kFailedStatus);
    if (platform::MessageBox(failureMessage(failure, *settings_.messages)) == platform::IDRETRY)
        tryAgain_ = true; // kept for the end of the run
    if (!row.endsRun)
        return;
    if (!row.statusFirst)
        SetStatusCode(kFailedStatus);
    progress.setStatusText(message(kFailedStatus));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
    endedBy_ = failure.fault;
}

void TDownloaderThread::found(RunFailure failure) {
    met_.push_back(failure.fault);
    found_.push_back(std::move(failure));
}

void TDownloaderThread::reportFound() {
    // Taken first: a box may take long, and nothing found before it is shown twice.
    const std::vector<RunFailure> boxes = std::exchange(found_, {});
    for (const RunFailure& failure : boxes)
        if (platform::MessageBox(failureMessage(failure, *settings_.messages)) == platform::IDRETRY)
            tryAgain_ = true;
}

void TDownloaderThread::endRun(Fault why) {
    SetStatusCode(kFailedStatus);
    progress.setStatusText(message(kFailedStatus));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
    endedBy_ = why;
}

bool TDownloaderThread::met(Fault fault) const { return std::find(met_.begin(), met_.end(), fault) != met_.end(); }

RunFailure TDownloaderThread::fileFailure(int error, const std::filesystem::path& path, std::int64_t needed) const {
    return {.fault = Fault::FileSystem,
            .kind = fileSystemKind(error),
            .path = platform::utf8ToUtf16(path.string()),
            .error = error,
            .needed = needed};
}

bool TDownloaderThread::failed() const {
    return outcome_ == RunOutcome::Failed || outcome_ == RunOutcome::DownloadFailed;
}

void TDownloaderThread::closingSteps() {
    request_.reset();
    // What the run learnt about the files is kept for the next check; a cache that cannot be
    // written only costs that check some reading.
    if (digests_ && digests_->changed())
        digests_->save(launcherFolder() / kDigestCacheName);
    ShowDetails(false);
    const bool failedRun = failed();
    if (failedRun) {
        // A failed run does not look finished: the total bar shows how far the files got.
        const bool phase = total > 0 && received > 0;
        progress.setFileMaximum(1)
            .setFilePosition(0)
            .setTotalMaximum(phase ? total : 1)
            .setTotalPosition(phase ? std::min(received, total - 1) : 0);
    } else {
        progress.setFileMaximum(1).setFilePosition(1).setTotalMaximum(1).setTotalPosition(1);
    }
    progress.setSizeText(u"").setSpeedText(u"");
    ApplyProgress();
    SetTaskbarState(failedRun ? TaskbarState::Error : TaskbarState::NoProgress);
    buttonsEnabled = true;
    ApplyButtons();
    files.clear();
    frontEnd_->RunEnded(failedRun, tryAgain_);
}

const std::u16string& TDownloaderThread::currentPath() const {
    static const std::u16string none;
    return currentFile < files.size() ? files[currentFile].path : none;
}

std::filesystem::path TDownloaderThread::launcherFolder() const { return settings_.launcherPath.parent_path(); }

std::u16string TDownloaderThread::message(int index) const { return MessageText(*settings_.messages, index); }

// What the run wants shown goes to the front end as it happens; none of these waits for it.
void TDownloaderThread::SetStatusCode(int code) { frontEnd_->SetStatusCode(code); }

void TDownloaderThread::ShowDetails(bool visible) { frontEnd_->ShowDetails(visible); }

void TDownloaderThread::ApplyProgress() {
    if (progress.totalMaximum.changed)
        totalMaximumShown_ = progress.totalMaximum.value;
    frontEnd_->ApplyProgress(progress);
}

void TDownloaderThread::ApplyButtons() { frontEnd_->ApplyButtons(buttonsEnabled); }

void TDownloaderThread::SetTaskbarState(TaskbarState state) { frontEnd_->SetTaskbarState(state); }

} // namespace vantorel::engine
