/*
 * Compresses files to bzip2 on several threads, giving each file one ordinary stream although its
 * pieces are compressed apart. A task reads and compresses one piece without a lock, then locks
 * the file's Target and leaves the piece in its waiting map. The task that brings the piece next
 * in line also writes the finished ones behind it, so output, MD5 and combined CRC advance in file
 * order.
 */
#include "tools/kitforge/publish/ParallelCompressor.h"

#include "engine/bz2/BitString.h"
#include "engine/bz2/Markers.h"
#include "platform/Exception.h"
#include "platform/ParallelFor.h"
#include "tools/kitforge/publish/FileDigest.h"

#include <bzlib.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace vantorel::kitforge {

namespace {

using bz2::kBlockMagic;
using bz2::kEndMagic;
using bz2::readBits;

std::string compressPiece(const std::string& plain) {
    // bzip2's bound for its output is the input plus 1% plus 600 bytes; the extra byte covers the
    // division rounding down. For 1000 bytes: 1000 + 10 + 601 = 1611.
    std::string out(plain.size() + plain.size() / 100 + 601, '\0');
    auto length = static_cast<unsigned>(out.size());
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()),
                                            static_cast<unsigned>(plain.size()), 9, 0, 0);
    if (rc != BZ_OK)
        throw platform::Exception("bzip2 compression failed (" + std::to_string(rc) + ")");
    out.resize(length);
    return out;
}

// A piece compressed as a stream of its own holds exactly one block; the block's bits run
// from bit 32 (after "BZh9") to the end-of-stream marker.
struct Block {
    std::string stream;
    std::uint64_t endBit = 0;
    std::uint32_t crc = 0;
};

Block blockOf(std::string stream) {
    Block block;
    const std::uint64_t totalBits = stream.size() * 8;
    // 14 bytes of stream header, block magic and block CRC, then 10 of end marker and stream CRC.
    if (stream.size() < 14 + 10 || readBits(stream, 32, 48) != kBlockMagic)
        throw platform::Exception("unexpected bzip2 output");
    block.crc = static_cast<std::uint32_t>(readBits(stream, 80, 32));
    // The trailer is 80 bits, followed by 0 to 7 zero bits, so its start has to be searched for:
    // in an 800-bit stream with 3 bits of padding it is 800 - 3 - 80 = 717. With a single block
    // the stream's CRC equals the block's own, which is why the two are compared.
    for (unsigned pad = 0; pad < 8; ++pad) {
        const auto at = totalBits - pad - 80;
        if (readBits(stream, at, 48) == kEndMagic && readBits(stream, at + 48, 32) == block.crc &&
            readBits(stream, totalBits - pad, pad) == 0) {
            block.endBit = at;
            block.stream = std::move(stream);
            return block;
        }
    }
    throw platform::Exception("bzip2 piece does not hold exactly one block");
}

struct Piece {
    std::string plain;
    std::string stream;
};

// The state of one file being written: pieces wait here until their turn comes.
struct Target {
    std::mutex mutex;
    std::ofstream out;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    bz2::BitString bits;
    std::uint32_t combinedCrc = 0;
    std::size_t pieces = 0;
    std::size_t nextPiece = 0;
    std::map<std::size_t, Piece> waiting;
    std::uint64_t written = 0;
};

