/*
 * Makes binary patches between versions of a release's files and keeps the patch folder in step
 * with the index. prepare looks up earlier versions in the store, makes or reuses the patches that
 * are small enough, and writes the index under a side name. finish then adds the current files to
 * the store and deletes patches that were not listed. The two share listed_ and the store, so
 * finish has to follow prepare on the same object: with listed_ empty, it would clear the whole
 * patch folder.
 */
#include "tools/kitforge/publish/DeltaPublisher.h"

#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchCodec.h"
#include "platform/Exception.h"
#include "tools/kitforge/common/SideName.h"
#include "tools/kitforge/keygen/SigningKey.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::kitforge {

namespace fs = std::filesystem;

namespace {

// A whole file mapped for reading.
class MappedFile {
public:
    explicit MappedFile(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat s {};
        if (fd < 0 || ::fstat(fd, &s) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw platform::Exception("cannot read " + path.string());
        }
        size_ = static_cast<std::size_t>(s.st_size);
        if (size_ > 0) {
            // The mapping outlives the descriptor, which is closed below. An empty file skips
            // this, because mmap refuses a length of 0, and bytes() then gives an empty span.
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                throw platform::Exception("cannot read " + path.string());
            }
            data_ = static_cast<const char*>(p);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr)
            ::munmap(const_cast<char*>(data_), size_);
    }
    // Two owners would unmap the same range twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const char> bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

engine::Sha256 sha256Of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::Exception("cannot read " + file.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 18);
    // The last read usually comes up short and sets eof and fail, yet gcount still tells how many
    // bytes arrived, so they are hashed before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    engine::Sha256 out{};
    EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr);
    return out;
}

engine::Digest digestOf(const std::string& hex) {
    const auto d = engine::parseDigest(hex);
    if (!d)
        throw platform::Exception("not an MD5: " + hex);
    return *d;
}

