/*
 * Reads a file once in blocks of 256 KiB and feeds them to an MD5 context and to the private-key
 * scan while counting bytes, so size, digest and key flag describe the same read. The digest and
 * flag are filled in after the stream has been checked, so a read error throws instead of giving
 * the MD5 of a part.
 */
#include "tools/kitforge/publish/FileDigest.h"

#include "platform/Exception.h"
#include "tools/kitforge/publish/PrivateKeyScan.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

namespace vantorel::kitforge {

std::string hexOf(const unsigned char* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // High half first, and a leading zero is kept: 0x0a gives "0a".
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}

FileDigest digestFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw platform::Exception("cannot read " + path.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    std::vector<char> buffer(1 << 18);
    FileDigest digest;
    PrivateKeyScan keys;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) {
            EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
            digest.size += static_cast<std::uint64_t>(got);
            keys.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    // Reaching the end sets eof and fail as well, so bad() is what tells a read error from a
    // normal end.
    if (in.bad())
        throw platform::Exception("cannot read " + path.string());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &length);
    digest.md5 = hexOf(md, length);
    digest.privateKey = keys.found();
    return digest;
}

} // namespace vantorel::kitforge
