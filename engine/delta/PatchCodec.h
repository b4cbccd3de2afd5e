#pragma once
// zstd patches: the new version of a file compressed with the old version as its reference
// prefix and long-distance matching, so whatever the two share costs almost nothing. The
// frame records the new file's length; a window of up to 2 GiB reaches across both.
#include "engine/manifest/File.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantorel::engine {

// The largest window a patch may need (2 GiB), and so what a launcher accepts.
inline constexpr int kMaxPatchWindowLog = 31;

// The patch from `old` to `target` at zstd level `level`; nothing when it would be larger
// than `limit` bytes or cannot be made.
std::optional<std::string> makePatch(std::span<const char> old, std::span<const char> target, int level,
                                     std::size_t limit);

enum class PatchOutcome {
    Applied,
    Damaged,        // not a patch, or it does not decode against this old file
    WrongLength,    // it would make a file of another length than the list gives
    WindowTooLarge, // it needs a window past kMaxPatchWindowLog
    ReadFailed,     // the old file or the patch could not be read
    WriteFailed,    // the output could not be written (errno set)
};

// Applies the patch in the open file `patchFd` to the open old file `oldFd`, writing a file
// of exactly `length` bytes to the open, empty file `outFd`, and gives its MD5. Memory stays
// small whatever the sizes: the files are mapped and their pages let go as the work goes.
PatchOutcome applyPatch(int oldFd, int patchFd, int outFd, std::int64_t length, Digest& md5);

} // namespace vantorel::engine
