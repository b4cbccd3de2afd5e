#pragma once
// Where a large file's transfer may go on when its connection breaks or its run ends: the
// latest block start the decoder reported, the server's validators from the file's first
// whole answer, and the staged part kept between runs with its resume record beside the
// target. It decides, from each answer's head, whether the body continues the part, and
// it writes the record (what the entry was, what the server's file looked like, where the
// next block begins, which staged part it goes with).
#include "engine/bz2/ResumePoint.h"
#include "engine/manifest/File.h"
#include "engine/transfer/FileWriter.h"
#include "engine/transfer/ResponseHeaders.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::engine {

class LargeFileResume {
public:
    // What becomes of an answer's body.
    enum class Body {
        Take,      // as it comes: the rest asked for, the whole file asked for, or an error page
        FromStart, // the whole file instead of the rest: decoded from its first byte, the part gone
        Refuse,    // not the rest of this file (it changed on the server): it is fetched whole again
    };

    // At the start of a run, about each staged file found: true keeps a plain file with no
    // other name that the record beside its target names, holding what the record says.
    bool keepAtStart(const std::filesystem::path& staged);
    // The kept parts whose record describes none of `files` above `largeAbove` bytes go, with
    // their records.
    void dropUnwanted(const FileList& files, std::int64_t largeAbove);

    // The large file `entry`, staged for `target`, is fetched from here on.
    void begin(const File& entry, const std::filesystem::path& target);
    // The part an earlier run kept for the entry, when its record still describes it: a
    // writer for it (cut back by continueKept). Nothing otherwise: the record and the part go.
    std::unique_ptr<FileWriter> adoptKept(std::int64_t reserve);
    // Cuts the adopted part back to the record's block: the next request asks for the rest
    // from there. False (the record gone, the part to be dropped) when the part is shorter.
    bool continueKept(FileWriter& writer);

    // One request for the file: its block starts are noted while it runs.
    void startAttempt();
    void endAttempt();
    // The head of the request's answer is in.
    Body judge(const ResponseHeaders& answer);
    // The decoder reached the block `next`; the record follows it (at most every 50 ms) so
    // that a run that is killed can be resumed.
    void noteBlock(const bz2::ResumePoint& next, const FileWriter* writer);
    // What was kept did not hold (a damaged rest, another digest): the file is fetched whole.
    void partDidNotHold() { startAgain_ = true; }
    // Whether partDidNotHold (or judge) asked for that since the last call.
    bool takeStartAgain() { return std::exchange(startAgain_, false); }

    // After a failed request: cuts `writer`'s part back to its latest block, which the next
    // request asks the rest from. False when there is none worth resuming.
    bool continueAfterCut(FileWriter* writer);
    // Back to byte 0: the record goes, the block and the validators are forgotten.
    void forgetPart();
    // The run ends during the file: the part stays, with its record, when it can be resumed.
    // True when kept (its writer is then done with).
    bool keep(FileWriter* writer);
    // The file arrived whole: its record goes.
    void done() { dropRecord(); }

    bool tracking() const { return tracking_; }
    // The request in flight asks for the rest of a part kept from before.
    bool resumedAttempt() const { return resumedAttempt_; }
    const std::optional<bz2::ResumePoint>& resumeFrom() const { return resumeFrom_; }
    // Decoded bytes the request in flight started from.
    std::uint64_t keptOutput() const { return resumeFrom_ ? resumeFrom_->output : 0; }
    // Whether the part now reaches a block worth resuming past `output` decoded bytes.
    bool grewPast(std::uint64_t output) const;
    const std::filesystem::path& recordPath() const { return recordPath_; }

private:
    struct Validators {
        std::int64_t length = -1; // of the compressed file, from its first whole answer
        std::string etag;
        std::string lastModified;
    };

    bool writeRecord(const FileWriter& writer) const;
    void dropRecord() const;

    std::optional<File> entry_;
    std::filesystem::path target_;
    std::filesystem::path recordPath_;
    std::optional<bz2::ResumePoint> resumeFrom_; // the request in flight asks for the rest from here
    std::optional<bz2::ResumePoint> boundary_;   // the latest block start of the file
    Validators validators_;
    bool tracking_ = false;
    bool resumedAttempt_ = false;
    bool startAgain_ = false;
    std::vector<std::filesystem::path> keptParts_; // staged parts the cleaning kept
    std::chrono::steady_clock::time_point recordWritten_{};
};

} // namespace vantorel::engine
