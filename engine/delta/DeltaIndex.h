#pragma once
// deltas.xml, the index of the patches a release carries beside files.xml: for each large
// file, its MD5 and the patches that turn an earlier version of it (known by that version's
// MD5) into it, each with its size and SHA-256. A patch lies at
// "deltas/<new MD5>/<old MD5>.zst": named by content, so a cache can keep it for ever.
// The index carries the timestamp of the files.xml it was published with, and is signed
// the same way (a last line with the signature).
#include "engine/manifest/File.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

inline constexpr char kDeltaIndexName[] = "deltas.xml";

using Sha256 = std::array<std::uint8_t, 32>;

struct DeltaPatch {
    Digest from{};
    std::int64_t size = 0; // bytes of the .zst
    Sha256 sha256{};
};

struct DeltaEntry {
    std::string path; // as in files.xml, "\\" between folders
    Digest to{};
    std::vector<DeltaPatch> patches;
};

struct DeltaIndex {
    double timestamp = 0;
    std::vector<DeltaEntry> entries;

    // The patch that turns the version `from` of the file whose new MD5 is `to`; none when
    // the release carries none.
    const DeltaPatch* find(const Digest& to, const Digest& from) const;
};

// "deltas/<to>/<from>.zst", lower-case hex digits.
std::string patchPath(const Digest& to, const Digest& from);

std::string renderDeltaIndex(const DeltaIndex& index);
// Nothing when the text is not such an index (its signature line, if any, is skipped as a
// comment; checking it is the caller's).
std::optional<DeltaIndex> parseDeltaIndex(std::string_view text);

} // namespace vantorel::engine
