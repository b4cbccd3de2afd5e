#pragma once
// One update run on its worker thread: fetch the manifest, replace the launcher when the
// manifest has a newer one, check the local files, fetch what is missing or different,
// record the manifest's timestamp, enable the buttons.
#include "engine/BatchList.h"
#include "engine/DigestCache.h"
#include "engine/DownloadSettings.h"
#include "engine/FailureWords.h"
#include "engine/File.h"
#include "engine/Manifest.h"
#include "engine/ProgressInfo.h"
#include "engine/RateLimit.h"
#include "engine/ResponseHeaders.h"
#include "engine/RetryPolicy.h"
#include "engine/StagedFile.h"
#include "engine/TransferFailure.h"
#include "engine/bz2/BlockLedger.h"
#include "engine/bz2/StreamDecoder.h"
#include "engine/delta/DeltaIndex.h"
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
    EndedByException, // shown through the exception display; no closing steps
    Stopped,          // asked to stop (the window is closing): ended quietly, data.dat untouched
};

class TDownloaderThread : public platform::TThread {
public:
    // Ends the process with exit code 1 after a message when the base address does not end
    // with "/". `storedTimestamp` is owned by the caller and outlives the run.
    TDownloaderThread(bool createSuspended, const DownloadSettings& settings, double* storedTimestamp);
    ~TDownloaderThread() override;

    RunOutcome outcome() const { return outcome_; }

    // The pieces of a run, exposed for the tests of each.
    static std::string batchBody(const std::string& batchList);

protected:
    void Execute() override;

private:
    enum class SelfUpdateResult { NothingToDo, Succeeded, Failed };
    // How a download phase ended. A phase that failed for a reason of its own (an error
    // answer, the local file system) leaves the run to its closing steps; any other failure
    // ends the program.
    enum class PhaseEnd { Completed, Failed, FailedRunGoesOn };

