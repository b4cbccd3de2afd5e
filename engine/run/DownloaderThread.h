#pragma once
// One update run on its worker thread: fetch the manifest, replace the launcher when the
// manifest has a newer one, check the local files, fetch what is missing or different,
// record the manifest's timestamp, enable the buttons.
#include "engine/bz2/StreamDecoder.h"
#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchFetch.h"
#include "engine/delta/PatchResume.h"
#include "engine/install/DigestCache.h"
#include "engine/install/Leftovers.h"
#include "engine/install/StagedFile.h"
#include "engine/manifest/File.h"
#include "engine/manifest/Manifest.h"
#include "engine/run/CheckPhase.h"
#include "engine/run/FailureWords.h"
#include "engine/run/ListPhase.h"
#include "engine/run/ProgressInfo.h"
#include "engine/run/Result.h"
#include "engine/run/RunFailure.h"
#include "engine/settings/DownloadSettings.h"
#include "engine/transfer/BatchList.h"
#include "engine/transfer/FileWriter.h"
#include "engine/transfer/LargeFileResume.h"
#include "engine/transfer/RateLimit.h"
#include "engine/transfer/Request.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/RetryPolicy.h"
#include "engine/transfer/TransferFailure.h"
#include "platform/Thread.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::engine {

inline constexpr std::int64_t kSingleFileThreshold = 9437184; // 9 MiB

// How a run ended, for front ends that report it (the terminal tool's exit status).
enum class RunOutcome {
    Running,
    UpToDate,         // message 7
    Updated,          // message 6
    Failed,           // message 3, closing steps done
    DownloadFailed,   // the download phase failed (a transfer or what it delivered), closing steps done
    SelfUpdated,      // the launcher is being replaced
    Refused,          // the settings cannot be used (see settingsFailure): nothing was done
    EndedByException, // shown through the exception display; no closing steps
    Stopped,          // asked to stop (the window is closing): ended quietly, data.dat untouched
};

// Why `settings` cannot be used for a run (a base address that does not end with "/"), if
// they cannot. A front end asks before it starts a run and ends the program with the
// failure's exit status.
std::optional<RunFailure> settingsFailure(const DownloadSettings& settings);

class TDownloaderThread : public platform::TThread {
public:
    // `storedTimestamp` is owned by the caller and outlives the run. Settings that cannot be
    // used (settingsFailure) are reported by the run when it starts, which then ends as
    // RunOutcome::Refused.
    TDownloaderThread(bool createSuspended, const DownloadSettings& settings, double* storedTimestamp);
    ~TDownloaderThread() override;

    RunOutcome outcome() const { return outcome_; }
    // The failure that ended the run, if one did (its row in the failure table gives the
    // terminal tool's exit status).
    std::optional<Fault> endedBy() const { return endedBy_; }

    // The pieces of a run, exposed for the tests of each.
    static std::string batchBody(const std::string& batchList);

protected:
    void Execute() override;

private:
    // How a download phase ended. A phase that failed for a reason of its own (an error
    // answer, the local file system) leaves the run to its closing steps; any other failure
    // ends the program.
    enum class PhaseEnd { Completed, Failed, FailedRunGoesOn };

