#pragma once
// The one decompression stream and the one MD5 context of the file transfers. Only one
// update run exists at a time, so one file transfer at most uses them.
#include <bzlib.h>
#include <openssl/md5.h>

namespace vantorel::engine {

extern bz_stream strm;
extern MD5_CTX c;

inline constexpr const char* kEngineSource = "Units\\DownloaderThread";

} // namespace vantorel::engine
