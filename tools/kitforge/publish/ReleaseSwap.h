#pragma once
// Puts freshly written files in place of the live ones of a release as one step. Every
// move is checked before the first one is made; each live file that gets replaced keeps a
// second name (a hard link, or a copy where links are not possible) until all moves are
// done, so a failure part-way puts every replaced file back and removes every added one.
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace vantorel::kitforge {

class ReleaseSwap {
public:
    using Rename =
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)>;

    // `rename` defaults to std::filesystem::rename; tests put a failing one in.
    explicit ReleaseSwap(Rename rename = {});

    // `staged` is moved to `live` by commit().
    void add(std::filesystem::path staged, std::filesystem::path live);

    // Throws platform::Exception with a one-line reason. Afterwards the live files are
    // either all new or all as they were (the reason says so when one could not be put
    // back). Staged files that were not moved stay where they are.
    void commit();

    // The second name a live file keeps while the swap runs.
    static std::filesystem::path keptNameOf(const std::filesystem::path& live);

private:
    struct Move {
        std::filesystem::path staged, live;
        bool replaces = false; // a live file existed and was kept under its second name
    };

    void check();
    void undo(std::size_t done, std::string& reason);

    Rename rename_;
    std::vector<Move> moves_;
};

} // namespace vantorel::kitforge
