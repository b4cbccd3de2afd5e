#pragma once
// An installation folder, a release folder served on 127.0.0.1, and one update run at a
// time against them, with everything the run showed kept for the test.
#include "RecordingFrontEnd.h"
#include "ReleaseBuilder.h"
#include "engine/run/DownloaderThread.h"
#include "engine/settings/MessageTable.h"
#include "platform/MessageBox.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/TempDir.h"
#include "tools/kitforge/serve/FileServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

// The English message table of the build.
std::vector<std::u16string> englishTexts();

struct RunResult {
    engine::RunOutcome outcome = engine::RunOutcome::Running;
    RecordingFrontEnd frontEnd;
    std::vector<platform::RecordingMessageService::Entry> boxes;
    std::vector<kitforge::RequestRecord> requests;
    std::vector<RelayedRequest> relayed; // with viaRelay
    std::uint64_t relayedBytes = 0;      // body bytes the relay passed on
    bool waitedForMainThread = false;    // with mainThreadIdle: the run could not end alone

    std::vector<std::u16string> captions() const;
    // The names of every batch, one list per request.
    std::vector<std::vector<std::string>> batches() const;
    std::vector<std::string> gets() const;
};

struct RunOptions {
    bool fullCheck = false;
    bool backup = false;
    bool selfUpdate = false;
    std::vector<kitforge::FaultRule> faults;
    std::string baseUrl; // default: the release's server
    long stallTimeoutSeconds = 60;
    long manifestDeadlineSeconds = 300;
    std::int64_t freeSpaceReserve = 64ll << 20;
    std::int64_t manifestMaxBytes = 256ll << 20;
    std::optional<std::chrono::milliseconds> stopAfter; // the run is asked to stop then
    std::u16string releaseKey;                          // the launcher's release key (base64)
    // A failed transfer that may pass is tried again after this, then twice and four times it.
    std::chrono::milliseconds retryFirstDelay{20};
    int retries = 3;
    int retryBudget = 8;                              // retries in the whole run
    std::chrono::milliseconds noProgressLimit{90000}; // no retry begins later after the last progress
    // The run reaches the server through a CuttingProxy with these rules (and ETags).
    bool viaRelay = false;
    std::vector<RelayRule> relay;
    std::int64_t maxRate = 0;
    // What the player answers to a box that offers Try again.
    int boxAnswer = platform::IDOK;
    // The main thread serves no call posted to it until the run has ended (or 20 s passed).
    bool mainThreadIdle = false;
};

class UpdateRunFixture : public ::testing::Test {
protected:
    TempDir install{"vantorel-install"};
    TempDir releaseDir{"vantorel-release"};
    ReleaseBuilder release{releaseDir.path()};
    engine::MessageTable messages{englishTexts()};
    std::filesystem::path launcher;

    void SetUp() override;
    void TearDown() override;

    RunResult run(const RunOptions& options = {});
    std::string local(const std::string& relative) const; // content of an installed file
    bool exists(const std::string& relative) const;
    double dataDat() const;
    bool hasDataDat() const;
};

} // namespace vantorel::test
