#pragma once
// The length guard of a file being written: a stream that runs past the decoded length the
// list gives is refused at its first extra byte; without a length, writing stops before the
// free space of the file's file system falls under the reserve.
#include <cstdint>
#include <functional>

namespace vantorel::engine {

class LengthGuard {
public:
    enum class Verdict {
        Accept,
        TooLong, // past the list's length: not the file the list describes
        NoRoom,  // the free space would fall under the reserve
    };

    // `length`: the decoded length the list gives, or -1; `reserve`: the free bytes left
    // alone; `decoded`: bytes already written (a file taken up again).
    explicit LengthGuard(std::int64_t length = -1, std::int64_t reserve = 0, std::int64_t decoded = 0)
        : length_(length), reserve_(reserve), decoded_(decoded) {}

    // Whether `bytes` more may be written. `freeBytes` gives the free bytes of the file's
    // file system (negative when unknown); it is asked again every few megabytes, since
    // others write to the same disk.
    Verdict take(std::int64_t bytes, const std::function<long long()>& freeBytes);

    std::int64_t decoded() const { return decoded_; }
    // Bytes the list's length still expects, or -1 without a length.
    std::int64_t missing() const { return length_ >= 0 ? length_ - decoded_ : -1; }

private:
    std::int64_t length_;
    std::int64_t reserve_;
    std::int64_t decoded_;
    std::int64_t budget_ = 0;     // bytes that may still be written before the reserve
    std::int64_t sinceCheck_ = 0; // bytes written since the free space was asked
};

} // namespace vantorel::engine
