/*
 * Moves whole byte strings between memory, disk, MD5 text and bzip2 streams, using OpenSSL and
 * libbz2. The functions share no state and can be called in any order; bytes pass through
 * unchanged, zeros and line ends included. Failures in the file and bzip2 functions surface as
 * exceptions, so a test stops there instead of going on with partial data.
 */
#include "tests/support/Files.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantorel::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string md5Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string bunzipOneStream(std::string_view compressed) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 init failed");
    std::string out;
    std::array<char, 65536> buffer{};
    stream.next_in = const_cast<char*>(compressed.data());
    stream.avail_in = static_cast<unsigned>(compressed.size());
    int status = BZ_OK;
    while (status == BZ_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned>(buffer.size());
        status = BZ2_bzDecompress(&stream);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        // Input used up with room left in the buffer means the decoder is waiting for bytes that
        // will not come. Without this exit a cut stream would loop forever on BZ_OK; with it the
        // status check below throws. A full buffer goes round again, since more output may be
        // pending.
        if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    const auto left = stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (status != BZ_STREAM_END)
        throw std::runtime_error("not one complete bzip2 stream (status " + std::to_string(status) + ")");
    if (left != 0)
        throw std::runtime_error(std::to_string(left) + " bytes after the bzip2 stream");
    return out;
}

std::string bzip(std::string_view plain) {
    // libbz2 asks for room of 1% over the input plus 600 bytes. The division rounds down, so one
    // more byte covers the fraction: 150 bytes get 150 + 1 + 601 = 752, where 751.5 are needed.
    std::string out(plain.size() + plain.size() / 100 + 601, '\0');
    auto length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()),
                                 static_cast<unsigned>(plain.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(length);
    return out;
}

} // namespace vantorel::test
