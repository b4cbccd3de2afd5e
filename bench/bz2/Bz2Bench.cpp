// Measures the bzip2 decoder of the downloads against command-line peers on the same
// streams, in one run, and prints the ratios (peer time / our time: above 1 is faster):
//  1. one large stream decoded, written and digested, against
//     `lbzip2 -n2 -dc | tee FILE | md5sum` and `bzip2 -dc | tee FILE | md5sum`;
//  2. 2,000 small streams back to back (a batch answer), against the same peers;
//  3. pinned to one core (taskset -c 0): the default against the in-place decoder;
//  4. peak RSS decoding a 1 MiB stream against a large one;
//  5. a valid 400 KB stream with a false block marker every 12 bytes (made by the tests'
//     small encoder): the default against the in-place decoder, which it must stay within
//     2x of (before, its work grew with the square of the false markers).
//
// Usage: bz2_bench [--large-mib N] [--rss-mib N] [--runs N] [--threads N] [--crafted-only 1]
//   defaults: 256 MiB large stream, 1024 MiB for the memory bench, best of 3 runs, one
//   decoding thread per usable core.
// Needs lbzip2, bzip2, md5sum, tee and taskset on the PATH.
#include "engine/bz2/StreamDecoder.h"
#include "platform/ParallelFor.h"
#include "tests/support/FalseMarkerStream.h"

#include <bzlib.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Game-like data: stretches of words, of noise bzip2 cannot shrink, and of runs.
void writeData(const fs::path& path, std::uint64_t bytes, std::uint32_t seed) {
    static const char* words[] = {"mesh ",   "texture ", "0.125 ", "vertex ", "sound ",  "npc_",   "quest ",
                                  "12 ",     "-3.5 ",    "item ",  "map01 ",  "\n",      "spawn ", "effect ",
                                  "shader ", "255 ",     "anim ",  "bone ",   "weight ", "idle "};
    std::mt19937 rng(seed);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::uint64_t written = 0;
    while (written < bytes) {
        chunk.clear();
        const auto kind = rng() % 8;
        const std::size_t length = 4096 + rng() % 60000;
        while (chunk.size() < length) {
            if (kind < 5)
                chunk += words[rng() % 20];
            else if (kind < 7)
                chunk.push_back(static_cast<char>(rng()));
            else
                chunk.append(1 + rng() % 30, static_cast<char>(rng() % 4));
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - written));
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

std::string compressBuffer(const std::string& plain) {
    std::string out(plain.size() + plain.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()), static_cast<unsigned>(plain.size()),
                             9, 0, 0);
    out.resize(length);
    return out;
}

int shell(const std::string& command) { return std::system(("bash -c '" + command + "'").c_str()); }

// What the engine's sink does with decoded bytes: write them to a file and digest them,
// one digest per stream.
struct FileConsumer : vantorel::bz2::DecodeConsumer {
    std::FILE* out = nullptr;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    unsigned char last[EVP_MAX_MD_SIZE]{};
    std::size_t streams = 0;
    FileConsumer() { EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr); }
    bool write(const char* data, std::size_t size) override {
        EVP_DigestUpdate(md5.get(), data, size);
        return std::fwrite(data, 1, size, out) == size;
    }
    bool endStream() override {
        EVP_DigestFinal_ex(md5.get(), last, nullptr);
        EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
        ++streams;
        return true;
    }
};

// Child mode: decodes FILE with THREADS threads into OUT; prints the streams decoded.
int decodeFile(const char* file, unsigned threads, const char* outPath) {
    FileConsumer consumer;
    consumer.out = std::fopen(outPath, "wb");
    if (consumer.out == nullptr)
        return 2;
    auto decoder =
        vantorel::bz2::makeStreamDecoder(threads == 0 ? vantorel::platform::usableCores() : threads, consumer);
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr)
        return 2;
    std::vector<char> buffer(65536);
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        ok = decoder->feed(buffer.data(), n);
    ok = ok && decoder->finish();
    std::fclose(in);
    std::fclose(consumer.out);
    if (!ok) {
        std::fprintf(stderr, "decoding failed: status %d\n", decoder->status());
        return 1;
    }
    return 0;
}

