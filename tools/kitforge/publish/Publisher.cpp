#include "tools/kitforge/publish/Publisher.h"

#include "platform/Exception.h"
#include "tools/kitforge/common/PathRules.h"
#include "tools/kitforge/common/RequestBounds.h"
#include "tools/kitforge/common/SideName.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/DeltaPublisher.h"
#include "tools/kitforge/publish/FileDigest.h"
#include "tools/kitforge/publish/ParallelCompressor.h"
#include "tools/kitforge/publish/ReleaseManifest.h"
#include "tools/kitforge/publish/ReleaseSwap.h"
#include "tools/kitforge/settings/LauncherSettings.h"

#include "engine/delta/DeltaIndex.h"
#include "engine/install/StagedFile.h"
#include "engine/manifest/TextConvert.h"
#include "engine/transfer/UrlEscape.h"
#include "platform/InstallationLock.h"
#include "platform/ParallelFor.h"
#include "platform/Text.h"

#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>

namespace vantorel::kitforge {

namespace fs = std::filesystem;

namespace {

struct SourceFile {
    std::string name; // relative, "/" between folders
    fs::path path;
    FileDigest digest;
    bool self = false;
};

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

bool isInside(const fs::path& inner, const fs::path& outer) {
    const auto m = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return m.first == outer.end();
}

bool matchesAny(const std::vector<std::string>& globs, const std::string& name) {
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        return ::fnmatch(toSlashes(glob).c_str(), name.c_str(), FNM_NOESCAPE) == 0;
    });
}

std::string asciiLower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void refuseName(const std::string& name) {
    // The launcher's own names in an installation: a file so named would be taken for a
    // leftover of an unfinished update, or would be its lock.
    const std::string leaf = fs::path(name).filename().string();
    if (engine::isStagedName(leaf) || leaf == platform::kInstallationLockName)
        throw platform::Exception("cannot publish " + inQuotes(name) +
                                  ": the launcher keeps this name for its own files");
    if (const auto why = refusalOfName(name))
        throw platform::Exception("cannot publish " + inQuotes(name) + ": " + *why);
    // The launcher asks for many files at once in a list joined by "*".
    if (name.find('*') != std::string::npos)
        throw platform::Exception("cannot publish " + inQuotes(name) +
                                  ": \"*\" in the path (it separates the names of a batch request)");
    // A large file is fetched by its own address: "GET /" + the escaped path + ".bz2 HTTP/1.1".
    // Web servers refuse a request line over 8 KiB (the built-in server a target over it).
    auto escaped = engine::escapeBytes(name);
    for (std::size_t at = escaped.find("%2F"); at != std::string::npos; at = escaped.find("%2F", at + 1))
        escaped.replace(at, 3, "/");
    const auto line = kRequestLineOverhead + 1 + escaped.size() + 4;
    if (line + 2 > kMaxRequestTargetBytes)
        throw platform::Exception("cannot publish " + inQuotes(name) + ": its address would be " +
                                  std::to_string(escaped.size()) +
                                  " bytes once escaped, too long for a request line of at most 8 KiB "
                                  "(web servers refuse longer ones); use a shorter path");
}

// Where a link leads, for a message: its target fully resolved, or as written when it
// leads nowhere.
std::string linkTarget(const fs::path& link) {
    std::error_code ec;
    const auto resolved = fs::canonical(link, ec);
    if (!ec)
        return resolved.string();
    const auto written = fs::read_symlink(link, ec);
    return ec ? std::string("?") : written.string();
}

std::vector<SourceFile> scanSource(const fs::path& source, bool followLinks) {
    std::vector<SourceFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(source, fs::directory_options::none, ec), end;
    if (ec)
        throw platform::Exception("cannot read " + source.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec)
            throw platform::Exception("cannot read " + source.string() + ": " + ec.message());
        const auto name = it->path().lexically_relative(source).generic_string();
        refuseName(name);
        const auto status = it->status(ec);
        if (it->is_symlink() && fs::is_directory(status))
            throw platform::Exception("cannot publish " + inQuotes(name) + ": link to a folder");
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            throw platform::Exception("cannot publish " + inQuotes(name) + ": not a regular file");
        // Every folder above is a real one (links to folders are refused), so only the
        // file's own link can lead out; `source` is canonical.
        if (it->is_symlink() && !followLinks) {
            const auto target = fs::canonical(it->path(), ec);
            if (ec || !isInside(target, source) || target == source)
                throw platform::Exception("cannot publish " + inQuotes(name) + ": a link to " + linkTarget(it->path()) +
                                          ", outside the game folder (publish it knowingly with --follow-links)");
        }
        files.push_back({name, it->path(), {}, false});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::map<std::string, std::string> folded;
    for (const auto& f : files) {
        const auto [at, fresh] = folded.emplace(asciiLower(f.name), f.name);
        if (!fresh)
            throw platform::Exception("cannot publish " + inQuotes(f.name) + ": differs from " + inQuotes(at->second) +
                                      " only in case");
    }
    return files;
}

