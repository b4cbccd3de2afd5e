/*
 * Turns a payload into its stored form and back. Both directions run the same exclusive-or, which
 * undoes itself, with the payload's SHA-1 digest as the key. That digest is also the trailer, so
 * unsealing finds its key in the resource and then uses it again to check the result.
 */
#include "imagepack/PackSeal.h"

#include "platform/Invariant.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace vantorel::imagepack {

namespace {

using Digest = std::array<unsigned char, TrailerSize>;

Digest sha1(std::span<const unsigned char> data) {
    Digest digest{};
    unsigned int length = 0;
    VANTOREL_CHECK(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1 &&
                       length == TrailerSize,
                   "imagepack/PackSeal");
    return digest;
}

// Byte i is XORed with key byte i mod 20, a whole key length at a time (no division per
// byte: the pack is unsealed while the window is being built).
void scramble(std::span<unsigned char> bytes, std::span<const unsigned char> key) {
    // For 45 bytes the first loop covers 0 to 39 in two rounds and the second covers 40 to 44 with
    // key bytes 0 to 4.
    std::size_t i = 0;
    for (; i + TrailerSize <= bytes.size(); i += TrailerSize)
        for (std::size_t k = 0; k < TrailerSize; ++k)
            bytes[i + k] ^= key[k];
    for (std::size_t k = 0; i < bytes.size(); ++i, ++k)
        bytes[i] ^= key[k];
}

} // namespace

std::optional<std::vector<unsigned char>> unseal(std::span<const unsigned char> resource) {
    if (resource.size() < TrailerSize)
        return std::nullopt;
    const std::size_t length = resource.size() - TrailerSize;
    const auto trailer = resource.subspan(length);
    std::vector<unsigned char> payload(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(length));
    scramble(payload, trailer);
    // Comparable only after unscrambling, because seal takes the digest of the plain payload. A
    // resource of exactly 20 bytes has an empty payload and passes only with the digest of no
    // bytes.
    const Digest digest = sha1(payload);
    if (!std::equal(digest.begin(), digest.end(), trailer.begin()))
        return std::nullopt;
    return payload;
}

std::vector<unsigned char> seal(std::span<const unsigned char> payload) {
    const Digest digest = sha1(payload);
    std::vector<unsigned char> resource(payload.begin(), payload.end());
    scramble(resource, digest);
    resource.insert(resource.end(), digest.begin(), digest.end());
    return resource;
}

} // namespace vantorel::imagepack
