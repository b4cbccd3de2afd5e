/*
 * Computes MD5 digests on one OpenSSL context, reused from digest to digest; a failing OpenSSL
 * call is caught by VANTOREL_CHECK.
 */
#include "engine/transfer/Md5.h"

#include "platform/Invariant.h"

namespace vantorel::engine {

namespace {
constexpr const char* kSource = "engine/transfer/Md5";
}

Md5::Md5() : context_(EVP_MD_CTX_new()) {
    VANTOREL_CHECK(context_ != nullptr, kSource);
    reset();
}

void Md5::reset() { VANTOREL_CHECK(EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) == 1, kSource); }

void Md5::update(const void* data, std::size_t size) {
    VANTOREL_CHECK(EVP_DigestUpdate(context_.get(), data, size) == 1, kSource);
}

Md5::Value Md5::finish() {
    Value value{};
    unsigned length = 0;
    VANTOREL_CHECK(EVP_DigestFinal_ex(context_.get(), value.data(), &length) == 1 && length == value.size(), kSource);
    // EVP_DigestFinal_ex leaves the context finalised, so it must be initialised again before the
    // next update.
    reset();
    return value;
}

} // namespace vantorel::engine
