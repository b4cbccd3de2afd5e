// engine_patch_apply OLD PATCH OUT LENGTH: applies a patch as the launcher does (the old
// file and the output mapped) and prints the MD5 of what it made; for bench/engine/deltas.sh.
#include "engine/File.h"
#include "engine/delta/PatchCodec.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: engine_patch_apply OLD PATCH OUT LENGTH\n", stderr);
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
