/*
 * Follows a decoding in step and reports the block starts that prove real. scan() queues each
 * marker pattern, output() counts and checksums the decoded bytes, and reached() tests the oldest
 * queued pattern against them. Patterns are matched to pauses by order alone, so each pause needs
 * exactly one reached() call, after its output.
 */
#include "engine/bz2/BlockLedger.h"

#include "engine/bz2/BitString.h"
#include "engine/bz2/Markers.h"

namespace vantorel::bz2 {

namespace {
constexpr std::size_t kTailBytes = 16; // a marker and its CRC fit in 11
}

void BlockLedger::scan(const char* data, std::size_t size, std::vector<std::uint64_t>& pauses) {
    const std::uint64_t before = scanned_;
    // The level digit is the stream's fourth byte, whichever call brings it: with 2 bytes already
    // scanned it is data[1].
    if (level_ == 0 && before < 4 && before + size >= 4) {
        const char digit = data[3 - before];
        level_ = digit >= '1' && digit <= '9' ? digit - '0' : 9;
    }
    scanner_.scan(reinterpret_cast<const unsigned char*>(data), size, found_);
    for (const Marker& m : found_) {
        waiting_.push_back({m.bit, m.kind == Marker::Kind::Block});
        // Rounded up to whole bytes: a pattern at bit 33 ends at bit 81, so the pause is at 11.
        pauses.push_back((m.bit + kMarkerBits + 7) / 8);
    }
    found_.clear();
    tail_.append(data, size);
    scanned_ += size;
    const std::uint64_t tailStart = scanned_ - tail_.size();
    auto resolve = [&](Candidate& c) {
        // A CRC cut off by the end of this input is read in a later call, from the kept tail.
        if (!c.crcKnown && c.bit + kMarkerAndCrcBits <= scanned_ * 8 && c.bit >= tailStart * 8) {
            c.crc = static_cast<std::uint32_t>(readBits(tail_, c.bit - tailStart * 8 + kMarkerBits, 32));
            c.crcKnown = true;
        }
    };
    if (haveStart_)
        resolve(start_.at);
    for (Candidate& c : waiting_)
        resolve(c);
    if (tail_.size() > kTailBytes)
        tail_.erase(0, tail_.size() - kTailBytes);
}

void BlockLedger::output(const char* data, std::size_t size) {
    crc_.update(data, size);
    output_ += size;
}

void BlockLedger::reached() {
    if (waiting_.empty())
        return;
    // Removed before any early return, to keep queue and pauses in step.
    const Candidate c = waiting_.front();
    waiting_.pop_front();
    if (ended_ || level_ == 0)
        return;
    if (!haveStart_) {
        // The stream's first block follows its 4-byte header.
        if (c.bit != 32 || !c.block || output_ != 0) {
            ended_ = true; // not a stream this ledger understands: it learns nothing
            return;
        }
        haveStart_ = true;
        start_ = {c, 0, 0};
        crc_.reset();
        return;
    }
    if (c.bit < start_.at.bit + kMarkerAndCrcBits || !start_.at.crcKnown)
        return; // inside the marker and CRC of the block being decoded
    if (output_ == start_.output || crc_.value() != start_.at.crc)
        return; // a pattern inside the block's data
    const std::uint32_t combined = combineCrc(start_.combined, start_.at.crc);
    if (!c.block) {
        ended_ = true;
        return;
    }
    start_ = {c, output_, combined};
    crc_.reset();
    consumer_.blockBoundary({c.bit, level_, combined, output_});
}

} // namespace vantorel::bz2
