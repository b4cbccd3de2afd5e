/*
 * Carries a partly fetched patch over to a later run by pairing the staged part with a small
 * record beside its target. Parts accepted at the start gather in kept_; staging a patch takes a
 * matching part off that list or opens a new one with a fresh record. A part put in waiting_
 * outlives the run unless its target is settled another way. Whatever is still in kept_ is deleted
 * by the final clearing, which therefore has to follow the last staging.
 */
#include "engine/delta/PatchResume.h"

#include "engine/transfer/KeyValueRecord.h"
#include "engine/transfer/ResumeRecord.h"

#include <algorithm>
#include <sys/stat.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstLine = "vantorel patch part 1";

// Gives two lower-case digits per byte, high half first, so 0x0f becomes "0f". holds() compares
// this text exactly, so the case and the leading zeros matter.
std::string sha256Hex(const Sha256& sha) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : sha) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

KeyValueRecord fields(const PatchPartRecord& r) {
    KeyValueRecord record(kFirstLine);
    record.add("staged", r.staged).add("patch", r.patch).add("size", r.size).add("sha256", r.sha256);
    return record;
}

// Exactly four fields must be there, none of them empty, with a positive size. Anything else
// counts as no record, and callers then treat the part as unknown.
std::optional<PatchPartRecord> fromFields(const std::optional<KeyValueRecord>& record) {
    PatchPartRecord r;
    if (!record || record->size() != 4 || !record->get("staged", r.staged) || !record->get("patch", r.patch) ||
        !record->get("size", r.size) || !record->get("sha256", r.sha256))
        return std::nullopt;
    if (r.staged.empty() || r.patch.empty() || r.size <= 0 || r.sha256.size() != 64)
        return std::nullopt;
    return r;
}

std::optional<PatchPartRecord> readRecord(const fs::path& target) {
    return fromFields(readKeyValueRecord(patchRecordPath(target), kFirstLine));
}

} // namespace

PatchPartRecord PatchPartRecord::of(const std::string& part, const Digest& to, const DeltaPatch& wanted) {
    return {part, patchPath(to, wanted.from), wanted.size, sha256Hex(wanted.sha256)};
}

bool PatchPartRecord::holds(const Digest& to, const DeltaPatch& wanted) const {
    // The path carries both versions' digests; size and SHA-256 also tell apart a patch published
    // anew under the same path.
    return patch == patchPath(to, wanted.from) && size == wanted.size && sha256 == sha256Hex(wanted.sha256);
}

std::string PatchPartRecord::text() const { return fields(*this).text(); }

std::optional<PatchPartRecord> PatchPartRecord::fromText(std::string_view text) {
    return fromFields(KeyValueRecord::parse(text, kFirstLine));
}

// For example, "data/a.bin" gives "data/.a.bin.resume-patch".
fs::path patchRecordPath(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".resume-patch");
}

// Uses lstat, so a symbolic link is judged as a link and refused. A part exactly as long as its
// patch is accepted, since it may be complete.
bool PatchParts::keep(const fs::path& staged) {
    const fs::path target = stagedTarget(staged);
    if (target.empty())
        return false;
    const auto record = readRecord(target);
    struct stat s {};
    // Only a plain file with no other name (no hard link to a file elsewhere) is kept.
    if (!record || record->staged != staged.filename().string() || ::lstat(staged.c_str(), &s) != 0 ||
        !S_ISREG(s.st_mode) || s.st_nlink != 1 || s.st_size > record->size)
        return false;
    if (std::find(kept_.begin(), kept_.end(), staged) == kept_.end())
        kept_.push_back(staged);
    return true;
}

std::optional<std::int64_t> PatchParts::stage(const fs::path& target, const Digest& to, const DeltaPatch& patch,
                                              StagedFile& part) {
    const fs::path final = StagedFile::finalTarget(target);
    // The part's name was read from disk, so it must have the form of a staged name of this target
    // before it is joined to the folder and opened.
    if (const auto record = readRecord(final);
        record && record->holds(to, patch) && isStagedNameOf(final, record->staged)) {
        struct stat s {};
        if (part.adopt(final, final.parent_path() / record->staged) && ::fstat(part.descriptor(), &s) == 0 &&
            s.st_size <= patch.size) {
            // Off the list, or dropUnused() would delete the part now in use.
            std::erase_if(kept_, [&](const fs::path& p) { return p.filename() == record->staged; });
            // With 300 of 1000 bytes here this gives 300, where the fetch goes on; a result equal
            // to patch.size means nothing is left to fetch.
            return static_cast<std::int64_t>(s.st_size);
        }
        part.discard(); // one that would not be taken up stays in kept_ and goes with the rest
    }
    if (!part.open(target))
        return std::nullopt;
    // Without its record the part is only this run's: a failure to write it costs no more.
    writeKeyValueRecord(patchRecordPath(final),
                        fields(PatchPartRecord::of(part.temporaryPath().filename().string(), to, patch)));
    return 0;
}

void PatchParts::keepForLater(const fs::path& target, StagedFile& part) {
    part.keep();
    waiting_.push_back(StagedFile::finalTarget(target));
}

void PatchParts::forget(const fs::path& target) {
    std::error_code ec;
    fs::remove(patchRecordPath(StagedFile::finalTarget(target)), ec);
}

// Touches only targets that keepForLater() listed in this run; for others it returns without
// reading the disk.
void PatchParts::settled(const fs::path& target) {
    if (waiting_.empty())
        return;
    const fs::path final = StagedFile::finalTarget(target);
    if (std::erase(waiting_, final) == 0)
        return;
    std::error_code ec;
    // The record is the only place that names the part, so it is read before it is removed.
    if (const auto record = readRecord(final); record && isStagedNameOf(final, record->staged))
        fs::remove(final.parent_path() / record->staged, ec);
    fs::remove(patchRecordPath(final), ec);
}

void PatchParts::dropUnused() {
    std::error_code ec;
    for (const fs::path& staged : kept_) {
        const fs::path target = stagedTarget(staged);
        // stage() may have written a new record for the same target, naming another part. That
        // record must survive, so it goes only while it still names this one.
        if (const auto record = readRecord(target); record && record->staged == staged.filename().string())
            fs::remove(patchRecordPath(target), ec);
        fs::remove(staged, ec);
    }
    kept_.clear();
}

} // namespace vantorel::engine
