// Patches: a file the release has a patch for, from the version the player has, is made
// from that file and the patch instead of being fetched whole. The patch is checked
// (SHA-256 from the signed index), the result too (length and MD5 from the list), and it
// replaces the old file only then; whatever fails leaves the file to be fetched whole.
#include "engine/delta/PatchCodec.h"
#include "engine/install/LocalState.h"
#include "engine/manifest/ManifestSignature.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/WriteAll.h"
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
    const auto index = anyKnown ? fetchDeltaIndex(listTimestamp) : std::nullopt;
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
        if (updateFromPatch(entry, *patch)) {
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

std::optional<DeltaIndex> TDownloaderThread::fetchDeltaIndex(double listTimestamp) {
    std::string text;
    if (!fetchWhole(platform::utf16ToUtf8(settings_.baseUrl) + kDeltaIndexName, text, settings_.manifestMaxBytes,
                    u"deltas.xml"))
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

bool TDownloaderThread::updateFromPatch(const File& entry, const DeltaPatch& patch) {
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
    if (!fetched) {
        std::string unused;
        patchFd_ = patchFile.descriptor();
        fetched = fetchWhole(platform::utf16ToUtf8(settings_.baseUrl) + patchPath(entry.hash, patch.from), unused,
                             patch.size, entry.path, *kept) &&
                  patchResumeAt_ == patch.size;
        patchFd_ = -1;
    }
    if (!fetched) {
        // Cut off or stopped part way: what arrived waits for a later run. A patch the
        // server does not have, or one longer than the index says, is of no use.
        if (patchResumeAt_ > 0 && patchResumeAt_ <= patch.size && lastFailure_ != TransferFailure::ErrorStatus)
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

bool TDownloaderThread::fetchWhole(const std::string& address, std::string& into, std::int64_t most,
                                   const std::u16string& what, std::int64_t from) {
    patchInto_ = &into;
    patchMost_ = most;
    patchResumeAt_ = patchFd_ >= 0 ? from : 0;
    into.clear();
    if (patchFd_ >= 0 &&
        (::ftruncate(patchFd_, patchResumeAt_) != 0 || ::lseek(patchFd_, patchResumeAt_, SEEK_SET) != patchResumeAt_))
        return false;
    bool startedOver = false;
    // Its retries come out of the run's budget, like every other request's.
    for (;;) {
        request_->prepare(address, &TDownloaderThread::patchSink, &TDownloaderThread::patchHeaderSink, this);
        // A cut transfer goes on from where it stopped. (Asked as a range, not as a resume:
        // a server that sends the whole file instead is then read from its first byte.)
        if (patchResumeAt_ > 0)
            request_->range(patchResumeAt_);
        patchStartOver_ = false;
        const TransferFailure failure = perform(*request_);
        if (failure == TransferFailure::None)
            break;
        // Another part than the one asked for: once more from the first byte, at once.
        if (patchStartOver_ && !startedOver && !Terminated()) {
            startedOver = true;
            continue;
        }
        if (!waitToRetry(failure, what))
            break;
    }
    patchInto_ = nullptr;
    return lastFailure_ == TransferFailure::None;
}

std::size_t TDownloaderThread::patchHeaderSink(char* data, std::size_t size, std::size_t count, void* self) {
    auto* run = static_cast<TDownloaderThread*>(self);
    const std::size_t length = size * count;
    run->answer_.take(std::string_view(data, length));
    if (!run->answer_.complete)
        return length;
    const long status = run->answer_.status;
    // A part is taken only when it is the rest asked for, of a patch of the size expected;
    // any other part ends the request, to be asked for again from the first byte.
    const bool wrongPart = status == 206 && (run->answer_.rangeStart != run->patchResumeAt_ ||
                                             (run->patchFd_ >= 0 && run->answer_.rangeTotal != run->patchMost_));
    // The whole file instead of the rest asked for, or another part: start again from its
    // first byte.
    if ((status == 200 || wrongPart) && run->patchResumeAt_ > 0) {
        run->patchResumeAt_ = 0;
        run->patchInto_->clear();
        if (run->patchFd_ >= 0 && (::ftruncate(run->patchFd_, 0) != 0 || ::lseek(run->patchFd_, 0, SEEK_SET) != 0))
            return 0;
    }
    if (wrongPart) {
        run->patchStartOver_ = true;
        return 0;
    }
    return length;
}

std::size_t TDownloaderThread::patchSink(char* data, std::size_t size, std::size_t count, void* self) {
    auto* run = static_cast<TDownloaderThread*>(self);
    const std::size_t length = size * count;
    if (run->refusesErrorAnswer())
        return 0;
    if (run->patchResumeAt_ + static_cast<std::int64_t>(length) > run->patchMost_)
        return 0; // more than it may be
    run->throttle(length);
    if (run->patchFd_ >= 0) {
        if (!writeAll(run->patchFd_, data, length))
            return 0;
    } else {
        run->patchInto_->append(data, length);
    }
    run->patchResumeAt_ += static_cast<std::int64_t>(length);
    if (run->patchFd_ >= 0) {
        run->progress.setFilePosition(run->patchResumeAt_);
        run->ApplyProgress();
    }
    return length;
}

} // namespace vantorel::engine