    // The run: its phases in order, then the one report of what ended it and the closing
    // steps, done once.
    void run();
    Result<Done> runPhases();
    // The phases (engine/run/, delta/PatchPhase.cpp). Each gives the next what it needs, or
    // a failure, or how the run ends.
    Result<Done> cleanPhase();
    Result<ListRead> listPhase();
    Result<Done> selfUpdatePhase(const ManifestHead& head);
    Result<CheckedList> checkPhase(const ListRead& list);
    Result<Done> fetchPhase();
    Result<Done> finishPhase(const CheckedList& checked);
    // Which staged files the cleaning keeps.
    KeepLeftover keepLeftover();
    // The run has been asked to stop: the connection goes, the outcome is Stopped.
    void stop();
    // The one place a failure is reported: the failures found before it first (their boxes
    // only), then its box as the failure table says; a failure that ends the run shows
    // status message 3 and makes the outcome Failed.
    void report(const RunFailure& failure, const std::vector<RunFailure>& foundBefore = {});
    // The boxes of failures found that do not end the run by themselves, in order.
    void showFound(const std::vector<RunFailure>& failures);
    // A failure found by a sink while a request is in flight: the request hands it back
    // when it is over (RequestEnd).
    void found(RunFailure failure);
    // Status message 3, the outcome Failed, for a failure already shown.
    void endRun(Fault why);
    // Whether a failure of this fault has been found in this run.
    bool met(Fault fault) const;
    bool failed() const;
    RunFailure fileFailure(int error, const std::filesystem::path& path, std::int64_t needed = -1) const;
    void closingSteps();
    // Nothing to do, the launcher being replaced (RunEnd::Replaced), or the failure.
    Result<Done> SelfUpdate(const SelfEntry& self);
    void CheckFiles(FileList& list, bool deep);
    PhaseEnd DownloadFiles();
    PhaseEnd failPhase();
    // How a file request ended: whether every stream it asked for is in place, and what the
    // sinks found on the way (a file that could not be written, one that arrived damaged).
    struct RequestEnd {
        bool whole = false;
        std::vector<RunFailure> found;
    };
    RequestEnd performFileRequest(Request& request, std::size_t requestEnd);
    void reportPhaseFailure();
    // A request made with `request` (prepared by the caller) whose verdict, status and
    // library result are kept in lastFailure_, lastHttpStatus_ and lastCode_.
    TransferFailure perform(Request& request);
    // A request of the run's options, its bandwidth limit and its stop.
    std::unique_ptr<Request> makeRequest();
    // True when the answer in flight has an error status: its body is refused unread.
    bool refusesErrorAnswer();

