#pragma once
// A pack as stored among the resources: the payload scrambled by exclusive-or with its own
// SHA-1 digest repeated, followed by that digest (the trailer).
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vantorel::imagepack {

inline constexpr std::size_t TrailerSize = 20;

// The unscrambled payload, or nothing when the resource is shorter than its trailer or the
// payload's digest differs from the trailer.
std::optional<std::vector<unsigned char>> unseal(std::span<const unsigned char> resource);

// The stored form of `payload`: scrambled payload, then its digest.
std::vector<unsigned char> seal(std::span<const unsigned char> payload);

} // namespace vantorel::imagepack