double nextTimestamp(const std::optional<ReleaseManifest>& previous) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!previous || std::isnan(previous->timestamp))
        return now;
    if (previous->timestamp >= std::numeric_limits<double>::max())
        throw platform::Exception("the timestamp of the current files.xml cannot grow any more");
    return std::max(now, std::nextafter(previous->timestamp, std::numeric_limits<double>::infinity()));
}

// Whether the release's current files.xml carries a signature line.
bool isSigned(const fs::path& manifest) {
    std::ifstream in(manifest, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return hasSignatureLine(text);
}

fs::path bz2Of(const fs::path& out, const std::string& name) {
    auto path = out / fs::path(name);
    path += ".bz2";
    return path;
}

void removeEmptyFolders(fs::path folder, const fs::path& out) {
    std::error_code ec;
    while (folder != out && isInside(folder, out) && fs::is_empty(folder, ec) && !ec) {
        fs::remove(folder, ec);
        folder = folder.parent_path();
    }
}

} // namespace

StampPlace stampFileOf(const std::optional<fs::path>& launcher) {
    std::optional<engine::SettingsTexts> texts;
    if (launcher)
        texts = readSettingsTexts(*launcher);
    if (!texts)
        return {"data.dat"};
    const engine::BoundedText<std::string> converted = engine::TextToUtf8((*texts)[5]);
    StampPlace place{"data.dat", converted.cut ? platform::utf16ToUtf8((*texts)[5]) : std::string()};
    std::string game = converted.text;
    std::replace(game.begin(), game.end(), '\\', '/');
    const auto folder = fs::path(game).parent_path().lexically_normal();
    if (folder.empty() || folder == ".")
        return place;
    if (folder.is_absolute() || *folder.begin() == "..")
        place.file.clear();
    else
        place.file = (folder / "data.dat").generic_string();
    return place;
}