    // libcurl sinks.
    static std::size_t headerSink(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t manifestSink(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t fileSink(char* data, std::size_t size, std::size_t count, void* self);
    std::size_t onHeader(const char* data, std::size_t length);
    std::size_t onManifestChunk(const char* data, std::size_t length);
    std::size_t onFileChunk(const char* data, std::size_t length);
    void showChunkProgress(std::int64_t finishedInput);
    // The file sink hands each chunk to decoder_ (in place or on a pool of threads), whose
    // output comes back in order through the two functions below.
    bool writeDecoded(const char* data, std::size_t size);
    bool endDecodedStream();
    void refuseExtraBytes();
    void reportDecoderStop(std::uint64_t chunkStart);
    bool finishDecoding();
    bool openFirstFile();
    bool openNextFile();
    bool openTarget(const std::filesystem::path& target);
    bool finishStream();
    void abandonFile();
    // A file the run put in place: its digest is known without reading it.
    void rememberWritten(const File& entry);
    // Prepares `request` for a file request to `address`: the file sink and its header sink.
    void prepareFileRequest(Request& request, const std::string& address);

    // Patches (delta/PatchPhase.cpp): the entries the release has a patch for, from the
    // version the check found, are brought up to date from their local file and leave the
    // list; any failure leaves the entry to be fetched whole. A failure when the disk has no
    // room for the largest file to fetch.
    Result<Done> applyPatches(double listTimestamp);
    std::optional<DeltaIndex> fetchDeltaIndex(PatchFetch& fetch, double listTimestamp);
    bool updateFromPatch(PatchFetch& fetch, const File& entry, const DeltaPatch& patch);
    bool patchedAny_ = false;
    PatchParts patchParts_; // patches' staged parts kept between runs (delta/PatchResume.cpp)

    // Trying again, resuming a large file at a block (with largeFile_), the bandwidth limit
    // (TransferRetry.cpp).
    bool fetchLargeFile();
    void makeRequestDecoder();
    // After a failed request: waits and returns true when it is to be tried again. No wait
    // ends after `deadline`.
    bool waitToRetry(TransferFailure failure,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Waits `delay` before a try again, counting it down on the status line; false when the
    // run was asked to stop meanwhile.
    bool countDown(std::chrono::milliseconds delay, FailureKind kind);
    static std::size_t fileHeaderSink(char* data, std::size_t size, std::size_t count, void* self);
    std::size_t onFileHeader(const char* data, std::size_t length);
    void restartInRequest();
    void restartFile();
    void adoptStagedPart();
    void keepStagedPart();
    void throttle(std::size_t bytes);

    // What the run wants shown, published to the front end; none of them waits for it.
    void SetStatusCode(int code);
    void ShowDetails(bool visible);
    void ApplyProgress();
    void ApplyButtons();
    void SetTaskbarState(TaskbarState state);
    std::u16string message(int index) const;
    const std::u16string& currentPath() const;
    std::filesystem::path launcherFolder() const;

    // The settings of the run, with the launcher's path and the decoding threads resolved.
    const DownloadSettings settings_;
    UpdateFrontEnd* const frontEnd_; // settings_.frontEnd: where the notifications go
    double* storedTimestamp_;
    std::int64_t speedStart = 0;
    std::int64_t speedNow = 0;
    std::int64_t counterFrequency = 1;
    bool buttonsEnabled = false;

    // The transfer.
    FileList files;
    std::size_t currentFile = 0; // index into files
    std::size_t requestEnd_ = 0; // the entry after the last one the current request asked for
    int lastDecodeStatus = 0;
    std::unique_ptr<FileWriter> writer_; // the file being written, until it is in place, gone or kept
    bool phaseStarted_ = false;          // the first chunk of the download phase has arrived
    std::optional<RunFailure> refusal_;  // settings that cannot be used
    std::vector<RunFailure> found_;      // failures the sinks found in the request in flight
    std::vector<Fault> met_;             // every failure found in this run
    std::optional<Fault> endedBy_;       // the failure that ended the run
    std::int64_t contentLength_ = -1;    // of the list, when the server gave one
    std::string url;
    std::string manifestText;
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::int64_t receivedAtLastSpeed = 0;
    std::int64_t totalMaximumShown_ = 0;
    std::unique_ptr<Request> request_; // the run's connection: the list, the self-update, patches, batches
    Request* inFlight_ = nullptr;      // the request being made
    TransferFailure lastFailure_ = TransferFailure::None; // of the last request
    CURLcode lastCode_ = CURLE_OK;                        // of the last request
    bool tryAgain_ = false;                               // the player asked for another run
    std::u16string requestError_;                         // the library's words about the last file request
    ProgressInfo progress;
    RunOutcome outcome_ = RunOutcome::Running;
    std::unique_ptr<DigestCache> digests_; // of the installation, from the check on

    // Carries the pool's output to the writing steps of the file sink.
    class DecodedOutput : public bz2::DecodeConsumer {
    public:
        explicit DecodedOutput(TDownloaderThread& run) : run_(run) {}
        bool write(const char* data, std::size_t size) override { return run_.writeDecoded(data, size); }
        bool endStream() override { return run_.endDecodedStream(); }
        void blockBoundary(const bz2::ResumePoint& next) override {
            run_.largeFile_.noteBlock(next, run_.writer_.get());
        }

    private:
        TDownloaderThread& run_;
    };
    DecodedOutput decodedOutput_{*this};
    std::unique_ptr<bz2::StreamDecoder> decoder_; // of the file request in flight
    std::string lastChunk_;                       // the chunk handed to decoder_ last
    std::uint64_t requestInput_ = 0;              // bytes handed to decoder_ in this request
    std::int64_t receivedAtRequest_ = 0;          // `received` when the request began

    // Trying again, resuming, the bandwidth limit.
    RateLimit rateLimit_;
    RetryPolicy retry_{settings_.retry}; // of the whole run, made afresh when it starts
    long lastHttpStatus_ = 0;            // of the last request
    ResponseHeaders answer_;             // of the answer in progress
    LargeFileResume largeFile_;          // where the large file being fetched may go on
    std::int64_t receivedAtFileStart_ = 0;
};

} // namespace vantorel::engine
