#pragma once
// The size and speed texts shown while files arrive.
#include <cstdint>
#include <string>

namespace vantorel::engine {

// "12 MB of 45 MB (27%)", "1.5 GB of 3.4 GB (44%)": decimal units, GB above 10^9 bytes.
// With nothing to receive (total <= 0) the percentage is 100; it never passes 100.
std::u16string sizeText(std::int64_t received, std::int64_t total);

// "999 B/s", "12 KB/s", "3.4 MB/s" from bytes per second.
std::u16string speedText(double bytesPerSecond);

// The manifest's size text: "0.1 MB of 0.2 MB".
std::u16string manifestSizeText(std::int64_t received, std::int64_t contentLength);

} // namespace vantorel::engine
