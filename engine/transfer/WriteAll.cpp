#include "engine/transfer/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace vantorel::engine {

bool writeAll(int fd, const void* data, std::size_t length) {
    const auto* next = static_cast<const char*>(data);
    while (length > 0) {
        const auto n = ::write(fd, next, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing went out, and the system did not say why: no room
        if (n <= 0)
            return false;
        next += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vantorel::engine
