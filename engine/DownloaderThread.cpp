#include "engine/DownloaderThread.h"

#include "engine/Leftovers.h"
#include "engine/LocalState.h"
#include "engine/ManifestSignature.h"
#include "engine/TextConvert.h"
#include "engine/TransferState.h"
#include "platform/Exception.h"
#include "platform/Invariant.h"
#include "platform/MessageBox.h"
#include "platform/PerformanceCounter.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace vantorel::engine {

using platform::MB_ICONERROR;
using platform::TThread;

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& s, double* storedTimestamp)
    : TThread(createSuspended), baseUrl_(s.baseUrl), gamePath_(s.gamePath), backup_(s.backup), fullCheck_(s.fullCheck),
      frontEnd_(s.frontEnd), messages_(s.messages), skipPeerVerify_(s.skipPeerVerify),
      skipHostVerify_(s.skipHostVerify),
      launcherPath_(s.launcherPath.empty() ? platform::ApplicationExeName() : s.launcherPath),
      actAsLauncher_(s.selfUpdate), restartArguments_(s.restartArguments), connectTimeout_(s.connectTimeoutSeconds),
      stallTimeout_(s.stallTimeoutSeconds), manifestDeadline_(s.manifestDeadlineSeconds),
      freeSpaceReserve_(s.freeSpaceReserve), manifestMaxBytes_(s.manifestMaxBytes),
      decodeThreads_(s.decodeThreads == 0 ? bz2::usableCores() : s.decodeThreads), releaseKey_(s.releaseKey),
      storedTimestamp_(storedTimestamp), rateLimit_(s.maxRate > 0 ? std::max(s.maxRate, kMinimumRate) : 0),
      retrySettings_(s.retry) {
    if (baseUrl_.empty() || baseUrl_.back() != u'/') {
        platform::MessageBox(u"Address is not ending with \"/\"! (Did you use Kitforge?)", u"Error", MB_ICONERROR);
        platform::ExitProcess(1);
    }
    VANTOREL_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, kEngineSource);
    counterFrequency = platform::QueryPerformanceFrequency();
    strm.bzalloc = nullptr;
    strm.bzfree = nullptr;
    strm.opaque = nullptr;
    if (!createSuspended)
        Start();
}

TDownloaderThread::~TDownloaderThread() {
    WaitFor();
    curl_global_cleanup();
}

void TDownloaderThread::Execute() {
    try {
        run();
    } catch (const std::exception& e) {
        outcome_ = RunOutcome::EndedByException;
        abandonFile();
        const std::string text = e.what();
        TThread::Synchronize([&] { frontEnd_->ShowException(text); });
    }
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
}

