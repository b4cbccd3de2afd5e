/*
 * Puts failures into words for the player. transferKind and fileSystemKind reduce a transfer's
 * verdict or an errno value to a FailureKind; failureHeadline turns that kind into a sentence
 * saying what happened and, on a new line, one saying what to do. The sentences come from the
 * message table by index, and fillIn puts paths, statuses and amounts in place of their numbered
 * marks. retryStatus builds the line shown while a transfer waits for its next attempt in the same
 * way.
 */
#include "engine/run/FailureWords.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorel::engine {

namespace {

// Offsets of the table (see resources/strings.txt).
constexpr int kUnreachable = 21;
// These indexes must agree with the order of the table's entries: a shifted entry shows the wrong
// sentence without any error.
constexpr int kCheckConnection = 22;
constexpr int kLost = 23;
constexpr int kStoppedAnswering = 24;
constexpr int kTryAgainOrTell = 25;
constexpr int kNoSuchFile = 26;
constexpr int kTryLater = 27;
constexpr int kServerError = 28;
constexpr int kNoList = 29;
constexpr int kCannotWrite = 30;
constexpr int kMakeWritable = 31;
constexpr int kDiskFullNeeds = 32;
constexpr int kDiskFull = 33;
constexpr int kFreeSpace = 34;
constexpr int kInUse = 35;
constexpr int kDamaged = 36;
constexpr int kPermissionDenied = 42;
constexpr int kReadOnly = 43;
constexpr int kFileInTheWay = 44;
constexpr int kFolderInTheWay = 45;
constexpr int kCouldNotFinish = 50;
constexpr int kFileInUseText = 11;

// A table that ends before the index gives an empty string. failureHeadline relies on this:
// without advice it shows the first sentence alone.
std::u16string text(const MessageTable& m, int index) {
    return static_cast<std::size_t>(index) < m.size() ? m.text(index) : std::u16string();
}

std::u16string number(long long n) { return platform::utf8ToUtf16(std::to_string(n)); }

// The system's reason in the player's words, where the table has them.
std::u16string reason(int error, const MessageTable& m) {
    switch (error) {
    case EACCES:
    case EPERM:
        return text(m, kPermissionDenied);
    case EROFS:
        return text(m, kReadOnly);
    case ENOTDIR:
    case EEXIST:
        return text(m, kFileInTheWay);
    case EISDIR:
        return text(m, kFolderInTheWay);
    // The system's message becomes part of a longer sentence, so its first letter is made small:
    // "Input/output error" turns into "input/output error". Only A to Z are changed; a message
    // starting with another character stays as it is.
    default: {
        std::u16string words = platform::utf8ToUtf16(std::strerror(error));
        if (!words.empty() && words[0] >= u'A' && words[0] <= u'Z')
            words[0] = static_cast<char16_t>(words[0] - u'A' + u'a');
        return words;
    }
    }
}

} // namespace

// `code` counts only for a Connection failure, where it separates a server that was not reached
// from one that broke off. CURLE_GOT_NOTHING means that the connection was made but no answer
// came, so it is worded like a stall. Other codes, such as CURLE_RECV_ERROR, count as a lost
// connection.
FailureKind transferKind(TransferFailure failure, CURLcode code) {
    switch (failure) {
    case TransferFailure::ErrorStatus:
        return FailureKind::ErrorStatus;
    case TransferFailure::Stalled:
        return FailureKind::NoAnswer;
    case TransferFailure::Connection:
        switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FailureKind::ServerUnreachable;
        case CURLE_GOT_NOTHING:
            return FailureKind::NoAnswer;
        default:
            return FailureKind::ConnectionLost;
        }
    case TransferFailure::None:
    case TransferFailure::Refused:
        // A clean end before the streams did, or data the sink refused.
        return FailureKind::Damaged;
    default:
        return FailureKind::Other;
    }
}

// A used-up quota (EDQUOT) is treated as a full disk, since freeing space helps in both cases.
// Other errors, such as EACCES or EROFS, become CannotWrite, and reason() tells them apart in the
// headline.
FailureKind fileSystemKind(int error) {
    switch (error) {
    case ETXTBSY:
    case EBUSY:
        return FailureKind::FileInUse;
    case ENOSPC:
    case EDQUOT:
        return FailureKind::DiskFull;
    default:
        return FailureKind::CannotWrite;
    }
}

