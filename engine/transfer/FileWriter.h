#pragma once
// The writing end of one file's transfer. The decoded bytes pass the length guard, feed the
// digest and go to the staged file beside the target; the file takes the target's name
// only when its digest is the list's. A writer is made for each file and dropped once the
// file is in place, gone, or kept for a later run (LargeFileResume writes its record);
// dropping it before then leaves nothing behind.
#include "engine/install/StagedFile.h"
#include "engine/manifest/File.h"
#include "engine/transfer/LengthGuard.h"
#include "engine/transfer/Md5.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace vantorel::engine {

class FileWriter {
public:
    enum class Written {
        Yes,
        TooLong, // past the list's length: not the file the list describes; nothing written
        NoRoom,  // the free space would fall under the reserve; nothing written
        Failed,  // the staged file could not be written (errno set)
    };
    enum class Ended {
        InPlace,     // the file has the target's name
        WrongDigest, // not the file the list describes: it is gone, the target untouched
        NotMoved,    // it could not take the target's name (errno set): it is gone
    };

    // A new staged file for `target`, of the list's decoded `length` (or -1), leaving
    // `reserve` bytes free; nothing, with errno set, when it cannot be made.
    static std::unique_ptr<FileWriter> open(const std::filesystem::path& target, std::int64_t length,
                                            std::int64_t reserve);
    // The staged part `part` of `target` that an earlier run kept; nothing when it cannot be
    // taken up (cutBack says how much of it holds).
    static std::unique_ptr<FileWriter> adopt(const std::filesystem::path& target, const std::filesystem::path& part,
                                             std::int64_t length, std::int64_t reserve);

    struct Made; // only open() and adopt() make writers
    FileWriter(const Made&, std::int64_t length, std::int64_t reserve)
        : length_(length), reserve_(reserve), guard_(length, reserve) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    Written write(const char* data, std::size_t size);
    // Cuts the staged file back to its first `keep` bytes, which the digest and the guard
    // count again. False when it holds fewer or cannot be read.
    bool cutBack(std::int64_t keep);
    // Compares the digest with `expected`: the file takes the target's name, or goes.
    Ended finish(const Digest& expected);

    // Closes the staged part and leaves it for a later run (its record says where to go on).
    void keep();

    const std::filesystem::path& temporaryPath() const { return file_.temporaryPath(); }
    // Bytes the list's length still expects, or -1 without a length.
    std::int64_t missing() const { return guard_.missing(); }

private:
    std::int64_t length_;
    std::int64_t reserve_;
    LengthGuard guard_;
    Md5 digest_;
    StagedFile file_;
};

} // namespace vantorel::engine
