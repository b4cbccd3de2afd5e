/*
 * Answers the pack subcommand with one line on stderr and exit code 1, whatever its arguments.
 */
#include "tools/kitforge/Commands.h"

#include <cstdio>

namespace vantorel::kitforge {

int runPack(const Args&) {
    std::fprintf(stderr, "kitforge pack: not built yet\n");
    return 1;
}

} // namespace vantorel::kitforge
