#pragma once
// What a front end hands to an update run.
#include "engine/run/UpdateFrontEnd.h"
#include "engine/settings/MessageTable.h"
#include "engine/transfer/RetryPolicy.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::engine {

// The rate under which a transfer counts as stalled.
inline constexpr long kStallBytesPerSecond = 1024;

struct DownloadSettings {
    std::u16string baseUrl;                 // must end with "/"
    std::u16string gamePath;                // relative to the launcher's folder; "\\" or "/" between folders
    bool backup = false;                    // a deep check first empties the folder "backup"
    bool fullCheck = false;                 // forces a deep check
    UpdateFrontEnd* frontEnd = nullptr;     // the labels, bars and buttons the run reports to
    const MessageTable* messages = nullptr; // the message table of the current language
    bool skipPeerVerify = false;
    bool skipHostVerify = false;
    // The running launcher's executable; empty for the process's own. Its folder holds
    // data.dat (beside the game client's folder) and the update script.
    std::filesystem::path launcherPath;
    // When false the run does not act as the launcher the manifest's self entry describes:
    // it skips the self-update and reads the entries after the self entry as usual.
    bool selfUpdate = true;
    // Arguments to start the new launcher with after a self-update.
    std::vector<std::string> restartArguments;
    // A connection that takes longer to open fails; so does a transfer that moves less than
    // kStallBytesPerSecond over stallTimeoutSeconds, and an update list that has not
    // arrived whole within manifestDeadlineSeconds. A slow transfer above the rate goes on.
    long connectTimeoutSeconds = 30;
    long stallTimeoutSeconds = 60;
    long manifestDeadlineSeconds = 300;
    // A file whose decoded length the list does not give is stopped before the free space
    // of its file system falls under this.
    std::int64_t freeSpaceReserve = 64ll << 20;
    // The largest update list accepted.
    std::int64_t manifestMaxBytes = 256ll << 20;
    // Threads that decode downloaded files: 0 for one per core the process may use; 1
    // decodes each chunk in place as it arrives.
    unsigned decodeThreads = 0;
    // The release key of the settings record (base64 of an Ed25519 public key). When set,
    // the run reads only an update list signed with it, and none older than the stored stamp.
    std::u16string releaseKey;
    // All transfers of the run together take at most this many bytes a second; 0: no limit.
    std::int64_t maxRate = 0;
    // How often and after how long a transfer that failed for a cause that may pass is
    // tried again.
    RetrySettings retry;
};

} // namespace vantorel::engine
