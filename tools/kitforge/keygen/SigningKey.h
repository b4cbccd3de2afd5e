#pragma once
// The operator's release key: an Ed25519 key pair. The private half signs files.xml on the
// operator's machine; the public half (32 bytes, written as base64) goes into the settings
// record of the launchers, which then trust only lists it signed.
#include "engine/manifest/ManifestSignature.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace vantorel::kitforge {

class SigningKey {
public:
    // A fresh key pair from the system's random source. Throws platform::Exception.
    static SigningKey generate();
    // The private key from its PEM text. Throws platform::Exception when it is not an
    // Ed25519 private key.
    static SigningKey fromPem(std::string_view pem);
    // Reads a key file written by keygen. Throws platform::Exception naming the file.
    static SigningKey load(const std::filesystem::path& file);

    std::string privatePem() const;
    engine::ReleaseKey publicKey() const;
    std::string publicKeyBase64() const;
    engine::ManifestSignatureBytes sign(std::string_view bytes) const;
    // `manifest` followed by the line that signs it.
    std::string signManifest(std::string_view manifest) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// Writes a new key pair: the private key in PEM at `file` (mode 0600) and its public key as
// one line of base64 at `file` + ".pub". Refuses when either file exists. Returns the
// public key's base64.
std::string writeKeyPair(const std::filesystem::path& file);

// The public key of a --release-key argument: a file holding the base64 line (KEYFILE.pub)
// or the base64 text itself. Throws platform::Exception when it is neither.
std::string releaseKeyArgument(const std::string& fileOrBase64);

// Whether `manifest` ends with a signature line, whoever made it.
bool hasSignatureLine(std::string_view manifest);

} // namespace vantorel::kitforge
