/*
 * Lets a cut download of a large file go on from a block boundary, in the same run or a later one.
 * boundary_ is the newest point reached, resumeFrom_ the point the next attempt starts at, and
 * validators_ what the server said of the file the part came from. begin must come first for a
 * file; adoptKept then sets boundary_ and validators_, and continueKept makes that the starting
 * point. startAttempt reads resumeFrom_ and endAttempt clears it, so continueAfterCut belongs
 * between one attempt's end and the next one's start.
 */
#include "engine/transfer/LargeFileResume.h"

#include "engine/transfer/ResumeRecord.h"
#include "platform/Text.h"

#include <algorithm>
#include <sys/stat.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

bool LargeFileResume::keepAtStart(const fs::path& staged) {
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
    // Kept only until dropUnwanted has compared its record with the list.
    keptParts_.push_back(staged);
    return true;
}

void LargeFileResume::dropUnwanted(const FileList& files, std::int64_t largeAbove) {
    for (const fs::path& staged : keptParts_) {
        const fs::path where = resumeRecordPath(stagedTarget(staged));
        const auto record = readResumeRecord(where);
        const bool wanted = record && std::any_of(files.begin(), files.end(), [&](const File& f) {
                                return f.size > largeAbove && record->describes(f);
                            });
        if (!wanted) {
            std::error_code ec;
            fs::remove(staged, ec);
            fs::remove(where, ec);
        }
    }
    keptParts_.clear();
}

void LargeFileResume::begin(const File& entry, const fs::path& target) {
    entry_ = entry;
    target_ = target;
    recordPath_ = resumeRecordPath(target);
    boundary_.reset();
    resumeFrom_.reset();
    validators_ = {};
    startAgain_ = false;
}

std::unique_ptr<FileWriter> LargeFileResume::adoptKept(std::int64_t reserve) {
    const auto record = readResumeRecord(recordPath_);
    std::error_code ec;
    if (!record) {
        fs::remove(recordPath_, ec);
        return nullptr;
    }
    // The name comes from a file on disk, so it is adopted or removed only if it is a staged name
    // of this target; otherwise just the record goes.
    const bool ours = isStagedNameOf(target_, record->staged);
    const fs::path part = target_.parent_path() / record->staged;
    std::unique_ptr<FileWriter> writer;
    if (ours && record->describes(*entry_) && record->next.worthResuming())
        writer = FileWriter::adopt(target_, part, entry_->length, reserve);
    if (!writer) {
        if (ours)
            fs::remove(part, ec);
        fs::remove(recordPath_, ec);
        return nullptr;
    }
    // judge compares a 206 answer with these, so that the rest comes from the same file as the
    // part.
    validators_ = {record->length, record->etag, record->lastModified};
    boundary_ = record->next;
    return writer;
}

bool LargeFileResume::continueKept(FileWriter& writer) {
    if (!boundary_ || !writer.cutBack(static_cast<std::int64_t>(boundary_->output))) {
        // Shorter than the record says, or unreadable: from byte 0.
        dropRecord();
        boundary_.reset();
        validators_ = {};
        return false;
    }
    resumeFrom_ = boundary_;
    return true;
}

void LargeFileResume::startAttempt() {
    resumedAttempt_ = resumeFrom_.has_value();
    tracking_ = true;
}

void LargeFileResume::endAttempt() {
    tracking_ = false;
    resumedAttempt_ = false;
    resumeFrom_.reset();
}

LargeFileResume::Body LargeFileResume::judge(const ResponseHeaders& answer) {
    if (!tracking_)
        return Body::Take;
    if (answer.status == 200) {
        Body body = Body::Take;
        if (resumeFrom_) {
            // The whole file came instead of the rest.
            resumeFrom_.reset();
            resumedAttempt_ = false;
            dropRecord();
            boundary_.reset();
            body = Body::FromStart;
        }
        validators_ = {answer.contentLength, answer.etag, answer.lastModified};
        return body;
    }
    if (!resumeFrom_)
        return Body::Take; // an error page: the sink refuses it
    // The server has no such range, so the stored position is of no use for its file.
    if (answer.status == 416) {
        startAgain_ = true;
        return Body::Refuse;
    }
    if (answer.status != 206)
        return Body::Take;
    // byte() is the position in the compressed file, output the count of decoded bytes. Resuming
    // at byte 1000 of 5000 needs a range that starts at 1000 with total 5000, and the same etag
    // and modification date; otherwise pieces of two different files could be joined.
    const bool same = answer.rangeStart == static_cast<std::int64_t>(resumeFrom_->byte()) &&
                      answer.rangeTotal == validators_.length && answer.etag == validators_.etag &&
                      answer.lastModified == validators_.lastModified;
    if (same)
        return Body::Take;
    startAgain_ = true; // the file changed on the server: fetch it whole
    return Body::Refuse;
}

void LargeFileResume::noteBlock(const bz2::ResumePoint& next, const FileWriter* writer) {
    if (!tracking_)
        return;
    // Moved on at each noted block, while the record on disk follows at most about every 50 ms, so
    // a cut within this run can lose less than a killed process does.
    boundary_ = next;
    const auto now = std::chrono::steady_clock::now();
    if (next.worthResuming() && now - recordWritten_ > std::chrono::milliseconds(50)) {
        recordWritten_ = now;
        if (writer != nullptr)
            writeRecord(*writer);
    }
}

bool LargeFileResume::grewPast(std::uint64_t output) const {
    return boundary_ && boundary_->worthResuming() && boundary_->output > output;
}

bool LargeFileResume::continueAfterCut(FileWriter* writer) {
    // Without a known length the range total of a later 206 could not be checked, so such a part
    // is not continued.
    if (!boundary_ || !boundary_->worthResuming() || writer == nullptr || validators_.length <= 0 ||
        !writer->cutBack(static_cast<std::int64_t>(boundary_->output)))
        return false;
    resumeFrom_ = boundary_;
    return true;
}

void LargeFileResume::forgetPart() {
    dropRecord();
    boundary_.reset();
    validators_ = {};
}

bool LargeFileResume::keep(FileWriter* writer) {
    // The record is written before the writer lets go of the part, so a part is left behind only
    // with a record that leads to it.
    if (writer == nullptr || !boundary_ || !boundary_->worthResuming() || !writeRecord(*writer))
        return false; // the part goes with its writer
    writer->keep();
    return true;
}

bool LargeFileResume::writeRecord(const FileWriter& writer) const {
    if (!boundary_ || !entry_ || validators_.length <= 0 || recordPath_.empty())
        return false;
    ResumeRecord r;
    r.path = platform::utf16ToUtf8(entry_->path);
    r.hash = digestToHex(entry_->hash);
    r.size = entry_->size;
    // Just the file name: adoptKept looks for it in the target's folder.
    r.staged = writer.temporaryPath().filename().string();
    r.length = validators_.length;
    r.etag = validators_.etag;
    r.lastModified = validators_.lastModified;
    r.next = *boundary_;
    return writeResumeRecord(recordPath_, r);
}

void LargeFileResume::dropRecord() const {
    if (recordPath_.empty())
        return;
    std::error_code ec;
    fs::remove(recordPath_, ec);
}

} // namespace vantorel::engine
