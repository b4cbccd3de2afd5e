/*
 * Answers the serve subcommand with one line on stderr and exit code 1, whatever its arguments.
 */
#include "tools/kitforge/Commands.h"

#include <cstdio>

namespace vantorel::kitforge {

int runServe(const Args&) {
    std::fprintf(stderr, "kitforge serve: not built yet\n");
    return 1;
}

} // namespace vantorel::kitforge
