#pragma once
// What the player is told when a run fails: one table from the kind of failure to the
// words that say what happened and what to do, in the window's language. The box's own
// caption and text stay beside these words; what a library said stays in the details.
#include "engine/settings/MessageTable.h"
#include "engine/transfer/TransferFailure.h"

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace vantorel::engine {

enum class FailureKind {
    ServerUnreachable, // no connection could be made
    ConnectionLost,    // the connection broke during the answer
    NoAnswer,          // the server stopped answering, or answered far too slowly
    ErrorStatus,       // an error answer (400 and above)
    Damaged,           // what arrived is not what the list describes
    FileInUse,         // a file of the installation is in use (ETXTBSY, EBUSY)
    DiskFull,          // ENOSPC, or the free space reserve reached
    CannotWrite,       // any other error of the file system
    Other,             // anything else: the library's words in the details
};

struct Failure {
    FailureKind kind = FailureKind::Other;
    std::u16string path; // what failed: a list path ("\\" or "/"), a local path; empty for the list
    long httpStatus = 0;
    int error = 0;            // the system's error number, for the file system's kinds
    std::int64_t needed = -1; // bytes more that a full disk needs, when known
};

// Message indexes of the player's words (the same offset in every language block).
namespace words {
inline constexpr int kTryAgain = 20;
inline constexpr int kWaitingForAnswer = 37;
inline constexpr int kWaitingForServer = 38;
inline constexpr int kRetryLost = 39;
inline constexpr int kRetryUnreachable = 40;
inline constexpr int kRetryNoAnswer = 41;
inline constexpr int kShowDetails = 46;
inline constexpr int kHideDetails = 47;
inline constexpr int kAnotherUpdate = 48;
inline constexpr int kAnotherUpdateText = 49;
} // namespace words

// The kind of a failed transfer.
FailureKind transferKind(TransferFailure failure, CURLcode code);
// The kind of a file system error.
FailureKind fileSystemKind(int error);

// Two lines: what happened, then what the player can do.
std::u16string failureHeadline(const Failure& failure, const MessageTable& messages);
// The status line while a transfer waits to be tried again: "Connection lost. Trying again
// in 3 s (2 of 4)".
std::u16string retryStatus(FailureKind kind, long seconds, int attempt, int attempts, const MessageTable& messages);

// A path as the player reads it: "/" between folders, whatever the list used.
std::u16string shownPath(std::u16string path);
// "%1", "%2", ... of `pattern` replaced by the arguments in order.
std::u16string fillIn(std::u16string pattern, std::initializer_list<std::u16string> arguments);
// "850 KB", "1.2 GB": decimal units.
std::u16string byteAmount(std::int64_t bytes);

} // namespace vantorel::engine
