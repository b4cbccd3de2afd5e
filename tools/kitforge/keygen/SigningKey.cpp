/*
 * Makes, loads and uses Ed25519 release keys through OpenSSL, and stores them as a PEM private key
 * with a base64 public key beside it. writeKeyPair runs generate, then publicKeyBase64 and
 * privatePem, and creates both files or reports why not. For signing, load reads a file and hands
 * its text to fromPem, and signManifest appends a signature line to the manifest. OpenSSL failures
 * go through fail, which turns the library's error queue into a platform::Exception.
 */
#include "tools/kitforge/keygen/SigningKey.h"

#include "engine/manifest/Base64.h"
#include "platform/Exception.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vantorel::kitforge {

namespace fs = std::filesystem;

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Reports the oldest queued OpenSSL error and clears the rest, so a later failure can't show a
// stale reason. With an empty queue the message is `what` alone.
[[noreturn]] void fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        throw platform::Exception(what);
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    throw platform::Exception(what + " (" + reason + ")");
}

// Text of nothing but whitespace gives an empty string; the early test keeps npos out of substr.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Creates `path` for writing with `mode`; never replaces an existing file.
void writeNewFile(const fs::path& path, const std::string& content, mode_t mode) {
    // The mode is applied at creation, so a private key is at no moment on disk with wider
    // permissions. O_EXCL makes the existence test and the creation one step.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw platform::Exception("cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take only part of the content or be interrupted by a signal, so the loop goes on
    // from `done`.
    while (done < content.size()) {
        const auto n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved first because close and unlink may change it.
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // A write error may surface only on flush or close, so these count as failed writes too and
    // the file is removed.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(error));
    }
}

} // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

SigningKey SigningKey::generate() {
    const std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        fail("cannot make an Ed25519 key");
    return SigningKey(key);
}

SigningKey SigningKey::fromPem(std::string_view pem) {
    // The BIO reads the caller's memory in place, so `pem` has to stay valid until parsing ends.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // No passphrase callback: a key file that asks for one is refused, not prompted for.
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr;
    if (key == nullptr)
        fail("not a PEM private key");
    // Ownership is taken before the type check, so the key is freed when that check throws.
    SigningKey out(key);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519)
        throw platform::Exception("not an Ed25519 key");
    return out;
}

SigningKey SigningKey::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::Exception("cannot read the key file " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return fromPem(text.str());
    } catch (const platform::Exception& e) {
        // Adds the file's name, which fromPem doesn't know, to the reason.
        throw platform::Exception(file.string() + ": " + e.what() + " (make one with kitforge keygen)");
    }
}

std::string SigningKey::privatePem() const {
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // The null cipher means the PEM is written unencrypted, so the file's permissions are what
    // protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("cannot write the private key");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so it is copied out before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

engine::ReleaseKey SigningKey::publicKey() const {
    engine::ReleaseKey out{};
    // `size` goes in as the buffer's capacity and comes back as the length written; any other
    // length is a failure.
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &size) != 1 || size != out.size())
        fail("cannot read the public key");
    return out;
}

std::string SigningKey::publicKeyBase64() const { return engine::encodeBase64(publicKey()); }

engine::ManifestSignatureBytes SigningKey::sign(std::string_view bytes) const {
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    engine::ManifestSignatureBytes out{};
    std::size_t size = out.size();
    // Ed25519 does its own hashing, so no digest is named and the whole message is signed in one
    // call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), out.data(), &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1 ||
        size != out.size())
        fail("cannot sign");
    return out;
}

// The signature covers exactly the bytes passed in, not the line appended after them, so a
// verifier has to split that line off first.
std::string SigningKey::signManifest(std::string_view manifest) const {
    return std::string(manifest) + engine::signatureLine(sign(manifest));
}

std::string writeKeyPair(const fs::path& file) {
    auto pub = file;
    pub += ".pub";
    std::error_code ec;
    // Both paths are checked before a key is made. symlink_status doesn't follow links, so even a
    // dangling link counts as existing. A file that appears after this check is still refused by
    // writeNewFile.
    for (const auto& path : {file, pub})
        if (fs::exists(fs::symlink_status(path, ec)))
            throw platform::Exception(path.string() + " exists: a key is never overwritten");
    const auto key = SigningKey::generate();
    const auto publicText = key.publicKeyBase64();
    writeNewFile(file, key.privatePem(), 0600);
    // If the public file can't be written, the private one is removed as well; left behind, it
    // would make the next run refuse the name.
    try {
        writeNewFile(pub, publicText + "\n", 0644);
    } catch (...) {
        ::unlink(file.c_str());
        throw;
    }
    return publicText;
}

// An existing regular file wins over reading the argument as base64. File content is trimmed,
// since the .pub file ends in a newline, while a key given directly has to parse as it stands.
// Either way the key's text is returned, not its decoded bytes.
std::string releaseKeyArgument(const std::string& fileOrBase64) {
    std::error_code ec;
    std::string text = fileOrBase64;
    if (fs::is_regular_file(fileOrBase64, ec)) {
        std::ifstream in(fileOrBase64, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in)
            throw platform::Exception("cannot read " + fileOrBase64);
        text = trimmed(content.str());
        if (!engine::parseReleaseKey(text))
            throw platform::Exception(fileOrBase64 +
                                      " does not hold a public key (the .pub file that kitforge keygen writes)");
        return text;
    }
    if (!engine::parseReleaseKey(text))
        throw platform::Exception("\"" + fileOrBase64 +
                                  "\" is neither a .pub file of kitforge keygen nor a public key in base64 (44 "
                                  "characters)");
    return text;
}

// Tells only whether the manifest splits into content and signature; no key is involved, so the
// signature isn't verified here.
bool hasSignatureLine(std::string_view manifest) { return engine::splitSignedManifest(manifest).has_value(); }

} // namespace vantorel::kitforge
