#pragma once
// Staged files that a run which did not finish (killed, power lost, closed mid-download)
// left behind. Only one update of an installation runs at a time, so when a run starts,
// every staged file in the installation is such a leftover.
#include <cstddef>
#include <filesystem>
#include <functional>

namespace vantorel::engine {

// Asked about each leftover before it is removed: true keeps it (for instance a staged file
// that a later transfer can continue).
using KeepLeftover = std::function<bool(const std::filesystem::path& staged)>;

// Removes every file whose name has the staged form (isStagedName) under `installation`:
// its folders, the folders that symbolic links in it lead to, and the folders of the files
// that its links to files lead to (a file is staged beside the file a link points to).
// Nothing else is touched. Returns how many files were removed; a file that cannot be
// removed stays, and the walk goes on.
std::size_t removeLeftovers(const std::filesystem::path& installation, const KeepLeftover& keep);

} // namespace vantorel::engine
