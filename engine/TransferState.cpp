/*
 * Holds the one definition of both shared states, zeroed at startup.
 */
#include "engine/TransferState.h"

namespace vantorel::engine {

bz_stream strm{};
MD5_CTX c{};

} // namespace vantorel::engine
