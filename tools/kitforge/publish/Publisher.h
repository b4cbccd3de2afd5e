#pragma once
// Turns a game folder into a release folder that any static web server can serve:
// files.xml plus one .bz2 (a single bzip2 stream) per file. Republishing only compresses
// what changed and removes what is gone. New files are written under temporary names and
// renamed into place once all of them exist, files.xml last; a failure during the renames
// puts back what was already replaced, so a failed publish leaves the previous release as
// it was.
#include "tools/kitforge/publish/ReleaseSwap.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

struct PublishOptions {
    std::filesystem::path source, out;
    std::vector<std::string> critical, once;   // globs over paths with "/" ("*" crosses folders)
    std::optional<std::filesystem::path> self; // the launcher executable
    ReleaseSwap::Rename rename;                // empty: std::filesystem::rename (tests put a failing one in)
    // The private key (kitforge keygen) that signs files.xml; unsigned without one.
    std::optional<std::filesystem::path> sign = std::nullopt;
    // Earlier versions of files of at least 1 MiB kept for patches (0: no patches), and
    // where (default: beside `out`, its name + ".versions"; never inside it).
    std::size_t keepVersions = 3;
    std::optional<std::filesystem::path> versions = std::nullopt;
    std::function<void(const std::string&)> progress = {}; // the patches' progress, line by line
    // A link to a file outside the source folder is refused unless this is set.
    bool followLinks = false;
    // A file holding a private key is refused unless this is set.
    bool allowPrivateKeys = false;
};

struct PublishSummary {
    std::size_t files = 0;             // entries of the manifest, the self entry included
    std::size_t compressed = 0;        // of which compressed by this run
    std::size_t reused = 0;            // of which kept from the previous release
    std::size_t removed = 0;           // .bz2 files removed because their file is gone
    std::uint64_t bytes = 0;           // uncompressed size of all entries
    std::uint64_t compressedBytes = 0; // size of all their .bz2 files
    double seconds = 0;
    double timestamp = 0;
    std::string signedWith{};      // the public key (base64) of the signature; empty when unsigned
    bool signatureDropped = false; // the release replaced was signed, this one is not
    std::size_t patchesMade = 0, patchesReused = 0, patchesDropped = 0;
    std::uint64_t patchBytes = 0; // of the patches deltas.xml lists
    std::uintmax_t keptBytes = 0; // of the earlier versions kept outside the release
    // A file of the release at the place where launchers keep their update stamp
    // ("data.dat" beside the game client's folder); empty when there is none.
    std::string stampFile{};
    // The game client's path in the settings record of the launcher, when it was too long
    // to be read whole (UTF-8); empty otherwise.
    std::string tooLong{};
};

// The place of the launchers' update stamp in the installation, with "/" between folders:
// "data.dat" in the folder of the game client that the settings record of `launcher`
// names, or at the top when it has none; empty when the stamp lies outside. `tooLong`
// holds the game client's path (UTF-8) when it was cut to its bound on the way.
struct StampPlace {
    std::string file;
    std::string tooLong{};
};
StampPlace stampFileOf(const std::optional<std::filesystem::path>& launcher);

// Throws platform::Exception with a one-line reason when it refuses or fails.
PublishSummary publish(const PublishOptions& options);

} // namespace vantorel::kitforge
