#pragma once
// The small record kept beside a large file's staged part when a run ends before the file
// is complete, so that the next run can fetch only the rest: which list entry the part
// belongs to, what the server's compressed file looked like (length and validators), and
// where its next block begins.
#include "engine/bz2/ResumePoint.h"
#include "engine/manifest/File.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::engine {

struct ResumeRecord {
    std::string path;         // the entry's path, UTF-8, as the list has it
    std::string hash;         // the entry's digest, 32 hexadecimal digits
    std::int64_t size = 0;    // the entry's compressed size
    std::string staged;       // the staged part's file name, in the target's folder
    std::int64_t length = -1; // the compressed file's length as the server announced it
    std::string etag;
    std::string lastModified;
    bz2::ResumePoint next;

    std::string text() const;
    static std::optional<ResumeRecord> fromText(const std::string& text);
    // Whether it describes `entry` as the list gives it now.
    bool describes(const File& entry) const;
};

// Where the record of `target`'s staged part lives: beside it, hidden.
std::filesystem::path resumeRecordPath(const std::filesystem::path& target);

// Writes the record under a temporary name and renames it into place. False on failure.
bool writeResumeRecord(const std::filesystem::path& where, const ResumeRecord& record);
std::optional<ResumeRecord> readResumeRecord(const std::filesystem::path& where);

// Whether `name` is one the staged parts of `target` take (a record cannot make the run
// adopt or delete any other file).
bool isStagedNameOf(const std::filesystem::path& target, const std::string& name);
// The file a staged part is staged for; empty when the name does not say.
std::filesystem::path stagedTarget(const std::filesystem::path& staged);

} // namespace vantorel::engine
