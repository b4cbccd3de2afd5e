#pragma once
// The digests the release and its patch index carry, of bytes a test holds.
#include "engine/delta/DeltaIndex.h"
#include "engine/manifest/File.h"

#include <openssl/evp.h>

#include <string_view>

namespace vantorel::test {

inline engine::Digest md5Of(std::string_view bytes) {
    engine::Digest d{};
    EVP_Digest(bytes.data(), bytes.size(), d.data(), nullptr, EVP_md5(), nullptr);
    return d;
}

inline engine::Sha256 sha256Of(std::string_view bytes) {
    engine::Sha256 d{};
    EVP_Digest(bytes.data(), bytes.size(), d.data(), nullptr, EVP_sha256(), nullptr);
    return d;
}

} // namespace vantorel::test