std::string backslashes(std::string name) {
    for (auto& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first brings a failed flush into the state tested next.
    out.close();
    if (!out)
        throw platform::Exception("cannot write " + file.string());
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    // 99,000 bytes become "99.0 KB" and 100,000 become "0.10 MB".
    if (bytes < 100'000)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

DeltaPublisher::DeltaPublisher(fs::path out, fs::path store, DeltaSettings settings)
    : out_(std::move(out)), store_(std::move(store)), settings_(std::move(settings)) {}

fs::path DeltaPublisher::prepare(const std::vector<DeltaSource>& files, double timestamp, const SigningKey* key) {
    auto say = [this](const std::string& line) {
        if (settings_.progress)
            settings_.progress(line);
    };
    engine::DeltaIndex index;
    index.timestamp = timestamp;
    for (const auto& f : files) {
        // keepVersions 0 turns patching off. finish applies the same test to decide which files
        // enter the store, so the two have to change together.
        if (f.length < settings_.minBytes || settings_.keepVersions == 0)
            continue;
        const auto earlier = store_.earlier(f.name, f.md5, settings_.keepVersions);
        if (earlier.empty())
            continue;
        engine::DeltaEntry entry{backslashes(f.name), digestOf(f.md5), {}};
        // Mapped when the first patch has to be made and then shared by the rest, so a file whose
        // patches are all reused is never mapped.
        std::optional<MappedFile> target;
        for (const auto& from : earlier) {
            const fs::path patchFile = out_ / engine::patchPath(entry.to, digestOf(from));
            std::error_code ec;
            // The path is built from both digests, so a file already there is the patch for this
            // very pair.
            if (!fs::is_regular_file(patchFile, ec)) {
                // The pair was already found too large; trying again would repeat both
                // compressions.
                if (store_.dropped(f.md5, from))
                    continue;
                if (!target)
                    target.emplace(f.file);
                const MappedFile old(store_.contentOf(from));
                const std::size_t limit = f.bz2Size / 2;
                say("patch " + f.name + " from " + from.substr(0, 8) + ": level " +
                    std::to_string(settings_.fastLevel) + "...");
                const auto started = std::chrono::steady_clock::now();
                auto best = engine::makePatch(old.bytes(), target->bytes(), settings_.fastLevel, limit);
                say("patch " + f.name + " from " + from.substr(0, 8) + ": level " +
                    std::to_string(settings_.strongLevel) + "...");
                // The strong result has to beat the fast one by at least a byte. For a .bz2 of
                // 10,000,000 bytes the limit is 5,000,000: a fast patch of 4,000,000 leaves the
                // strong one 3,999,999, and no fast patch leaves it the full 5,000,000.
                const std::size_t strongLimit = best ? best->size() - 1 : limit;
                if (auto strong = engine::makePatch(old.bytes(), target->bytes(), settings_.strongLevel, strongLimit))
                    best = std::move(strong);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                if (!best) {
                    // Held in memory until finish saves the store.
                    store_.markDropped(f.md5, from);
                    ++summary_.dropped;
                    say("patch " + f.name + " from " + from.substr(0, 8) + ": over half the .bz2 (" +
                        megabytes(f.bz2Size) + "), not kept");
                    continue;
                }
                fs::create_directories(patchFile.parent_path(), ec);
                // Written aside and renamed, because a half-written file under the final name
                // would pass the test above in the next run and be listed as a finished patch.
                const auto temporary = sideNameOf(patchFile, "new");
                writeFile(temporary, *best);
                fs::rename(temporary, patchFile, ec);
                if (ec)
                    throw platform::Exception("cannot write " + patchFile.string() + ": " + ec.message());
                ++summary_.made;
                char line[160];
                std::snprintf(line, sizeof line, ": %s against %s whole (%.1f s)", megabytes(best->size()).c_str(),
                              megabytes(f.bz2Size).c_str(), seconds);
                say("patch " + f.name + " from " + from.substr(0, 8) + line);
            } else {
                ++summary_.reused;
            }
            // Size and hash come from the file on disk, so new and reused patches are listed the
            // same way.
            entry.patches.push_back(
                {digestOf(from), static_cast<std::int64_t>(fs::file_size(patchFile)), sha256Of(patchFile)});
            summary_.patchBytes += static_cast<std::uint64_t>(entry.patches.back().size);
            listed_.push_back(patchFile);
        }
        // A file whose patches were all dropped gets no entry.
        if (!entry.patches.empty())
            index.entries.push_back(std::move(entry));
    }
    const auto text = engine::renderDeltaIndex(index);
    const auto temporary = sideNameOf(out_ / engine::kDeltaIndexName, "new");
    writeFile(temporary, key ? key->signManifest(text) : text);
    return temporary;
}

// With keepVersions 0 no path is collected, so save empties the history and removes the kept
// contents, and the sweep below removes the patches.
void DeltaPublisher::finish(const std::vector<DeltaSource>& files) {
    std::set<std::string> paths;
    for (const auto& f : files) {
        if (f.length < settings_.minBytes || settings_.keepVersions == 0)
            continue;
        store_.add(f.name, f.md5, f.file);
        paths.insert(f.name);
    }
    store_.save(paths, settings_.keepVersions);
    // Measured after save, which may have deleted contents.
    summary_.keptBytes = store_.bytes();
    // Patches to versions no longer current go, and their folders.
    const std::set<fs::path> keep(listed_.begin(), listed_.end());
    // From here on, file errors go into the error codes and are not thrown, since the release's
    // lists are already in place and a leftover patch does not spoil them.
    std::error_code ec;
    const fs::path folder = out_ / "deltas";
    for (fs::directory_iterator to(folder, ec), end; !ec && to != end; to.increment(ec)) {
        std::error_code inner;
        // Paths compare element by element, so the lookup in keep relies on prepare's paths
        // starting from the same out_.
        for (fs::directory_iterator p(to->path(), inner), pend; !inner && p != pend; p.increment(inner))
            if (!keep.contains(p->path()))
                fs::remove(p->path(), inner);
        if (fs::is_empty(to->path(), inner))
            fs::remove(to->path(), inner);
    }
    if (fs::is_empty(folder, ec))
        fs::remove(folder, ec);
}

} // namespace vantorel::kitforge
