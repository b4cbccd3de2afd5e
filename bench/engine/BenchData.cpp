// Writes reproducible game data for the engine benchmarks: bytes in runs of random length,
// so that bzip2 shrinks them a good deal without the data being trivial.
//
//   engine_bench_data file PATH BYTES SEED MAXRUN
//       one file of BYTES bytes
//   engine_bench_data files DIR COUNT MINBYTES MAXBYTES SEED MAXRUN
//       COUNT files DIR/dNN/fNNNNN.dat, sizes spread evenly over [MINBYTES, MAXBYTES],
//       100 to a folder
//
// MAXRUN is the longest run of one byte value; 1 gives data bzip2 cannot shrink, 16 shrinks
// to about an eighth, 64 to about a thirtieth.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class Generator {
public:
    Generator(std::uint64_t seed, unsigned maxRun) : state_(seed * 0x9E3779B97F4A7C15ull + 1), maxRun_(maxRun) {}

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // Appends `count` bytes to `out`.
    void fill(std::vector<unsigned char>& out, std::size_t count) {
        while (count > 0) {
            if (run_ == 0) {
                const auto r = next();
                byte_ = static_cast<unsigned char>(r);
                run_ = 1 + static_cast<unsigned>((r >> 8) % maxRun_);
            }
            const std::size_t n = run_ < count ? run_ : count;
            out.insert(out.end(), n, byte_);
            run_ -= static_cast<unsigned>(n);
            count -= n;
        }
    }

private:
    std::uint64_t state_;
    unsigned maxRun_;
    unsigned run_ = 0;
    unsigned char byte_ = 0;
};

bool writeFile(const std::filesystem::path& path, std::uint64_t bytes, Generator& gen) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "engine_bench_data: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> chunk;
    chunk.reserve(1 << 20);
    while (bytes > 0) {
        const std::size_t n = bytes < (1u << 20) ? static_cast<std::size_t>(bytes) : (1u << 20);
        chunk.clear();
        gen.fill(chunk, n);
        if (std::fwrite(chunk.data(), 1, n, out) != n) {
            std::fprintf(stderr, "engine_bench_data: %s: %s\n", path.c_str(), std::strerror(errno));
            std::fclose(out);
            return false;
        }
        bytes -= n;
    }
    return std::fclose(out) == 0;
}

std::uint64_t number(const char* text) {
    char* end = nullptr;
    const auto v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "engine_bench_data: not a number: %s\n", text);
        std::exit(2);
    }
    return v;
}

int usage() {
    std::fputs("usage: engine_bench_data file PATH BYTES SEED MAXRUN\n"
               "       engine_bench_data files DIR COUNT MINBYTES MAXBYTES SEED MAXRUN\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "file") == 0) {
        const auto maxRun = static_cast<unsigned>(number(argv[5]));
        Generator gen(number(argv[4]), maxRun == 0 ? 1 : maxRun);
        return writeFile(argv[2], number(argv[3]), gen) ? 0 : 1;
    }
    if (argc == 8 && std::strcmp(argv[1], "files") == 0) {
        const std::filesystem::path dir = argv[2];
        const auto count = number(argv[3]);
        const auto minBytes = number(argv[4]);
        const auto maxBytes = number(argv[5]);
        const auto maxRun = static_cast<unsigned>(number(argv[7]));
        if (maxBytes < minBytes)
            return usage();
        Generator gen(number(argv[6]), maxRun == 0 ? 1 : maxRun);
        for (std::uint64_t i = 0; i < count; ++i) {
            char folder[32];
            char name[32];
            std::snprintf(folder, sizeof folder, "d%02llu", static_cast<unsigned long long>(i / 100));
            std::snprintf(name, sizeof name, "f%05llu.dat", static_cast<unsigned long long>(i));
            std::error_code ec;
            std::filesystem::create_directories(dir / folder, ec);
            const auto size = minBytes + gen.next() % (maxBytes - minBytes + 1);
            if (!writeFile(dir / folder / name, size, gen))
                return 1;
        }
        return 0;
    }
    return usage();
}
