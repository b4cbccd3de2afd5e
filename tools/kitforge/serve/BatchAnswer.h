#pragma once
// The answer to a batch request, produced as it is sent. The list stays as the client sent
// it; each name is looked up once to know the answer's length before its head, and its
// file is opened when its turn comes, one at a time. Beyond the list it holds four bytes
// a name, so a long list of missing names costs little more than its own text.
#include "tools/kitforge/serve/FaultPlan.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel::kitforge {

class BatchAnswer {
public:
    // Plans the answer to `list` (names joined by "*", "\\" between folders) from the files
    // under `root` (its canonical path), taking the fault rules that fire on the way.
    BatchAnswer(const std::filesystem::path& root, std::string list, FaultPlan& faults);
    ~BatchAnswer();
    BatchAnswer(const BatchAnswer&) = delete;
    BatchAnswer& operator=(const BatchAnswer&) = delete;

    // 200, or 413 when the answer would pass kBatchMaxAnswerBytes.
    int status() const { return status_; }
    // What the head promises; a "cut" fault promises more than read() will give.
    std::uint64_t length() const { return promised_; }
    // Memory held for the answer.
    std::size_t heldBytes() const;

    // Fills `buffer` with up to `max` bytes from `offset`, which only moves forward by what
    // was given. Returns the count, or -1 when nothing more can be given: the promise is
    // kept, or a file vanished, shrank or could not be opened (the connection then ends).
    long read(std::uint64_t offset, char* buffer, std::size_t max);

private:
    static constexpr std::uint32_t kPage = 1u << 31; // an entry answered by the error page

    std::string_view currentName() const;
    void nextEntry();
    bool openCurrent();

    std::filesystem::path root_;
    std::string list_;
    std::string page_;
    std::vector<std::uint32_t> entries_;                       // one per name answered: its length, kPage when a page
    std::unordered_map<std::size_t, std::string> substitutes_; // entry -> file sent instead
    int status_ = 200;
    std::uint64_t promised_ = 0;

    std::size_t index_ = 0;    // entry being sent
    std::size_t nameAt_ = 0;   // its name's offset in list_
    std::uint64_t within_ = 0; // bytes of it sent
    std::uint64_t sent_ = 0;
    int fd_ = -1;
    bool failed_ = false;
};

} // namespace vantorel::kitforge
