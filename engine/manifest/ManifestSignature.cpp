/*
 * Builds and parses the signature line that ends an update list, and checks it with OpenSSL's
 * Ed25519. trustedLength turns the key text into a key and calls signedLength, which splits the
 * list and verifies the body before giving its length. Refusals come back as an empty optional or
 * false. The split body is a view into the caller's list, which must outlive it.
 */
#include "engine/manifest/ManifestSignature.h"

#include "engine/install/LocalState.h"

#include "engine/manifest/Base64.h"

#include <openssl/evp.h>

#include <cmath>
#include <memory>

namespace vantorel::engine {

namespace {

constexpr std::string_view kLineStart = "<!-- signature: ";
constexpr std::string_view kLineEnd = " -->";
constexpr std::size_t kSignatureDigits = (kSignatureSize + 2) / 3 * 4; // 88

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::optional<ReleaseKey> parseReleaseKey(std::string_view base64) {
    const auto bytes = decodeBase64(base64);
    // The exact size keeps the copy below within the fixed array.
    if (!bytes || bytes->size() != kReleaseKeySize)
        return std::nullopt;
    ReleaseKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::string signatureLine(const ManifestSignatureBytes& signature) {
    return std::string(kLineStart) + encodeBase64(signature) + std::string(kLineEnd) + "\n";
}

std::optional<SignedManifest> splitSignedManifest(std::string_view manifest) {
    std::string_view text = manifest;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    // 16 + 88 + 4 = 108 characters, without the optional line feed.
    const std::size_t lineLength = kLineStart.size() + kSignatureDigits + kLineEnd.size();
    // The line follows the body's own final line feed; an empty body is no list.
    if (text.size() < lineLength + 1)
        return std::nullopt;
    const std::string_view line = text.substr(text.size() - lineLength);
    // Cut from the front of the list, so the body's size is also its end offset there, which
    // signedLength relies on.
    const std::string_view body = manifest.substr(0, text.size() - lineLength);
    // The length check above leaves at least one byte in the body, so back() is defined.
    if (body.back() != '\n' || !line.starts_with(kLineStart) || !line.ends_with(kLineEnd))
        return std::nullopt;
    const auto bytes = decodeBase64(line.substr(kLineStart.size(), kSignatureDigits));
    if (!bytes || bytes->size() != kSignatureSize)
        return std::nullopt;
    SignedManifest out;
    out.body = body;
    std::copy(bytes->begin(), bytes->end(), out.signature.begin());
    return out;
}

bool signatureVerifies(std::string_view body, const ManifestSignatureBytes& signature, const ReleaseKey& key) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL then takes the
    // message in a single call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match; 0 and negative results both count as failure.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
}

std::optional<std::size_t> signedLength(std::string_view manifest, const ReleaseKey& key) {
    const auto split = splitSignedManifest(manifest);
    if (!split || !signatureVerifies(split->body, split->signature, key))
        return std::nullopt;
    return split->body.size();
}

std::optional<std::size_t> trustedLength(std::string_view manifest, std::u16string_view keyText) {
    if (keyText.empty())
        return manifest.size();
    std::string ascii;
    for (const char16_t unit : keyText) {
        // Narrowing would otherwise fold other characters into base64 letters: U+0141 would become
        // 'A' (0x41).
        if (unit > 0x7F)
            return std::nullopt;
        ascii.push_back(static_cast<char>(unit));
    }
    const auto key = parseReleaseKey(ascii);
    if (!key)
        return std::nullopt;
    return signedLength(manifest, *key);
}

bool olderThanInstalled(double manifestTimestamp, double storedTimestamp) {
    // Without a plausible stamp the comparison is with 0, so only a negative timestamp is older.
    return manifestTimestamp < (plausibleStamp(storedTimestamp) ? storedTimestamp : 0.0);
}

} // namespace vantorel::engine