void TDownloaderThread::run() {
    pugi::xml_document doc;
    files.clear();
    retry_ = RetryPolicy(retrySettings_);
    // What a run that did not finish left behind goes before anything is written: first from
    // the installation's own folder, then, once the list is known, from its entries' folders.
    const KeepLeftover keep = [this](const std::filesystem::path& staged) { return keepStagedFile(staged); };
    removeLeftovers(launcherFolder(), {"."}, keep);
    handle_ = curl_easy_init();
    if (handle_ == nullptr) {
        failurePath(u"");
        closingSteps();
        return;
    }
    ShowDetails(true);
    buttonsEnabled = false;
    ApplyButtons();

    SetStatusCode(8);
    progress.setStatusText(message(8));
    ApplyProgress();

    url = platform::utf16ToUtf8(baseUrl_) + "files.xml";
    manifestText.clear();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &TDownloaderThread::manifestSink);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &TDownloaderThread::headerSink);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    if (skipPeerVerify_)
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 0L);
    if (skipHostVerify_)
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L); // a worker thread must not get SIGALRM
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, curlError_);
    setTimeouts(handle_);

    progress.setSpeedText(u"");
    ApplyProgress();

    // A list that drips in just above the stall rate is still given up in the end: its
    // deadline covers every try and every wait between them.
    const auto listDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(manifestDeadline_);
    TransferFailure failure = TransferFailure::None;
    CURLcode rc = CURLE_OK;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(listDeadline - std::chrono::steady_clock::now());
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
        speedStart = platform::QueryPerformanceCounter();
        contentLength_ = -1;
        manifestTooLarge_ = false;
        manifestText.clear();
        answer_ = {};
        beginRequest(handle_);
        rc = curl_easy_perform(handle_);
        failure = endRequest(handle_, rc);
        if (manifestTooLarge_ || !waitToRetry(failure, u"files.xml", listDeadline))
            break;
        SetStatusCode(8);
        progress.setStatusText(message(8));
        ApplyProgress();
    }
    curl_easy_reset(handle_);
    if (stopped())
        return;
    if (manifestTooLarge_) {
        refuseList(u"The update list is larger than " + platform::utf8ToUtf16(std::to_string(manifestMaxBytes_)) +
                   u" bytes");
        return;
    }
    // A list cut short is never taken for the whole one, nor an error page for the list.
    if (failure != TransferFailure::None ||
        (contentLength_ >= 0 && static_cast<std::int64_t>(manifestText.size()) != contentLength_)) {
        const FailureKind kind =
            failure == TransferFailure::None ? FailureKind::ConnectionLost : transferKind(failure, rc);
        failurePath(u"", transferError(rc), Failure{kind, u"", lastHttpStatus_});
        closingSteps();
        return;
    }
    // A launcher that carries a release key reads nothing of a list its key did not sign.
    const auto trusted = trustedLength(manifestText, releaseKey_);
    if (!trusted) {
        failurePath(message(12));
        closingSteps();
        return;
    }
    manifestText.resize(*trusted);
    retry_.progress();

    progress.setStatusText(u"").setSpeedText(u"");
    ShowDetails(false);
    ApplyProgress();

    ManifestHead head;
    try {
        head = ReadManifest(doc, manifestText);
        // A signed list older than the installation is an old release played back.
        if (!releaseKey_.empty() && olderThanInstalled(head.timestamp, *storedTimestamp_)) {
            failurePath(message(12));
            closingSteps();
            return;
        }
        if (head.self && actAsLauncher_) {
            switch (SelfUpdate(*head.self)) {
            case SelfUpdateResult::NothingToDo:
                break;
            case SelfUpdateResult::Succeeded:
                outcome_ = RunOutcome::SelfUpdated;
                return;
            case SelfUpdateResult::Failed:
                failurePath(
                    shownPath(Utf8ToText(head.self->path)), {},
                    Failure{transferKind(lastFailure_, lastCode_), Utf8ToText(head.self->path), lastHttpStatus_});
                closingSteps();
                return;
            }
        }
        ReadEntries(head.lastHeadNode, files);
    } catch (const ManifestRefused& refused) {
        refuseList(platform::utf8ToUtf16(refused.what()));
        return;
    }
    manifestText.clear();
    manifestText.shrink_to_fit();
    // data.dat is the launcher's: a game that ships a file of that name does not get it
    // installed over the stamp.
    const std::filesystem::path stamp = dataDatPath(launcherPath_, gamePath_);
    std::erase_if(files, [&](const File& f) { return landsOnStamp(launcherFolder(), f.path, stamp); });
    removeLeftovers(launcherFolder(), stagingFolders(launcherFolder(), files), keep);

    // A timestamp that is not a number is never greater.
    // A stored stamp that is not plausible counts as none.
    const double stored = plausibleStamp(*storedTimestamp_) ? *storedTimestamp_ : 0.0;
    const bool newer = head.timestamp > stored;
    const bool deep = fullCheck_ || newer;
    if (deep && backup_) {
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
    if (newer && !digestMismatch_) {
        if (const int err = saveDataDat(stamp, head.timestamp)) {
            showFileError(err, stamp);
            fileSystemFailure();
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
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
    outcome_ = RunOutcome::Stopped;
    return true;
}

void TDownloaderThread::failurePath(const std::u16string& text, const std::u16string& details,
                                    std::optional<Failure> why) {
    SetStatusCode(3);
    if (why)
        showFailure(*why, u"Unable to download...", text, details);
    else
        platform::MessageBox(text, u"Unable to download...", MB_ICONERROR, details);
    progress.setStatusText(message(3));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
}

void TDownloaderThread::showFailure(const Failure& why, const std::u16string& caption, const std::u16string& text,
                                    const std::u16string& details) {
    platform::Message box;
    box.text = text;
    box.caption = caption;
    box.flags = MB_ICONERROR;
    box.details = details;
    box.headline = failureHeadline(why, *messages_);
    const auto word = [this](int index) {
        return static_cast<std::size_t>(index) < messages_->size() ? message(index) : std::u16string();
    };
    box.tryAgain = word(words::kTryAgain);
    box.showDetails = word(words::kShowDetails);
    box.hideDetails = word(words::kHideDetails);
    if (platform::MessageBox(box) == platform::IDRETRY)
        tryAgain_ = true;
}

void TDownloaderThread::showFileError(int error, const std::filesystem::path& path, std::int64_t needed) {
    fileSystemFailed_ = true;
    const Failure why{fileSystemKind(error), platform::utf8ToUtf16(path.string()), 0, error, needed};
    // The box's own text: what could not be written, or the text for a file in use.
    const std::u16string text = why.kind == FailureKind::FileInUse && messages_->size() > 11
                                    ? message(11)
                                    : platform::utf8ToUtf16(path.string());
    const std::u16string details =
        platform::utf8ToUtf16(std::string(std::strerror(error)) + " (error " + std::to_string(error) + ")");
    showFailure(why, messages_->size() > 9 ? message(9) : u"Update Failed", text, details);
}

bool TDownloaderThread::failed() const {
    return outcome_ == RunOutcome::Failed || outcome_ == RunOutcome::DownloadFailed;
}

void TDownloaderThread::fileSystemFailure() {
    SetStatusCode(3);
    progress.setStatusText(message(3));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
}

// A list the run will not act on: its message, message 3, the closing steps; data.dat
// keeps its stamp.
void TDownloaderThread::refuseList(const std::u16string& text) {
    platform::MessageBox(text, u"Error in XML file!", MB_ICONERROR);
    files.clear();
    SetStatusCode(3);
    progress.setStatusText(message(3));
    ApplyProgress();
    outcome_ = RunOutcome::Failed;
    closingSteps();
}

void TDownloaderThread::closingSteps() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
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

std::u16string TDownloaderThread::transferError(CURLcode rc) const {
    if (lastFailure_ == TransferFailure::ErrorStatus)
        return u"The server answered with status " + platform::utf8ToUtf16(std::to_string(lastHttpStatus_));
    if (rc == CURLE_OK || rc == CURLE_WRITE_ERROR || rc == CURLE_ABORTED_BY_CALLBACK)
        return {};
    return platform::utf8ToUtf16(curlError_[0] != '\0' ? std::string(curlError_) : curl_easy_strerror(rc));
}

const std::u16string& TDownloaderThread::currentPath() const {
    static const std::u16string none;
    return currentFile < files.size() ? files[currentFile].path : none;
}

std::filesystem::path TDownloaderThread::launcherFolder() const { return launcherPath_.parent_path(); }

std::u16string TDownloaderThread::message(int index) const { return MessageText(*messages_, index); }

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
