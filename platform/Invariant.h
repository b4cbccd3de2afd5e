#pragma once
// Checks of library calls that fail only when memory is exhausted. A failure stops the
// program with a report naming the failed expression and the source.
#include <string_view>

namespace vantorel::platform {

[[noreturn]] void invariantFailed(std::string_view expression, std::string_view source, int line);

} // namespace vantorel::platform

#define VANTOREL_CHECK(expr, source)                                                                                   \
    do {                                                                                                               \
        if (!(expr))                                                                                                   \
            ::vantorel::platform::invariantFailed(#expr, source, __LINE__);                                            \
    } while (false)
