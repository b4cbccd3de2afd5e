#pragma once
// Staged files that a run which did not finish (killed, power lost, closed mid-download)
// left behind. Only one update of an installation runs at a time, so when a run starts,
// every staged file in the folders where runs stage is such a leftover.
#include "engine/manifest/File.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace vantorel::engine {

// Asked about each leftover before it is removed: true keeps it (for instance a staged file
// that a later transfer can continue).
using KeepLeftover = std::function<bool(const std::filesystem::path& staged)>;

// Removes the plain files whose name has the staged form (isStagedName) from each of
// `folders` (relative to `installation`), not from the folders below them. A folder that
// lies outside the installation once its links are followed is not visited, nor one that is
// missing; links and anything not named so are never touched. Returns how many files were
// removed; a file that cannot be removed stays, and the cleaning goes on.
std::size_t removeLeftovers(const std::filesystem::path& installation,
                            const std::vector<std::filesystem::path>& folders, const KeepLeftover& keep);

// The folders a run stages the list's entries in: beside each entry's final target, past any
// links (removeLeftovers leaves out those outside the installation), each once.
std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& installation, const FileList& files);

} // namespace vantorel::engine
