#include "engine/delta/PatchCodec.h"

#include <openssl/evp.h>

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_d_stableOutBuffer
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

namespace {

// Patch bytes handed to the decoder at a time. A few bytes of a patch can stand for
// megabytes of output, and pages are let go only between calls, so the steps are small.
constexpr std::size_t kInputStep = 256;
constexpr std::size_t kReleaseEvery = 2 << 20; // output bytes after which mapped pages are let go

int windowLogFor(std::size_t bytes) {
    const int log = bytes <= 1 ? 10 : static_cast<int>(std::bit_width(bytes - 1));
    return std::clamp(log, 10, kMaxPatchWindowLog);
}

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// A read-only or shared writable mapping of a whole file, unmapped when it goes.
class Mapping {
public:
    Mapping(int fd, std::size_t size, bool writable, int advice) : size_(size) {
        if (size == 0)
            return;
        void* p = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (data_ != nullptr)
            ::madvise(data_, size_, advice);
    }
    ~Mapping() {
        if (data_ != nullptr)
            ::munmap(data_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool ok() const { return size_ == 0 || data_ != nullptr; }
    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Lets the pages go; they come back from the page cache (written ones included) when
    // touched again.
    void release() const {
        if (data_ != nullptr)
            ::madvise(data_, size_, MADV_DONTNEED);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::optional<std::size_t> sizeOf(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size < 0)
        return std::nullopt;
    return static_cast<std::size_t>(s.st_size);
}

} // namespace

std::optional<std::string> makePatch(std::span<const char> old, std::span<const char> target, int level,
                                     std::size_t limit) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        return std::nullopt;
    const int windowLog = windowLogFor(old.size() + target.size());
    ZSTD_CCtx* c = cctx.get();
    if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(c, target.size())) ||
        ZSTD_isError(ZSTD_CCtx_refPrefix(c, old.data(), old.size())))
        return std::nullopt;
    std::string out(std::min(limit, ZSTD_compressBound(target.size())), '\0');
    const std::size_t written = ZSTD_compress2(c, out.data(), out.size(), target.data(), target.size());
    if (ZSTD_isError(written))
        return std::nullopt; // over the limit among others
    out.resize(written);
    return out;
}

PatchOutcome applyPatch(int oldFd, int patchFd, int outFd, std::int64_t length, Digest& md5) {
    const auto oldSize = sizeOf(oldFd);
    const auto patchSize = sizeOf(patchFd);
    if (!oldSize || !patchSize || length < 0)
        return PatchOutcome::ReadFailed;
    const Mapping patch(patchFd, *patchSize, false, MADV_SEQUENTIAL);
    const Mapping old(oldFd, *oldSize, false, MADV_NORMAL);
    if (!patch.ok() || !old.ok())
        return PatchOutcome::ReadFailed;

    // The frame says how long a file it makes and how far back it reaches, before any work.
    ZSTD_frameHeader header{};
    if (*patchSize == 0 || ZSTD_getFrameHeader(&header, patch.data(), *patchSize) != 0 ||
        header.frameType != ZSTD_frame)
        return PatchOutcome::Damaged;
    if (header.frameContentSize != static_cast<unsigned long long>(length))
        return PatchOutcome::WrongLength;
    if (header.windowSize > (1ull << kMaxPatchWindowLog))
        return PatchOutcome::WindowTooLarge;

    const auto outSize = static_cast<std::size_t>(length);
    if (::ftruncate(outFd, static_cast<off_t>(outSize)) != 0)
        return PatchOutcome::WriteFailed;
    // Matches that reach back into the output bring in their own pages, not those around
    // them: those are written ones, and would count against the memory the work takes.
    const Mapping out(outFd, outSize, true, MADV_RANDOM);
    if (!out.ok())
        return PatchOutcome::WriteFailed;

    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    std::unique_ptr<EVP_MD_CTX, MdFree> digest(EVP_MD_CTX_new());
    if (!dctx || !digest || EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) != 1)
        return PatchOutcome::ReadFailed;
    ZSTD_DCtx* d = dctx.get();
    if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kMaxPatchWindowLog)) ||
        ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(d, old.data(), old.size())))
        return PatchOutcome::Damaged;

    // The whole output is one stable buffer, so the decoder keeps no window of its own: it
    // reaches back into the old file and into what it has written.
    ZSTD_outBuffer output{out.data(), outSize, 0};
    ZSTD_inBuffer input{patch.data(), 0, 0};
    std::size_t digested = 0;
    std::size_t releasedAt = 0;
    std::size_t status = 1;
    while (status != 0) {
        if (input.pos == input.size) {
            if (input.size == *patchSize)
                return PatchOutcome::Damaged; // the patch ends inside its frame
            input.size = std::min(*patchSize, input.size + kInputStep);
        }
        status = ZSTD_decompressStream(d, &output, &input);
        if (ZSTD_isError(status))
            return ZSTD_getErrorCode(status) == ZSTD_error_dstSize_tooSmall ? PatchOutcome::WrongLength
                                                                            : PatchOutcome::Damaged;
        if (output.pos > digested) {
            if (EVP_DigestUpdate(digest.get(), out.data() + digested, output.pos - digested) != 1)
                return PatchOutcome::ReadFailed;
            digested = output.pos;
        }
        if (output.pos - releasedAt >= kReleaseEvery) {
            old.release();
            out.release();
            patch.release();
            releasedAt = output.pos;
        }
    }
    // One frame, and nothing after it.
    if (input.pos != *patchSize || output.pos != outSize)
        return output.pos != outSize ? PatchOutcome::WrongLength : PatchOutcome::Damaged;
    if (EVP_DigestFinal_ex(digest.get(), md5.data(), nullptr) != 1)
        return PatchOutcome::ReadFailed;
    return PatchOutcome::Applied;
}

} // namespace vantorel::engine