    // Steps of the run.
    void run();
    // True, with the outcome set, once the run has been asked to stop.
    bool stopped();
    // `text` names what could not be fetched; empty while nothing is current. `details` is
    // what the transfer library said, if anything.
    void failurePath(const std::u16string& text, const std::u16string& details = {},
                     std::optional<Failure> why = std::nullopt);
    // Shows a box of the run's failure with the player's words (`why`) and a Try again
    // button; the player's answer is kept for the end of the run.
    void showFailure(const Failure& why, const std::u16string& caption, const std::u16string& text,
                     const std::u16string& details);
    // A file or folder of the installation (`path`, shown whole) that could not be written.
    void showFileError(int error, const std::filesystem::path& path, std::int64_t needed = -1);
    bool failed() const;
    void refuseList(const std::u16string& text);
    void closingSteps();
    // A file or folder of the installation that could not be written, already reported:
    // message 3 and the closing steps.
    void fileSystemFailure();
    // Whether a staged file found at the start of a run stays for this run to continue.
    bool keepStagedFile(const std::filesystem::path& staged);
    // The kept parts of files that this run does not fetch as large files go.
    void dropPartsNotWanted();
    SelfUpdateResult SelfUpdate(const SelfEntry& self);
    void CheckFiles(FileList& list, bool deep);
    PhaseEnd DownloadFiles();
    PhaseEnd failPhase();
    bool performFileRequest(CURL* handle, std::size_t requestEnd);
    void reportPhaseFailure();
    // Around every curl_easy_perform: `beginRequest` before it, `endRequest` after it and
    // before the handle is reset; the verdict is kept in lastFailure_.
    void beginRequest(CURL* handle);
    TransferFailure endRequest(CURL* handle, CURLcode code);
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
    // The file sink with the decoding on a pool of threads: the chunk is handed to
    // decoder_, whose output comes back in order through the two functions after it.
    std::size_t onFileChunkOnPool(const char* data, std::size_t length);
    bool writeDecoded(const char* data, std::size_t size);
    bool endDecodedStream();
    void refuseExtraBytes();
    void reportDecoderStop(std::uint64_t chunkStart);
    bool finishDecoding();
    bool openFirstFile();
    bool openNextFile();
    bool openTarget(const std::filesystem::path& target);
    bool finishStream();
    bool acceptDecoded(std::size_t produced);
    void abandonFile();
    // A file the run put in place: its digest is known without reading it.
    void rememberWritten(const File& entry);
    void setTransferOptions(CURL* handle);
    void setTimeouts(CURL* handle);
    // libcurl's progress callback: ends the transfer when the run is asked to stop, and
    // notes when body bytes last arrived.
    static int transferProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t);
    // What libcurl said about a failed request, for the details of the failure's box; empty
    // when the run itself ended the request (it has shown its own message then).
    std::u16string transferError(CURLcode rc) const;

    // Patches (delta/PatchPhase.cpp): the entries the release has a patch for, from the
    // version the check found, are brought up to date from their local file and leave the
    // list; any failure leaves the entry to be fetched whole. False, reported, when the disk
    // has no room for the largest file to fetch.
    bool applyPatches(double listTimestamp);
    std::optional<DeltaIndex> fetchDeltaIndex(double listTimestamp);
    bool updateFromPatch(const File& entry, const DeltaPatch& patch);
    // GETs `url` into `into` (at most `most` bytes), tried again and resumed as a large
    // file is; true when it arrived whole.
    bool fetchWhole(const std::string& url, std::string& into, std::int64_t most, const std::u16string& what);
    static std::size_t patchSink(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t patchHeaderSink(char* data, std::size_t size, std::size_t count, void* self);
    std::string* patchInto_ = nullptr;
    std::int64_t patchMost_ = 0;
    std::int64_t patchResumeAt_ = 0; // bytes of the current fetch already here
    int patchFd_ = -1;               // the fetch goes to this file, or to patchInto_
    bool patchedAny_ = false;

    // Trying again, resuming a large file at a block, the bandwidth limit
    // (TransferRetry.cpp, StagedPart.cpp).
    bool fetchLargeFile();
    void makeRequestDecoder();
    // After a failed request: waits and returns true when it is to be tried again. No wait
    // ends after `deadline`.
    bool waitToRetry(TransferFailure failure, const std::u16string& what,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    static std::size_t fileHeaderSink(char* data, std::size_t size, std::size_t count, void* self);
    std::size_t onFileHeader(const char* data, std::size_t length);
    bool startBody();
    void restartInRequest();
    void noteBlockBoundary(const bz2::ResumePoint& next);
    bool resumeStagedFile(const bz2::ResumePoint& from);
    void restartFile();
    void adoptStagedPart();
    void keepStagedPart();
    bool writeRecord();
    void dropResumeRecord();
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

    // Settings, copied at construction.
    std::u16string baseUrl_;
    std::u16string gamePath_;
    bool backup_;
    bool fullCheck_;
    UpdateFrontEnd* frontEnd_;
    const MessageTable* messages_;
    bool skipPeerVerify_;
    bool skipHostVerify_;
    std::filesystem::path launcherPath_;
    bool actAsLauncher_;
    std::vector<std::string> restartArguments_;
    long connectTimeout_;
    long stallTimeout_;
    long manifestDeadline_;
    std::int64_t freeSpaceReserve_;
    std::int64_t manifestMaxBytes_;
    unsigned decodeThreads_;
    std::u16string releaseKey_;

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
    StagedFile file;               // the file being written, under a temporary name
    std::int64_t decoded_ = 0;     // bytes of the current file decoded so far
    std::int64_t spaceBudget_ = 0; // bytes that may still be written before the reserve
    std::int64_t sinceSpaceCheck_ = 0;
    bool digestMismatch_ = false;     // a received file did not match its hash
    bool fileSystemFailed_ = false;   // a file or folder could not be created or written
    bool phaseStarted_ = false;       // the first chunk of the download phase has arrived
    bool manifestTooLarge_ = false;   // the list passed its bound and was refused
    std::int64_t contentLength_ = -1; // of the list, when the server gave one
    std::string url;
    std::string manifestText;
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::int64_t receivedAtLastSpeed = 0;
    std::int64_t totalMaximumShown_ = 0;
    CURL* handle_ = nullptr;                              // the shared request handle of the run
    CURL* requestHandle_ = nullptr;                       // the handle of the request in flight
    bool statusChecked_ = false;                          // the answer's status was looked at by a sink
    long errorStatus_ = 0;                                // the status of an answer refused as an error page
    TransferFailure lastFailure_ = TransferFailure::None; // of the last request
    CURLcode lastCode_ = CURLE_OK;                        // of the last request
    bool tryAgain_ = false;                               // the player asked for another run
    std::string postFields_;                              // the body of the batch request in flight
    char curlError_[CURL_ERROR_SIZE] = {};                // libcurl's words about the request that failed last
    std::u16string requestError_;                         // transferError of the last file request
    ProgressInfo progress;
    RunOutcome outcome_ = RunOutcome::Running;
    std::unique_ptr<DigestCache> digests_; // of the installation, from the check on

    // Carries the pool's output to the writing steps of the file sink.
    class DecodedOutput : public bz2::DecodeConsumer {
    public:
        explicit DecodedOutput(TDownloaderThread& run) : run_(run) {}
        bool write(const char* data, std::size_t size) override { return run_.writeDecoded(data, size); }
        bool endStream() override { return run_.endDecodedStream(); }
        void blockBoundary(const bz2::ResumePoint& next) override { run_.noteBlockBoundary(next); }

    private:
        TDownloaderThread& run_;
    };
    DecodedOutput decodedOutput_{*this};
    std::unique_ptr<bz2::StreamDecoder> decoder_; // during a file request decoded on the pool
    std::string lastChunk_;                       // the chunk handed to decoder_ last
    std::uint64_t requestInput_ = 0;              // bytes handed to decoder_ in this request
    std::int64_t receivedAtRequest_ = 0;          // `received` when the request began

    // Trying again, resuming, the bandwidth limit.
    struct Validators {
        std::int64_t length = -1; // of the compressed file, from its first whole answer
        std::string etag;
        std::string lastModified;
    };
    RateLimit rateLimit_;
    RetrySettings retrySettings_;
    RetryPolicy retry_{retrySettings_};                   // of the whole run, made afresh when it starts
    curl_off_t bodyBytes_ = 0;                            // of the request in flight, so far
    std::chrono::steady_clock::time_point bodyBytesAt_{}; // when the last of them arrived
    long lastHttpStatus_ = 0;                             // of the last request
    ResponseHeaders answer_;                              // of the answer in progress
    std::optional<bz2::ResumePoint> resumeFrom_;          // the request in flight asks for the rest from here
    std::optional<bz2::ResumePoint> boundary_;            // the latest block start of the large file
    Validators validators_;
    bool trackBlocks_ = false; // a large file's request: its block starts are noted
    bool resumedAttempt_ = false;
    bool startAgain_ = false;                  // the resumed part did not hold: fetch the file whole
    std::unique_ptr<bz2::BlockLedger> ledger_; // in place: where the blocks begin
    std::uint64_t ledgerInput_ = 0;
    std::vector<std::uint64_t> pauses_;
    std::int64_t receivedAtFileStart_ = 0;
    std::filesystem::path recordPath_;             // of the large file being fetched
    std::vector<std::filesystem::path> keptParts_; // staged parts the cleaning kept
    std::chrono::steady_clock::time_point recordWritten_{};
};

} // namespace vantorel::engine
