/*
 * Reports a failed check on stderr and aborts the process; the views are copied into strings
 * because %s needs a terminating null.
 */
#include "platform/Invariant.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantorel::platform {

void invariantFailed(std::string_view expression, std::string_view source, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s, line %d)\n", std::string(expression).c_str(),
                 std::string(source).c_str(), line);
    std::fflush(stderr);
    std::abort();
}

} // namespace vantorel::platform
