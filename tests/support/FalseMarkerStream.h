#pragma once
// A small bzip2 encoder for tests and benchmarks that writes valid streams whose
// compressed bits hold a false block marker every 12 bytes: each block is coded with a
// fixed table in which the marker's six bytes are six codes of their own, and its symbols
// are chosen so that they spell the marker again and again. libbz2 decodes such a stream;
// anything that cuts streams at marker patterns sees a block boundary every 12 bytes.
#include <cstddef>
#include <string>

namespace vantorel::test {

struct FalseMarkerStream {
    std::string compressed; // one stream
    std::string plain;      // what it decodes to
};

// One stream of `blocks` blocks, each of about `blockBytes` compressed bytes (at most
// 800,000), at block size 9.
FalseMarkerStream falseMarkerStream(std::size_t blocks, std::size_t blockBytes);

} // namespace vantorel::test
