#include "tests/support/FalseMarkerStream.h"

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vantorel::test {

namespace {

class Bits {
public:
    void put(std::uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            current_ = static_cast<unsigned char>((current_ << 1) | ((value >> i) & 1u));
            if (++used_ == 8) {
                out_.push_back(static_cast<char>(current_));
                current_ = 0;
                used_ = 0;
            }
        }
    }
    std::string finish() {
        if (used_ > 0)
            put(0, 8 - used_);
        return out_;
    }

private:
    std::string out_;
    unsigned char current_ = 0;
    unsigned used_ = 0;
};

std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(ch)) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

constexpr int kAlpha = 258; // every byte value in use: RUNA, RUNB, 255 move-to-front places, end
constexpr int kEnd = kAlpha - 1;

// The code of a symbol in the fixed table: 8 bits for symbols 0-253, 9 bits for 254-257.
void putSymbol(Bits& bits, int symbol) {
    if (symbol < 254)
        bits.put(static_cast<std::uint64_t>(symbol), 8);
    else
        bits.put(static_cast<std::uint64_t>(508 + symbol - 254), 9);
}

// What the decoder makes of the symbols: move-to-front, the inverse transform from row 0,
// then the runs of four undone.
std::string decodeSymbols(const std::vector<int>& symbols) {
    std::array<unsigned char, 256> order{};
    std::iota(order.begin(), order.end(), 0);
    std::string last;
    for (const int s : symbols) {
        const int at = s - 1; // no RUNA or RUNB is ever written
        const unsigned char byte = order[static_cast<std::size_t>(at)];
        for (int i = at; i > 0; --i)
            order[static_cast<std::size_t>(i)] = order[static_cast<std::size_t>(i - 1)];
        order[0] = byte;
        last.push_back(static_cast<char>(byte));
    }
    std::array<std::uint32_t, 257> start{};
    for (const char ch : last)
        ++start[static_cast<unsigned char>(ch) + 1u];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::uint32_t> tt(last.size());
    for (std::uint32_t i = 0; i < last.size(); ++i) {
        const auto uc = static_cast<unsigned char>(last[i]);
        tt[start[uc]++] |= i << 8;
        tt[i] |= uc;
    }
    std::string unsorted;
    std::uint32_t pos = tt[0] >> 8; // origPtr 0
    for (std::size_t i = 0; i < last.size(); ++i) {
        const std::uint32_t entry = tt[pos];
        unsorted.push_back(static_cast<char>(entry & 0xFFu));
        pos = entry >> 8;
    }
    std::string plain;
    for (std::size_t i = 0; i < unsorted.size();) {
        const char c = unsorted[i];
        std::size_t run = 1;
        ++i;
        while (run < 4 && i < unsorted.size() && unsorted[i] == c) {
            ++run;
            ++i;
        }
        if (run == 4 && i < unsorted.size())
            run += static_cast<unsigned char>(unsorted[i++]);
        plain.append(run, c);
    }
    return plain;
}

} // namespace

FalseMarkerStream falseMarkerStream(std::size_t blocks, std::size_t blockBytes) {
    // The marker's bytes 31 41 59 26 53 59 are the codes of symbols 0x31, 0x41, ...; six
    // filler symbols come between two of them.
    static constexpr int kMarker[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    FalseMarkerStream out;
    Bits bits;
    bits.put('B', 8);
    bits.put('Z', 8);
    bits.put('h', 8);
    bits.put('9', 8);
    std::uint32_t combined = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<int> symbols;
        std::size_t round = 0;
        for (; symbols.size() + 24 <= blockBytes; ++round) {
            for (int k = 0; k < 6; ++k)
                symbols.push_back(2 + static_cast<int>((round * 7 + b + static_cast<std::size_t>(k)) % 5));
            for (const int m : kMarker)
                symbols.push_back(m);
        }
        // Filler before the block's end, so that every real marker is more than a marker and
        // a CRC away from the last false one.
        for (int k = 0; k < 12; ++k)
            symbols.push_back(2 + static_cast<int>((round + static_cast<std::size_t>(k)) % 5));
        const std::string plain = decodeSymbols(symbols);
        const std::uint32_t crc = crc32(plain);
        out.plain += plain;
        combined = ((combined << 1) | (combined >> 31)) ^ crc;

        bits.put(0x314159265359ull, 48);
        bits.put(crc, 32);
        bits.put(0, 1);  // not randomised
        bits.put(0, 24); // origPtr
        bits.put(0xFFFF, 16);
        for (int i = 0; i < 16; ++i)
            bits.put(0xFFFF, 16);
        const std::size_t coded = symbols.size() + 1; // and the end symbol
        const std::size_t selectors = (coded + 49) / 50;
        bits.put(2, 3); // two tables, the same
        bits.put(selectors, 15);
        for (std::size_t i = 0; i < selectors; ++i)
            bits.put(0, 1); // table 0
        for (int table = 0; table < 2; ++table) {
            bits.put(8, 5);
            for (int s = 0; s < kAlpha; ++s) {
                if (s == 254)
                    bits.put(0b10, 2); // one longer: 9
                bits.put(0, 1);
            }
        }
        for (const int s : symbols)
            putSymbol(bits, s);
        putSymbol(bits, kEnd);
    }
    bits.put(0x177245385090ull, 48);
    bits.put(combined, 32);
    out.compressed = bits.finish();
    return out;
}

} // namespace vantorel::test
