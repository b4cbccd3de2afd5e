// The staged part of a large file between attempts and between runs: cut back to a block
// boundary with its digest rebuilt, kept with a record beside it when a run ends early,
// taken up again by the next run when the record still describes the list's entry.
#include "engine/install/LocalState.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/ResumeRecord.h"
#include "platform/Invariant.h"
#include "platform/Text.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantorel::engine {

namespace fs = std::filesystem;

// The cleaning at the start of a run keeps a part whose record beside its target names it
// and which holds at least what the record says was written.
bool TDownloaderThread::keepStagedFile(const fs::path& staged) {
    const fs::path target = stagedTarget(staged);
    if (target.empty())
        return false;
    const auto record = readResumeRecord(resumeRecordPath(target));
    struct stat s {};
    // Only a plain file with no other name (no hard link to a file elsewhere) is kept.
    if (!record || record->staged != staged.filename().string() || ::lstat(staged.c_str(), &s) != 0 ||
        !S_ISREG(s.st_mode) || s.st_nlink != 1 || static_cast<std::uint64_t>(s.st_size) < record->next.output ||
        !record->next.worthResuming())
        return false;
    keptParts_.push_back(staged);
    return true;
}

void TDownloaderThread::dropPartsNotWanted() {
    for (const fs::path& staged : keptParts_) {
        const fs::path where = resumeRecordPath(stagedTarget(staged));
        const auto record = readResumeRecord(where);
        const bool wanted = record && std::any_of(files.begin(), files.end(), [&](const File& f) {
                                return f.size > kSingleFileThreshold && record->describes(f);
                            });
        if (!wanted) {
            std::error_code ec;
            fs::remove(staged, ec);
            fs::remove(where, ec);
        }
    }
    keptParts_.clear();
}

// Cuts the staged file back to the bytes before `from` and digests them again.
bool TDownloaderThread::resumeStagedFile(const bz2::ResumePoint& from) {
    if (!writer_ || !writer_->cutBack(static_cast<std::int64_t>(from.output)))
        return false;
    received = receivedAtFileStart_ + static_cast<std::int64_t>(from.byte());
    return true;
}

bool TDownloaderThread::writeRecord() {
    if (!boundary_ || !writer_ || validators_.length <= 0 || recordPath_.empty())
        return false;
    const File& entry = files[currentFile];
    ResumeRecord r;
    r.path = platform::utf16ToUtf8(entry.path);
    r.hash = digestToHex(entry.hash);
    r.size = entry.size;
    r.length = validators_.length;
    r.etag = validators_.etag;
    r.lastModified = validators_.lastModified;
    r.next = *boundary_;
    return writer_->record(recordPath_, std::move(r));
}

void TDownloaderThread::dropResumeRecord() {
    if (recordPath_.empty())
        return;
    std::error_code ec;
    fs::remove(recordPath_, ec);
}

// The run ends during a large file: keep the part for the next run when it can resume it.
void TDownloaderThread::keepStagedPart() {
    if (!writer_ || !boundary_ || !boundary_->worthResuming() || !writeRecord())
        return; // the part goes with abandonFile()
    writer_->keep();
    writer_.reset();
}

// A part kept by an earlier run for the entry at currentFile: taken up when its record
// still describes the entry and the part holds what the record says; otherwise both go.
void TDownloaderThread::adoptStagedPart() {
    const File& entry = files[currentFile];
    if (platform::utf8ToUtf16(settings_.launcherPath.filename().string()) == entry.path)
        return; // the launcher's own file is staged under another name
    const auto record = readResumeRecord(recordPath_);
    std::error_code ec;
    if (!record) {
        fs::remove(recordPath_, ec);
        return;
    }
    const fs::path target = StagedFile::finalTarget(localPath(entry.path));
    const bool ours = isStagedNameOf(target, record->staged);
    const fs::path part = target.parent_path() / record->staged;
    bool adopted = false;
    if (ours && record->describes(entry) && record->next.worthResuming()) {
        writer_ = FileWriter::adopt(target, part, entry.length, settings_.freeSpaceReserve);
        adopted = writer_ != nullptr;
    }
    if (!adopted) {
        if (ours)
            fs::remove(part, ec);
        fs::remove(recordPath_, ec);
        return;
    }
    validators_ = {record->length, record->etag, record->lastModified};
    boundary_ = record->next;
    if (!phaseStarted_) {
        phaseStarted_ = true;
        SetStatusCode(-4);
        ShowDetails(true);
        progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size).setSpeedText(u"");
        ApplyProgress();
        receivedAtLastSpeed = 0;
    } else {
        progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size);
    }
    if (!resumeStagedFile(record->next)) {
        // Shorter than the record says, or unreadable: start again.
        writer_.reset();
        fs::remove(recordPath_, ec);
        boundary_.reset();
        validators_ = {};
        return;
    }
    resumeFrom_ = record->next;
}

} // namespace vantorel::engine