struct ChildRun {
    double seconds = 0;
    long peakKib = 0;
};

// Runs this program in child mode, optionally pinned to core 0.
ChildRun runChild(const std::string& self, const fs::path& file, unsigned threads, const fs::path& out, bool pinned) {
    std::vector<std::string> args;
    if (pinned)
        args = {"taskset", "-c", "0"};
    args.insert(args.end(), {self, "--decode", file.string(), std::to_string(threads), out.string()});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const double t0 = now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun run{now() - t0, usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "decoder child failed\n");
        std::exit(1);
    }
    return run;
}

double timeShell(const std::string& command) {
    const double t0 = now();
    if (shell(command) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return now() - t0;
}

// The best time of each measurement, taking turns run by run so that a busy spell of a
// shared machine does not fall on one side only.
std::vector<double> bestOf(int runs, const std::vector<std::function<double()>>& measurements) {
    std::vector<double> b(measurements.size(), 1e100);
    for (int i = 0; i < runs; ++i)
        for (std::size_t m = 0; m < measurements.size(); ++m)
            b[m] = std::min(b[m], measurements[m]());
    return b;
}

void line(const char* what, double ours, const char* peer, double theirs) {
    std::printf("%-34s ours %7.3f s   %-30s %7.3f s   ratio %.2f\n", what, ours, peer, theirs, theirs / ours);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--decode") == 0)
        return decodeFile(argv[2], static_cast<unsigned>(std::atoi(argv[3])), argv[4]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines show as they are measured
    std::uint64_t largeMib = 256;
    std::uint64_t rssMib = 1024;
    int runs = 3;
    unsigned threads = 0;
    bool craftedOnly = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--large-mib")
            largeMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--rss-mib")
            rssMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (a == "--threads")
            threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (a == "--crafted-only")
            craftedOnly = std::atoi(argv[i + 1]) != 0;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    char pattern[] = "/tmp/bz2-bench.XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const auto out = dir / "out";
    const unsigned cores = vantorel::platform::usableCores();
    std::printf("bz2 decoding, %u usable cores, decoding threads %u, best of %d\n", cores,
                threads == 0 ? cores : threads, runs);

    // 5. False block markers every 12 bytes (first: it is quick).
    {
        const auto crafted = dir / "crafted.bz2";
        const auto stream = vantorel::test::falseMarkerStream(4, 100000);
        std::ofstream(crafted, std::ios::binary)
            .write(stream.compressed.data(), static_cast<std::streamsize>(stream.compressed.size()));
        std::printf("crafted: %.0f KB with a false marker every 12 bytes\n",
                    static_cast<double>(stream.compressed.size()) / 1000.0);
        const auto both = bestOf(runs, {[&] { return runChild(self, crafted, threads, out, false).seconds; },
                                        [&] { return runChild(self, crafted, 1, out, false).seconds; }});
        line("crafted: decode, write, md5", both[0], "in place (one thread)", both[1]);
        std::printf("crafted: default / in place = %.2f (bound 2.00)\n", both[0] / both[1]);
    }
    if (craftedOnly) {
        fs::remove_all(dir);
        return 0;
    }

    // 1. One large stream.
    const auto large = dir / "large.bin";
    writeData(large, largeMib << 20, 1);
    shell("lbzip2 -9 -n2 -k " + large.string());
    fs::remove(large);
    const auto largeBz2 = dir / "large.bin.bz2";
    std::printf("large stream: %llu MiB in %.1f MiB\n", static_cast<unsigned long long>(largeMib),
                static_cast<double>(fs::file_size(largeBz2)) / 1048576.0);
    const auto peer = [&](const std::string& tool, const fs::path& file) {
        return "< " + file.string() + " " + tool + " -dc | tee " + out.string() + " | md5sum >/dev/null";
    };
    const auto large4 = bestOf(runs, {[&] { return runChild(self, largeBz2, threads, out, false).seconds; },
                                      [&] { return runChild(self, largeBz2, 1, out, false).seconds; },
                                      [&] { return timeShell(peer("lbzip2 -n2", largeBz2)); },
                                      [&] { return timeShell(peer("bzip2", largeBz2)); }});
    const double oursLarge = large4[0], inPlaceLarge = large4[1], lbzLarge = large4[2], bzLarge = large4[3];
    line("large: decode, write, md5", oursLarge, "lbzip2 -n2 -dc|tee|md5sum", lbzLarge);
    line("large: decode, write, md5", oursLarge, "bzip2 -dc|tee|md5sum", bzLarge);
    line("large: decode, write, md5", oursLarge, "in place (one thread)", inPlaceLarge);

    // 2. 2,000 small streams back to back.
    const auto batch = dir / "batch.bz2";
    {
        std::mt19937 rng(7);
        std::ofstream b(batch, std::ios::binary);
        const auto sample = dir / "sample";
        writeData(sample, 16 << 20, 9);
        std::ifstream in(sample, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(sample);
        std::uint64_t plain = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::size_t size = 512 + rng() % (16 * 1024 - 512);
            const std::size_t at = rng() % (all.size() - size);
            const auto stream = compressBuffer(all.substr(at, size));
            b.write(stream.data(), static_cast<std::streamsize>(stream.size()));
            plain += size;
        }
        std::printf("batch: 2,000 streams, %.1f MiB in %.1f MiB\n", static_cast<double>(plain) / 1048576.0,
                    static_cast<double>(fs::file_size(batch)) / 1048576.0);
    }
    const auto batch4 = bestOf(runs, {[&] { return runChild(self, batch, threads, out, false).seconds; },
                                      [&] { return runChild(self, batch, 1, out, false).seconds; },
                                      [&] { return timeShell(peer("lbzip2 -n2", batch)); },
                                      [&] { return timeShell(peer("bzip2", batch)); }});
    const double oursBatch = batch4[0], inPlaceBatch = batch4[1], lbzBatch = batch4[2], bzBatch = batch4[3];
    line("batch: decode, write, md5", oursBatch, "lbzip2 -n2 -dc|tee|md5sum", lbzBatch);
    line("batch: decode, write, md5", oursBatch, "bzip2 -dc|tee|md5sum", bzBatch);
    line("batch: decode, write, md5", oursBatch, "in place (one thread)", inPlaceBatch);

    // 3. Pinned to one core: the default chooses the in-place decoder there.
    const auto pinned = bestOf(runs, {[&] { return runChild(self, largeBz2, 0, out, true).seconds; },
                                      [&] { return runChild(self, largeBz2, 1, out, true).seconds; },
                                      [&] { return runChild(self, largeBz2, 2, out, true).seconds; }});
    const double pinnedDefault = pinned[0], pinnedInPlace = pinned[1], pinnedPool = pinned[2];
    line("taskset -c 0: default threads", pinnedDefault, "in place (one thread)", pinnedInPlace);
    line("taskset -c 0: pool of 2", pinnedPool, "in place (one thread)", pinnedInPlace);
    fs::remove(largeBz2);

    // 4. Peak RSS, 1 MiB against a large stream.
    const auto small = dir / "small.bin";
    const auto big = dir / "big.bin";
    writeData(small, 1 << 20, 3);
    writeData(big, rssMib << 20, 4);
    shell("lbzip2 -9 -n2 " + small.string() + " " + big.string());
    const auto rssSmall = runChild(self, dir / "small.bin.bz2", threads, out, false).peakKib;
    const auto rssBig = runChild(self, dir / "big.bin.bz2", threads, out, false).peakKib;
    const auto rssBigInPlace = runChild(self, dir / "big.bin.bz2", 1, out, false).peakKib;
    std::printf("peak RSS: 1 MiB %ld KiB, %llu MiB %ld KiB (growth %ld KiB); in place %ld KiB; bound %u KiB\n",
                rssSmall, static_cast<unsigned long long>(rssMib), rssBig, rssBig - rssSmall, rssBigInPlace,
                (16 + 8 * (threads == 0 ? cores : threads)) * 1024);
    fs::remove_all(dir);
    return 0;
}