std::string readPiece(const CompressJob& job, std::uint64_t offset, std::uint64_t length) {
    const int fd = ::open(job.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw platform::Exception("cannot read " + job.source.string());
    std::string plain(static_cast<std::size_t>(length), '\0');
    std::uint64_t done = 0;
    // pread may return less than asked, so the loop goes on until the piece is full; a source that
    // became shorter ends it early and fails the length check below.
    while (done < length) {
        const auto got = ::pread(fd, plain.data() + done, static_cast<std::size_t>(length - done),
                                 static_cast<off_t>(offset + done));
        if (got <= 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    if (done != length)
        throw platform::Exception(job.source.string() + " changed while it was being published");
    return plain;
}

void writeOut(Target& target, const CompressJob& job, std::string bytes) {
    target.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!target.out)
        throw platform::Exception("cannot write " + job.target.string());
    target.written += bytes.size();
}

// Called with the target locked: writes every piece whose turn has come.
void drain(Target& target, const CompressJob& job) {
    for (auto it = target.waiting.find(target.nextPiece); it != target.waiting.end();
         it = target.waiting.find(target.nextPiece)) {
        Piece piece = std::move(it->second);
        target.waiting.erase(it);
        EVP_DigestUpdate(target.md5.get(), piece.plain.data(), piece.plain.size());
        // A lone piece is already a whole stream and goes out unchanged. This also serves an empty
        // file, whose stream has no block for blockOf to find.
        if (target.pieces == 1) {
            writeOut(target, job, std::move(piece.stream));
        } else {
            if (target.nextPiece == 0)
                target.bits.append("BZh9", 0, 32);
            const Block block = blockOf(std::move(piece.stream));
            target.combinedCrc = bz2::combineCrc(target.combinedCrc, block.crc);
            // From bit 32, past the piece's own header, up to its end marker, so the block's magic
            // and CRC are copied too.
            target.bits.append(block.stream, 80 - 48, block.endBit);
            if (target.nextPiece + 1 == target.pieces) {
                target.bits.put(static_cast<std::uint32_t>(kEndMagic >> 24), 24);
                target.bits.put(static_cast<std::uint32_t>(kEndMagic & 0xFFFFFFu), 24);
                target.bits.put(target.combinedCrc, 32);
                target.bits.pad();
            }
            writeOut(target, job, target.bits.takeBytes());
        }
        ++target.nextPiece;
    }
    if (target.nextPiece == target.pieces) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(target.md5.get(), md, &length);
        // Closing flushes what is still buffered, so a late write error shows here.
        target.out.close();
        if (!target.out)
            throw platform::Exception("cannot write " + job.target.string());
        // Catches a source altered without a change of length. The target is already written when
        // this throws.
        if (hexOf(md, length) != job.md5)
            throw platform::Exception(job.source.string() + " changed while it was being published");
    }
}

} // namespace

std::vector<std::uint64_t> compressFiles(const std::vector<CompressJob>& jobs, unsigned threads) {
    struct Task {
        std::size_t job;
        std::size_t piece;
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<Target>> targets;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        auto target = std::make_unique<Target>();
        // Rounds up, with at least one piece so that an empty file still gets a stream. With
        // pieces of 10 bytes, a 25-byte file would have (25 + 9) / 10 = 3, of 10, 10 and 5 bytes.
        target->pieces = static_cast<std::size_t>(
            std::max<std::uint64_t>(1, (jobs[j].size + kCompressPieceBytes - 1) / kCompressPieceBytes));
        for (std::size_t p = 0; p < target->pieces; ++p)
            tasks.push_back({j, p});
        targets.push_back(std::move(target));
    }
    platform::parallelFor(tasks.size(), threads, [&](std::size_t t) {
        const auto [j, p] = tasks[t];
        const auto& job = jobs[j];
        Target& target = *targets[j];
        const auto offset = static_cast<std::uint64_t>(p) * kCompressPieceBytes;
        const auto length = std::min(kCompressPieceBytes, job.size - std::min(job.size, offset));
        Piece piece;
        piece.plain = readPiece(job, offset, length);
        piece.stream = compressPiece(piece.plain);
        std::lock_guard lock(target.mutex);
        // Piece 0 opens the target and starts its digest; pieces finished earlier stay in the map
        // until then.
        if (p == 0 && !target.out.is_open()) {
            EVP_DigestInit_ex(target.md5.get(), EVP_md5(), nullptr);
            target.out.open(job.target, std::ios::binary | std::ios::trunc);
            if (!target.out)
                throw platform::Exception("cannot create " + job.target.string());
        }
        target.waiting.emplace(p, std::move(piece));
        if (target.out.is_open())
            drain(target, job);
    });
    // Read without locking, which relies on parallelFor returning only after its tasks have ended.
    // The sizes are in the order of the jobs.
    std::vector<std::uint64_t> sizes;
    for (const auto& target : targets)
        sizes.push_back(target->written);
    return sizes;
}

} // namespace vantorel::kitforge
