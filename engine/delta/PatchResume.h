#pragma once
// A patch's staged part kept from one run to the next. A patch is named by its content and
// checked whole against its SHA-256 before it is used, so whatever prefix of it an earlier
// run received is safe to continue with a Range request. The record beside the target,
// written before the first byte arrives, says which patch the part holds; the part's length
// says how much of it is there. A run that ends during the fetch (killed, stopped, cut off)
// leaves both; the next run that wants the same patch takes them up.
#include "engine/delta/DeltaIndex.h"
#include "engine/install/StagedFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

// What the record of a patch part holds.
struct PatchPartRecord {
    std::string staged; // the part's file name, in the target's folder
    std::string patch;  // its path in the release, "deltas/<new MD5>/<old MD5>.zst"
    std::int64_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal digits

    static PatchPartRecord of(const std::string& part, const Digest& to, const DeltaPatch& wanted);
    // Whether the part holds a prefix of `wanted`, the patch to the version `to`.
    bool holds(const Digest& to, const DeltaPatch& wanted) const;
    std::string text() const;
    static std::optional<PatchPartRecord> fromText(std::string_view text);
};

// Where the record of `target`'s patch part lives: beside it, hidden (".NAME.resume-patch").
std::filesystem::path patchRecordPath(const std::filesystem::path& target);

// The patch parts of one run.
class PatchParts {
public:
    // Asked, when the run starts, about each staged file it finds: true keeps a plain file
    // with no other name that the record beside its target names, and no longer than the
    // patch it holds.
    bool keep(const std::filesystem::path& staged);
    // Stages the patch `patch` of `target` (whose new version is `to`) in `part`: the kept
    // part when its record names this patch, otherwise a new one, with its record. Gives the
    // bytes already in the part; nothing when no part could be made.
    std::optional<std::int64_t> stage(const std::filesystem::path& target, const Digest& to, const DeltaPatch& patch,
                                      StagedFile& part);
    // The part of `target` stays on disk, with its record, for a later run to continue.
    void keepForLater(const std::filesystem::path& target, StagedFile& part);
    // The patch of `target` was used or is of no use: its record goes now, its part with
    // the StagedFile that holds it.
    void forget(const std::filesystem::path& target);
    // `target` was put in place another way: a part kept for later for it goes.
    void settled(const std::filesystem::path& target);
    // The parts kept when the run started that no patch of it took up go, with their
    // records.
    void dropUnused();

private:
    std::vector<std::filesystem::path> kept_;    // staged parts, as the cleaning found them
    std::vector<std::filesystem::path> waiting_; // final targets whose part stays for later
};

} // namespace vantorel::engine
