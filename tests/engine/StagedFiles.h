#pragma once
// The staged files (parts, records) a test finds left in a folder.
#include "engine/install/StagedFile.h"

#include <filesystem>
#include <vector>

namespace vantorel::engine::test_files {

// The files with a staged name directly in `folder`, or anywhere below it when `deep`.
inline std::vector<std::filesystem::path> stagedFiles(const std::filesystem::path& folder, bool deep = false) {
    std::vector<std::filesystem::path> found;
    auto take = [&](const std::filesystem::directory_entry& e) {
        if (isStagedName(e.path().filename().string()))
            found.push_back(e.path());
    };
    if (deep)
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            take(e);
    else
        for (const auto& e : std::filesystem::directory_iterator(folder))
            take(e);
    return found;
}

} // namespace vantorel::engine::test_files
