/*
 * Converts a ResumeRecord to and from its key-value text, and ties together the names of a target,
 * its record and its staged part. Writing and reading share one list of fields and one first line,
 * so a change to fields() needs the same change in fromFields(). What is read back is checked for
 * range there before a caller sees it.
 */
#include "engine/transfer/ResumeRecord.h"

#include "engine/install/StagedFile.h"
#include "engine/transfer/KeyValueRecord.h"
#include "platform/Text.h"

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstLine = "vantorel resume 1";

KeyValueRecord fields(const ResumeRecord& r) {
    KeyValueRecord record(kFirstLine);
    record.add("path", r.path)
        .add("hash", r.hash)
        .add("size", r.size)
        .add("staged", r.staged)
        .add("length", r.length)
        .add("etag", r.etag)
        .add("last-modified", r.lastModified)
        .add("bit", r.next.bit)
        .add("level", r.next.level)
        .add("crc", r.next.combined)
        .add("written", r.next.output);
    return record;
}

std::optional<ResumeRecord> fromFields(const std::optional<KeyValueRecord>& record) {
    ResumeRecord r;
    // Exactly the eleven fields that fields() writes: a missing, extra or unreadable one discards
    // the whole record, and no half-filled one is returned.
    if (!record || record->size() != 11 || !record->get("path", r.path) || !record->get("hash", r.hash) ||
        !record->get("size", r.size) || !record->get("staged", r.staged) || !record->get("length", r.length) ||
        !record->get("etag", r.etag) || !record->get("last-modified", r.lastModified) ||
        !record->get("bit", r.next.bit) || !record->get("level", r.next.level) ||
        !record->get("crc", r.next.combined) || !record->get("written", r.next.output))
        return std::nullopt;
    // The length is tested before the cast below, which would turn a negative one into a huge
    // number. The next block has to start inside the compressed file.
    if (r.next.level < 1 || r.next.level > 9 || r.length <= 0 || r.staged.empty() ||
        r.next.byte() >= static_cast<std::uint64_t>(r.length))
        return std::nullopt;
    return r;
}

} // namespace

std::string ResumeRecord::text() const { return fields(*this).text(); }

std::optional<ResumeRecord> ResumeRecord::fromText(const std::string& text) {
    return fromFields(KeyValueRecord::parse(text, kFirstLine));
}

bool ResumeRecord::describes(const File& entry) const {
    // A new digest or size in the list is enough to make the record stale, even under the same
    // path.
    return path == platform::utf16ToUtf8(entry.path) && hash == digestToHex(entry.hash) && size == entry.size;
}

fs::path resumeRecordPath(const fs::path& target) {
    // For "data/a.pak" this is "data/.a.pak.resume".
    return target.parent_path() / ("." + target.filename().string() + ".resume");
}

bool isStagedNameOf(const fs::path& target, const std::string& name) {
    const std::string suffix = kStagedSeparator + target.filename().string();
    // The exact size matters: the ending alone would also match the staged part of a longer target
    // name that happens to end the same way.
    return isStagedName(name) && name.size() == kStagedPrefix.size() + kStagedUniqueLength + suffix.size() &&
           name.ends_with(suffix);
}

fs::path stagedTarget(const fs::path& staged) {
    const std::string name = staged.filename().string();
    const std::size_t head = kStagedPrefix.size() + kStagedUniqueLength + 1;
    // A name with nothing after the separator has no target, and an empty path is returned.
    if (!isStagedName(name) || name.size() <= head)
        return {};
    return staged.parent_path() / name.substr(head);
}

bool writeResumeRecord(const fs::path& where, const ResumeRecord& record) {
    return writeKeyValueRecord(where, fields(record));
}

std::optional<ResumeRecord> readResumeRecord(const fs::path& where) {
    return fromFields(readKeyValueRecord(where, kFirstLine));
}

} // namespace vantorel::engine