std::u16string failureHeadline(const Failure& f, const MessageTable& m) {
    const std::u16string path = shownPath(f.path);
    std::u16string what;
    std::u16string todo;
    switch (f.kind) {
    case FailureKind::ServerUnreachable:
        what = text(m, kUnreachable);
        todo = text(m, kCheckConnection);
        break;
    case FailureKind::ConnectionLost:
        what = text(m, kLost);
        todo = text(m, kCheckConnection);
        break;
    case FailureKind::NoAnswer:
        what = text(m, kStoppedAnswering);
        todo = text(m, kTryAgainOrTell);
        break;
    case FailureKind::ErrorStatus:
        // Both statuses say that the thing asked for is not there. An empty path means the list
        // itself, whose text takes the status as %1; a file's text takes the path as %1 and the
        // status as %2.
        if (f.httpStatus == 404 || f.httpStatus == 410) {
            what = path.empty() ? fillIn(text(m, kNoList), {number(f.httpStatus)})
                                : fillIn(text(m, kNoSuchFile), {path, number(f.httpStatus)});
            todo = text(m, kTryLater);
        } else {
            what = fillIn(text(m, kServerError), {number(f.httpStatus)});
            // The whole chain of || is the condition. A 503, a 408 (timeout) or a 429 (too many
            // requests) may pass with time, so the advice is to try later; a 403 gets the other
            // advice.
            todo = f.httpStatus >= 500 || f.httpStatus == 408 || f.httpStatus == 429 ? text(m, kTryLater)
                                                                                     : text(m, kTryAgainOrTell);
        }
        break;
    case FailureKind::Damaged:
        what = fillIn(text(m, kDamaged), {path});
        todo = text(m, kTryAgainOrTell);
        break;
    case FailureKind::FileInUse:
        what = fillIn(text(m, kInUse), {path});
        // Reuses the text of the file-in-use box, cut down to what follows its first line:
        // "Title", two line breaks and "Close it." leave "Close it.". A text without a line break
        // is used whole.
        todo = text(m, kFileInUseText);
        if (const auto end = todo.find(u'\n'); end != std::u16string::npos)
            todo = todo.substr(todo.find_first_not_of(u'\n', end)); // the sentence after "FILE IN USE!"
        break;
    case FailureKind::DiskFull:
        // The two texts number their marks differently: with an amount it is %1 and the path %2,
        // without one the path is %1. A `needed` of zero or less means that the amount is not
        // known.
        what = f.needed > 0 ? fillIn(text(m, kDiskFullNeeds), {byteAmount(f.needed), path})
                            : fillIn(text(m, kDiskFull), {path});
        todo = text(m, kFreeSpace);
        break;
    case FailureKind::CannotWrite:
        what = fillIn(text(m, kCannotWrite), {path, reason(f.error, m)});
        todo = text(m, kMakeWritable);
        break;
    case FailureKind::Other:
        what = text(m, kCouldNotFinish);
        todo = text(m, kTryAgainOrTell);
        break;
    }
    return todo.empty() ? what : what + u"\n" + todo;
}

// Only an unreachable server and a missing answer have their own line; the remaining kinds, an
// error status among them, share the one for a lost connection. In all three lines %1 is the
// seconds left, %2 the attempt and %3 the number of attempts.
std::u16string retryStatus(FailureKind kind, long seconds, int attempt, int attempts, const MessageTable& m) {
    const int index = kind == FailureKind::ServerUnreachable ? words::kRetryUnreachable
                      : kind == FailureKind::NoAnswer        ? words::kRetryNoAnswer
                                                             : words::kRetryLost;
    return fillIn(text(m, index), {number(seconds), number(attempt), number(attempts)});
}

// Works on its own copy, so the caller's path keeps its backslashes: data\maps\a.bin is shown as
// data/maps/a.bin.
std::u16string shownPath(std::u16string path) {
    for (auto& ch : path)
        if (ch == u'\\')
            ch = u'/';
    return path;
}

// The position of an argument gives its mark, and the number moves on even when the pattern lacks
// that mark. "%1 (status %2)" with a.bin and 404 becomes "a.bin (status 404)". Only the first
// occurrence of a mark is replaced, and an argument without a mark is dropped.
std::u16string fillIn(std::u16string pattern, std::initializer_list<std::u16string> arguments) {
    int n = 1;
    for (const auto& argument : arguments) {
        const std::u16string mark = u"%" + number(n++);
        if (const auto at = pattern.find(mark); at != std::u16string::npos)
            pattern.replace(at, mark.size(), argument);
    }
    return pattern;
}

// Units are powers of 1000, and the digits shrink as the number grows: 999 gives "999 B", 52400
// gives "52 KB", 9437184 gives "9.4 MB", 52428800 gives "52 MB" and 1500000000 gives "1.5 GB". The
// decimal of a megabyte amount is dropped from 10 MB up.
std::u16string byteAmount(std::int64_t bytes) {
    char buffer[32];
    const auto b = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(buffer, sizeof buffer, "%lld B", static_cast<long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(buffer, sizeof buffer, "%.0f KB", b / 1e3);
    else if (bytes < 1000000000)
        std::snprintf(buffer, sizeof buffer, b < 1e7 ? "%.1f MB" : "%.0f MB", b / 1e6);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f GB", b / 1e9);
    return platform::utf8ToUtf16(buffer);
}

} // namespace vantorel::engine
