// Patches: a file the release has a patch for, from the version the player has, is made
// from that file and the patch instead of being fetched whole. The patch is checked
// (SHA-256 from the signed index), the result too (length and MD5 from the list), and it
// replaces the old file only then; whatever fails leaves the file to be fetched whole.
#include "engine/delta/PatchCodec.h"
#include "engine/delta/PatchFetch.h"
#include "engine/install/LocalState.h"
#include "engine/manifest/ManifestSignature.h"
#include "engine/run/DownloaderThread.h"
#include "platform/Text.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vantorel::engine {

namespace {

long long freeBytes(const std::filesystem::path& folder) {
    struct statvfs s {};
    if (::statvfs(folder.c_str(), &s) != 0)
        return -1;
    return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
}

bool sha256Matches(int fd, const Sha256& expected) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    Sha256 got{};
    return EVP_DigestFinal_ex(ctx.get(), got.data(), nullptr) == 1 && got == expected;
}

} // namespace

Result<Done> TDownloaderThread::applyPatches(double listTimestamp) {
    patchedAny_ = false;
    // Room for the largest file to fetch: it is written beside the file it replaces.
    const File* largest = nullptr;
    for (const auto& f : files)
        if (!f.isSentinel() && (largest == nullptr || f.length > largest->length))
            largest = &f;
    if (largest != nullptr && largest->length > 0) {
        // What the system keeps for itself is not the run's to take.
        const long long free = freeBytes(launcherFolder());
        const long long available = free < 0 ? -1 : std::max(0LL, free - settings_.freeSpaceReserve);
        if (available >= 0 && available < largest->length) {
            return RunFailure{
                .fault = Fault::NoDiskSpace, .path = largest->path, .needed = largest->length, .available = available};
        }
    }

    const bool anyKnown = std::any_of(files.begin(), files.end(),
                                      [](const File& f) { return f.localDigest && f.length >= 0 && !f.isSentinel(); });
    PatchFetch fetch(*request_, retry_,
                     {.stopAsked = [this] { return Terminated(); },
                      .waitToRetry = [this](std::chrono::milliseconds delay, TransferFailure failure,
                                            CURLcode code) { return countDown(delay, transferKind(failure, code)); },
                      .shown =
                          [this](std::int64_t have) {
                              progress.setFilePosition(have);
                              ApplyProgress();
                          }});
    const auto index = anyKnown ? fetchDeltaIndex(fetch, listTimestamp) : std::nullopt;
    if (!index) {
        patchParts_.dropUnused();
        return Done{};
    }
    for (auto& entry : files) {
        if (Terminated())
            return Done{};
        if (entry.isSentinel() || !entry.localDigest || entry.length < 0)
            continue;
        const DeltaPatch* patch = index->find(entry.hash, *entry.localDigest);
        // A patch as large as the whole file's .bz2 is no saving.
        if (patch == nullptr || patch->size >= entry.size)
            continue;
        if (updateFromPatch(fetch, entry, *patch)) {
            rememberWritten(entry);
            patchedAny_ = true;
            entry.size = File::kNoDownload; // done
        }
    }
    patchParts_.dropUnused();
    std::erase_if(files, [](const File& f) { return f.needsNoDownload(); });
    if (files.size() == 1)
        files.clear(); // the sentinel alone
    total = 0;
    for (const auto& f : files)
        if (!f.isSentinel())
            total += f.size;
    return Done{};
}

std::optional<DeltaIndex> TDownloaderThread::fetchDeltaIndex(PatchFetch& fetch, double listTimestamp) {
    std::string text;
    if (!fetch.toMemory(platform::utf16ToUtf8(settings_.baseUrl) + kDeltaIndexName, text, settings_.manifestMaxBytes))
        return std::nullopt;
    // Under a release key, an index it did not sign is not used (the files come whole).
    const auto trusted = trustedLength(text, settings_.releaseKey);
    if (!trusted)
        return std::nullopt;
    text.resize(*trusted);
    auto index = parseDeltaIndex(text);
    // Published with another list (the upload is under way): not this list's patches.
    if (!index || index->timestamp != listTimestamp)
        return std::nullopt;
    return index;
}

bool TDownloaderThread::updateFromPatch(PatchFetch& fetch, const File& entry, const DeltaPatch& patch) {
    const std::filesystem::path local = localPath(entry.path);
    // The patch, the new file and the old one side by side.
    const long long available = freeBytes(StagedFile::finalTarget(local).parent_path());
    if (available >= 0 && available < patch.size + entry.length + settings_.freeSpaceReserve)
        return false;

    SetStatusCode(-4);
    ShowDetails(true);
    progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(patch.size).setSpeedText(u"");
    ApplyProgress();

    // The patch is staged beside the file, with a record that lets a later run continue it
    // (a part an earlier run kept is continued here).
    StagedFile patchFile;
    const auto kept = patchParts_.stage(local, entry.hash, patch, patchFile);
    if (!kept)
        return false;
    bool fetched = *kept == patch.size;
    if (!fetched)
        fetched = fetch.toFile(platform::utf16ToUtf8(settings_.baseUrl) + patchPath(entry.hash, patch.from),
                               patchFile.descriptor(), patch.size, *kept);
    if (!fetched) {
        // Cut off or stopped part way: what arrived waits for a later run. A patch the
        // server does not have, or one longer than the index says, is of no use.
        if (fetch.have() > 0 && fetch.have() <= patch.size && fetch.failure() != TransferFailure::ErrorStatus)
            patchParts_.keepForLater(local, patchFile);
        else
            patchParts_.forget(local);
        return false;
    }
    // From here on the record stays until the file is in place, so that a run killed while
    // applying leaves a whole patch for the next to use.
    struct Forget {
        PatchParts& parts;
        const std::filesystem::path& local;
        ~Forget() { parts.forget(local); }
    } forget{patchParts_, local};
    if (!sha256Matches(patchFile.descriptor(), patch.sha256))
        return false;

    const int oldFd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (oldFd < 0)
        return false;
    StagedFile result;
    Digest md5{};
    const bool made =
        result.open(local) &&
        applyPatch(oldFd, patchFile.descriptor(), result.descriptor(), entry.length, md5) == PatchOutcome::Applied &&
        md5 == entry.hash;
    ::close(oldFd);
    if (!made)
        return false; // the staged files go with their objects
    // In place only now: until here the old file was as it was.
    return result.commit();
}

} // namespace vantorel::engine
