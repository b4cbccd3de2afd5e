#pragma once
// An MD5 digest being computed, through OpenSSL's EVP interface. Owns its context.
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorel::engine {

class Md5 {
public:
    using Value = std::array<std::uint8_t, 16>;

    // Ready for the first bytes.
    Md5();
    // Starts again from no bytes.
    void reset();
    void update(const void* data, std::size_t size);
    // The digest of the bytes so far; the digest then starts again from no bytes.
    Value finish();

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

} // namespace vantorel::engine
