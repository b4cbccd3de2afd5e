/*
 * Keeps file contents in a folder under their MD5 names, with an index from path to versions. The
 * constructor loads both text files into memory; add copies content in and reorders a history,
 * markDropped notes a pair, and save trims the state, writes it back and deletes contents no
 * history names. Until save runs, the lists on disk stay as they were. Two paths with the same
 * content share one stored file.
 */
#include "tools/kitforge/publish/KeptVersions.h"

#include "platform/Exception.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vantorel::kitforge {

namespace fs = std::filesystem;

namespace {

bool isMd5(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The rename comes after a complete write, so a failed write leaves the old list whole.
void writeWhole(const fs::path& file, const std::string& text) {
    auto temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw platform::Exception("cannot write " + temporary.string());
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec)
        throw platform::Exception("cannot write " + file.string() + ": " + ec.message());
}

} // namespace

KeptVersions::KeptVersions(fs::path folder) : folder_(std::move(folder)) {
    std::ifstream in(folder_ / "history.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::size_t count = 0;
        fields >> count;
        std::vector<std::string> versions(count);
        for (auto& v : versions)
            fields >> v;
        std::string path;
        // Eats the one space after the last MD5, so getline takes the rest as the path, inner
        // spaces included: "1 <MD5> maps/old town.dat" gives "maps/old town.dat".
        fields.get();
        std::getline(fields, path);
        if (!fields.eof() && fields.fail())
            throw platform::Exception("damaged " + (folder_ / "history.txt").string());
        if (path.empty() || !std::all_of(versions.begin(), versions.end(), isMd5))
            throw platform::Exception("damaged " + (folder_ / "history.txt").string());
        history_[path] = std::move(versions);
    }
    std::ifstream dropped(folder_ / "dropped.txt", std::ios::binary);
    while (std::getline(dropped, line))
        dropped_.insert(line);
}

fs::path KeptVersions::defaultFolder(const fs::path& out) {
    auto name = out.filename();
    if (name.empty())
        name = out.parent_path().filename();
    return out.parent_path() / (name.string() + ".versions");
}

std::vector<std::string> KeptVersions::earlier(const std::string& path, const std::string& current,
                                               std::size_t count) const {
    std::vector<std::string> out;
    const auto it = history_.find(path);
    if (it == history_.end())
        return out;
    std::error_code ec;
    for (const auto& md5 : it->second) {
        if (out.size() == count)
            break;
        // current need not be in the history yet, as when a new version is being published. A
        // version whose content is gone is passed over and does not use up count.
        if (md5 != current && fs::is_regular_file(contentOf(md5), ec))
            out.push_back(md5);
    }
    return out;
}

void KeptVersions::add(const std::string& path, const std::string& md5, const fs::path& file) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const auto target = contentOf(md5);
    // A file under this name is taken to hold this content and is not copied again. Copying
    // through a temporary name keeps that true after an interrupted copy.
    if (!fs::is_regular_file(target, ec)) {
        auto temporary = target;
        temporary += ".new";
        fs::copy_file(file, temporary, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::rename(temporary, target, ec);
        if (ec)
            throw platform::Exception("cannot keep a copy of " + file.string() + " in " + folder_.string() + ": " +
                                      ec.message());
    }
    auto& versions = history_[path];
    // Removing it first keeps a version from appearing twice: adding C to A, B, C gives C, A, B.
    std::erase(versions, md5);
    versions.insert(versions.begin(), md5);
}

void KeptVersions::save(const std::set<std::string>& paths, std::size_t keep) {
    std::erase_if(history_, [&](const auto& item) { return !paths.contains(item.first); });
    std::set<std::string> named;
    std::string text;
    for (auto& [path, versions] : history_) {
        // One more than keep, for the current version in front: keep 3 leaves up to four.
        if (versions.size() > keep + 1)
            versions.resize(keep + 1);
        text += std::to_string(versions.size());
        for (const auto& v : versions) {
            text += " " + v;
            named.insert(v);
        }
        text += " " + path + "\n";
    }
    std::error_code ec;
    // With nothing to record and no store yet, no empty folder is created.
    if (history_.empty() && !fs::exists(folder_, ec))
        return;
    fs::create_directories(folder_, ec);
    // The lists are written before contents are deleted, so a stop in between leaves spare files,
    // not histories that name contents already removed.
    writeWhole(folder_ / "history.txt", text);
    std::string dropped;
    // The first 32 characters are the new version's MD5. Once no history names it, the pair is
    // left out.
    for (const auto& pair : dropped_)
        if (named.contains(pair.substr(0, 32)))
            dropped += pair + "\n";
    writeWhole(folder_ / "dropped.txt", dropped);
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (isMd5(name) && !named.contains(name))
            fs::remove(it->path(), ec);
    }
}

std::uintmax_t KeptVersions::bytes() const {
    std::uintmax_t total = 0;
    std::error_code ec;
    // Content shared by two paths is counted once.
    std::set<std::string> counted;
    for (const auto& [path, versions] : history_)
        for (const auto& v : versions)
            if (counted.insert(v).second)
                total += fs::file_size(contentOf(v), ec);
    return total;
}

} // namespace vantorel::kitforge
