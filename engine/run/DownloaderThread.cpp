/*
 * Drives one update from its worker thread and turns the way it ends into what the front end
 * shows. Execute deals with refused settings and with exceptions; run takes the single Result
 * handed back by the phases and chooses between a quiet stop, a bare return when the launcher is
 * being replaced, and the closing steps, preceded by a report if there was a failure. The boxes
 * shown on the way may set tryAgain_, which reaches the front end only with RunEnded, at the very
 * end.
 */
#include "engine/run/DownloaderThread.h"

#include "engine/install/LocalState.h"
#include "engine/run/FailureTable.h"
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

// The empty test has to come first, because back() on an empty string is undefined. A base of
// "files" is refused and "files/" passes.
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
    // Zero stands for as many decoding threads as there are usable cores; any other number is kept
    // as given.
    if (s.decodeThreads == 0)
        s.decodeThreads = platform::usableCores();
    return s;
}

} // namespace

// settings_ is initialised before frontEnd_ and retry_, which both read it, so its place in the
// class matters. A positive maxRate below kMinimumRate is raised to it, while zero or a negative
// one becomes 0.
TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& s, double* storedTimestamp)
    : TThread(createSuspended), settings_(resolved(s)), frontEnd_(settings_.frontEnd),
      storedTimestamp_(storedTimestamp), rateLimit_(s.maxRate > 0 ? std::max(s.maxRate, kMinimumRate) : 0) {
    refusal_ = settingsFailure(s);
    VANTOREL_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, "engine/DownloaderThread");
    counterFrequency = platform::QueryPerformanceFrequency();
    // Started last: the worker may run at once, and it reads refusal_ and counterFrequency.
    if (!createSuspended)
        Start();
}

TDownloaderThread::~TDownloaderThread() {
    // The worker uses this object's members and libcurl, so it must have ended before either is
    // taken down.
    WaitFor();
    curl_global_cleanup();
}

void TDownloaderThread::Execute() {
    // The row of BaseAddress does not end a run, so report() shows the box and leaves outcome_
    // alone; both results are set here instead.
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
    // Drops the connection on the worker. Left to the member's own destruction, it would go only
    // after the destructor had called curl_global_cleanup.
    request_.reset();
}

void TDownloaderThread::run() {
    const Result<Done> ran = runPhases();
    // A run that is stopped or replaced returns before closingSteps, so the front end gets no
    // RunEnded from it. Success and failure both go through them.
    if (const RunEnd* end = ran.end()) {
        if (*end == RunEnd::Stopped) {
            stop();
            return;
        }
        if (*end == RunEnd::Replaced) {
            outcome_ = RunOutcome::SelfUpdated;
            return;
        }
    }
    if (const RunFailure* failure = ran.failure())
        report(*failure, ran.found());
    closingSteps();
}

// The first phase that does not succeed ends the sequence, and its result goes up unchanged;
// passOn only changes the type it is carried in. Patches come before the fetch because entries
// they bring up to date leave the list and need no download.
Result<Done> TDownloaderThread::runPhases() {
    if (Result<Done> cleaned = cleanPhase(); !cleaned)
        return cleaned;
    Result<ListRead> list = listPhase();
    if (!list)
        return list.passOn<Done>();
    if (Result<Done> self = selfUpdatePhase(list->head); !self)
        return self;
    Result<CheckedList> checked = checkPhase(*list);
    if (!checked)
        return checked.passOn<Done>();
    if (Result<Done> patched = applyPatches(checked->timestamp); !patched)
        return patched;
    if (Result<Done> fetched = fetchPhase(); !fetched)
        return fetched;
    return finishPhase(*checked);
}

// Asked to stop (the window is going away): the run ends where it stands, with no message,
// no closing steps and no data.dat.
void TDownloaderThread::stop() {
    request_.reset();
    outcome_ = RunOutcome::Stopped;
}

// The failure's row decides the order. ListTransfer has statusFirst, so status 3 is visible behind
// its box; FileSystem shows the box first and the status once it is answered. A fault that does
// not end the run, such as Decoder, stops after the box with outcome_ untouched.
void TDownloaderThread::report(const RunFailure& failure, const std::vector<RunFailure>& foundBefore) {
    showFound(foundBefore);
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

// Recorded twice: met_ answers met() for the whole run, while found_ holds the details until the
// request is over.
void TDownloaderThread::found(RunFailure failure) {
    met_.push_back(failure.fault);
    found_.push_back(std::move(failure));
}

void TDownloaderThread::showFound(const std::vector<RunFailure>& failures) {
    for (const RunFailure& failure : failures)
        if (platform::MessageBox(failureMessage(failure, *settings_.messages)) == platform::IDRETRY)
            tryAgain_ = true;
}

// Leaves the same state as a report() of a failure that ends the run, but opens no box.
void TDownloaderThread::endRun(Fault why) {
    SetStatusCode(kFailedStatus);
    progress.setStatusText(message(kFailedStatus));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
    endedBy_ = why;
}

bool TDownloaderThread::met(Fault fault) const { return std::find(met_.begin(), met_.end(), fault) != met_.end(); }

// The kind follows from the errno value: ENOSPC gives DiskFull, EACCES gives CannotWrite. With
// `needed` left at -1 the headline names no amount of space.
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
        // The position stays below the maximum, so the bar cannot look full: with total 1000,
        // received 400 shows 400 of 1000, and received 1000 shows 999. Without a download the bar
        // is empty, 0 of 1.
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
    // From here on currentPath() gives the empty string, whatever currentFile says.
    files.clear();
    // Comes last, when the bars, the taskbar and the buttons already show the end and tryAgain_
    // holds the answers to the boxes.
    frontEnd_->RunEnded(failedRun, tryAgain_);
}

// Returns a reference, so the empty answer has to be a static that outlives the call.
const std::u16string& TDownloaderThread::currentPath() const {
    static const std::u16string none;
    return currentFile < files.size() ? files[currentFile].path : none;
}

std::filesystem::path TDownloaderThread::launcherFolder() const { return settings_.launcherPath.parent_path(); }

std::u16string TDownloaderThread::message(int index) const { return MessageText(*settings_.messages, index); }

// What the run wants shown goes to the front end as it happens; none of these waits for it.
void TDownloaderThread::SetStatusCode(int code) { frontEnd_->SetStatusCode(code); }

void TDownloaderThread::ShowDetails(bool visible) { frontEnd_->ShowDetails(visible); }

// Keeps the total maximum that was last sent; when this update does not change it, the earlier
// value stands.
void TDownloaderThread::ApplyProgress() {
    if (progress.totalMaximum.changed)
        totalMaximumShown_ = progress.totalMaximum.value;
    frontEnd_->ApplyProgress(progress);
}

void TDownloaderThread::ApplyButtons() { frontEnd_->ApplyButtons(buttonsEnabled); }

void TDownloaderThread::SetTaskbarState(TaskbarState state) { frontEnd_->SetTaskbarState(state); }

} // namespace vantorel::engine
