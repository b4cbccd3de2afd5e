/*
 * Answers the publish subcommand with one line on stderr and exit code 1, whatever its arguments.
 */
#include "tools/kitforge/Commands.h"

#include <cstdio>

namespace vantorel::kitforge {

int runPublish(const Args&) {
    std::fprintf(stderr, "kitforge publish: not built yet\n");
    return 1;
}

} // namespace vantorel::kitforge
