// engine_patch_apply OLD PATCH OUT LENGTH: applies a patch as the launcher does (the old
// file and the output mapped) and prints the MD5 of what it made; for bench/engine/deltas.sh.
// engine_patch_apply --make LEVEL OLD NEW PATCH: makes the patch from OLD to NEW at one zstd
// level as kitforge publish does at each of its two.
#include "engine/delta/PatchCodec.h"
#include "engine/manifest/File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file, mapped read-only; empty when it cannot be.
std::span<const char> mapped(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat s {};
    if (fd < 0 || ::fstat(fd, &s) != 0 || s.st_size <= 0)
        return {};
    void* p = ::mmap(nullptr, static_cast<std::size_t>(s.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? std::span<const char>{}
                           : std::span<const char>(static_cast<const char*>(p), static_cast<std::size_t>(s.st_size));
}

int make(int level, const char* oldPath, const char* newPath, const char* patchPath) {
    const auto old = mapped(oldPath);
    const auto target = mapped(newPath);
    if (old.empty() || target.empty()) {
        std::fputs("cannot map the old or the new file\n", stderr);
        return 1;
    }
    const auto patch = vantorel::engine::makePatch(old, target, level, target.size());
    FILE* out = std::fopen(patchPath, "wb");
    if (!patch || out == nullptr || std::fwrite(patch->data(), 1, patch->size(), out) != patch->size() ||
        std::fclose(out) != 0) {
        std::fputs("the patch was not made\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--make") == 0)
        return make(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    if (argc != 5) {
        std::fputs("usage: engine_patch_apply OLD PATCH OUT LENGTH\n"
                   "       engine_patch_apply --make LEVEL OLD NEW PATCH\n",
                   stderr);
        return 2;
    }
    const int old = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int patch = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[3], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (old < 0 || patch < 0 || out < 0) {
        std::perror("open");
        return 1;
    }
    vantorel::engine::Digest md5{};
    const auto outcome = vantorel::engine::applyPatch(old, patch, out, std::strtoll(argv[4], nullptr, 10), md5);
    if (outcome != vantorel::engine::PatchOutcome::Applied) {
        std::fprintf(stderr, "not applied: %d\n", static_cast<int>(outcome));
        return 1;
    }
    std::printf("%s\n", vantorel::engine::digestToHex(md5).c_str());
    return 0;
}