PublishSummary publish(const PublishOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!fs::is_directory(options.source, ec))
        throw platform::Exception("not a folder: " + options.source.string());
    const auto source = fs::canonical(options.source);
    fs::create_directories(options.out, ec);
    if (ec || !fs::is_directory(options.out))
        throw platform::Exception("cannot create " + options.out.string());
    const auto out = fs::canonical(options.out);
    if (isInside(out, source) || isInside(source, out))
        throw platform::Exception("the source and the release folder must not contain each other");

    const fs::path versions = options.versions ? fs::absolute(*options.versions) : KeptVersions::defaultFolder(out);
    if (isInside(fs::weakly_canonical(versions), out))
        throw platform::Exception("the kept versions must not be inside the release folder (they would be served)");

    std::optional<SigningKey> key;
    if (options.sign)
        key = SigningKey::load(*options.sign);

    auto files = scanSource(source, options.followLinks);
    if (options.self) {
        if (!fs::is_regular_file(*options.self, ec))
            throw platform::Exception("not a file: " + options.self->string());
        const auto name = options.self->filename().string();
        refuseName(name);
        for (const auto& f : files)
            if (asciiLower(f.name) == asciiLower(name))
                throw platform::Exception("cannot publish " + inQuotes(name) + ": the launcher has the same name");
        files.push_back({name, *options.self, {}, true});
    }

    const auto previous = readManifestFile(out / "files.xml");
    const bool signatureDropped = previous && !key && isSigned(out / "files.xml");
    std::map<std::string, ManifestEntry> before;
    if (previous) {
        for (const auto& e : previous->entries)
            before[e.path] = e;
        if (previous->self)
            before[previous->self->path] = *previous->self;
    }
    const double timestamp = nextTimestamp(previous);

    const unsigned threads = platform::usableCores();
    platform::parallelFor(files.size(), threads, [&](std::size_t i) { files[i].digest = digestFile(files[i].path); });
    // Whatever is published is served to anyone and installed on every player's machine.
    if (!options.allowPrivateKeys)
        for (const auto& f : files)
            if (f.digest.privateKey)
                throw platform::Exception("cannot publish " + inQuotes(f.name) +
                                          ": it holds a private key (a PEM PRIVATE KEY block), which every player "
                                          "would receive; remove it from the game folder, or publish it knowingly "
                                          "with --allow-private-keys");

    // What can stay as it is, and what must be compressed.
    ReleaseManifest manifest;
    manifest.timestamp = timestamp;
    std::vector<CompressJob> jobs;
    std::vector<ManifestEntry*> jobEntries;
    std::vector<fs::path> finals; // where each job's file goes
    manifest.entries.reserve(files.size());
    PublishSummary summary;
    for (const auto& f : files) {
        ManifestEntry entry{f.name, f.digest.md5, 0, f.digest.size, false, false};
        if (!f.self) {
            entry.critical = matchesAny(options.critical, f.name);
            entry.once = matchesAny(options.once, f.name);
        }
        const auto old = before.find(f.name);
        const auto target = bz2Of(out, f.name);
        const bool reuse = old != before.end() && old->second.md5 == f.digest.md5 && fs::is_regular_file(target, ec) &&
                           fs::file_size(target, ec) == old->second.size && !ec;
        ManifestEntry* slot = nullptr;
        if (f.self) {
            manifest.self = entry;
            slot = &*manifest.self;
        } else {
            manifest.entries.push_back(entry);
            slot = &manifest.entries.back();
        }
        summary.bytes += f.digest.size;
        if (reuse) {
            slot->size = old->second.size;
            ++summary.reused;
        } else {
            jobs.push_back({f.path, sideNameOf(target, "new"), f.digest.size, f.digest.md5});
            finals.push_back(target);
            jobEntries.push_back(slot);
        }
    }

    // Two files of one folder whose temporary names coincide would overwrite each other.
    std::set<fs::path> temps;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!temps.insert(jobs[i].target).second)
            throw platform::Exception("cannot publish " + finals[i].string() +
                                      ": its temporary name is taken by another file of its folder; rename one");

    DeltaSettings deltaSettings;
    deltaSettings.keepVersions = options.keepVersions;
    deltaSettings.progress = options.progress;
    DeltaPublisher deltas(out, versions, deltaSettings);
    std::vector<DeltaSource> deltaSources;
    auto removeTemps = [&jobs, &out] {
        std::error_code ignored;
        for (const auto& job : jobs) {
            fs::remove(job.target, ignored);
            removeEmptyFolders(job.target.parent_path(), out);
        }
    };
    try {
        for (const auto& job : jobs) {
            fs::create_directories(job.target.parent_path(), ec);
            if (ec)
                throw platform::Exception("cannot create " + job.target.parent_path().string() + ": " + ec.message());
        }
        const auto sizes = compressFiles(jobs, threads);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            jobEntries[i]->size = sizes[i];

        // The patches before the lists; deltas.xml goes in just before files.xml.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!files[i].self)
                deltaSources.push_back({files[i].name, files[i].path, files[i].digest.md5, files[i].digest.size,
                                        manifest.entries[deltaSources.size()].size});
        const auto deltasTemp = deltas.prepare(deltaSources, timestamp, key ? &*key : nullptr);
        jobs.push_back({{}, deltasTemp, 0, {}});
        finals.push_back(out / engine::kDeltaIndexName);

        const auto manifestTemp = sideNameOf(out / "files.xml", "new");
        {
            std::ofstream xml(manifestTemp, std::ios::binary | std::ios::trunc);
            const auto text = key ? key->signManifest(renderManifest(manifest)) : renderManifest(manifest);
            xml.write(text.data(), static_cast<std::streamsize>(text.size()));
            xml.close();
            if (!xml)
                throw platform::Exception("cannot write " + manifestTemp.string());
        }
        jobs.push_back({{}, manifestTemp, 0, {}});
        finals.push_back(out / "files.xml");
        // files.xml last: a launcher never reads a manifest whose files are not there yet.
        ReleaseSwap swap(options.rename);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            swap.add(jobs[i].target, finals[i]);
        swap.commit();
    } catch (...) {
        removeTemps();
        throw;
    }

    // Files gone from the source leave the release.
    std::set<std::string> now;
    for (const auto& f : files)
        now.insert(f.name);
    for (const auto& [name, entry] : before) {
        if (now.count(name) || refusalOfName(name))
            continue;
        const auto stale = bz2Of(out, name);
        if (fs::remove(stale, ec))
            ++summary.removed;
        removeEmptyFolders(stale.parent_path(), out);
    }

    summary.files = files.size();
    deltas.finish(deltaSources);
    summary.compressed = jobs.size() - 2; // not the two lists
    summary.patchesMade = deltas.summary().made;
    summary.patchesReused = deltas.summary().reused;
    summary.patchesDropped = deltas.summary().dropped;
    summary.patchBytes = deltas.summary().patchBytes;
    summary.keptBytes = deltas.summary().keptBytes;
    for (const auto& e : manifest.entries)
        summary.compressedBytes += e.size;
    if (manifest.self)
        summary.compressedBytes += manifest.self->size;
    summary.timestamp = timestamp;
    summary.signedWith = key ? key->publicKeyBase64() : std::string();
    summary.signatureDropped = signatureDropped;
    const StampPlace place = stampFileOf(options.self);
    summary.tooLong = place.tooLong;
    const auto stamp = asciiLower(place.file);
    for (const auto& f : files)
        if (!f.self && !stamp.empty() && asciiLower(f.name) == stamp)
            summary.stampFile = f.name;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

} // namespace vantorel::kitforge
