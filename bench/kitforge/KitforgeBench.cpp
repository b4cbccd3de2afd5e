// Measures kitforge against its peers on the same data, in the same run:
//  1. publish of a corpus of mixed files, against `bzip2 -9` run on one file after another;
//  2. the peak memory of `kitforge serve` answering a batch of 200 and of 2,000 files.
// Usage: kitforge_bench [corpus megabytes, default 48]
#include "tools/kitforge/publish/Publisher.h"

#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace vt = vantorel::test;

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Mixed game data: a few large files, many middle-sized and small ones, some noise.
std::vector<fs::path> writeCorpus(const fs::path& dir, std::size_t megabytes) {
    std::vector<fs::path> files;
    const std::size_t total = megabytes << 20;
    std::size_t written = 0;
    std::uint32_t seed = 1;
    // One round of these eight sizes is about 22 MiB. The default 48 MiB takes two full rounds and
    // then one file cut from 12 MiB to about 4.2 MiB, 17 files in all.
    const std::vector<std::size_t> pattern = {12 << 20, 3 << 20, 700 << 10, 200 << 10, 40 << 10, 5 << 10, 6 << 20, 900};
    for (std::size_t i = 0; written < total; ++i) {
        // The last file is cut to what is left, so the corpus has exactly the size asked for; zero
        // megabytes writes no files.
        const auto size = std::min(pattern[i % pattern.size()], total - written);
        const auto path = dir / ("dir" + std::to_string(i % 5)) / ("file" + std::to_string(i) + ".dat");
        // Each file gets its own seed, taken from a fixed start, so the corpus is the same in
        // every run.
        auto content = vt::sampleContent(size, seed++);
        vt::writeFile(path, content);
        files.push_back(path);
        written += size;
    }
    return files;
}

// Returns the wait status of the shell, not a plain exit code; callers may only compare it with
// zero.
int run(const std::string& command) { return std::system(command.c_str()); }

// VmHWM is the kernel's high-water mark of resident memory and does not fall when memory is freed.
// A reading covers everything the process has done so far, so smaller loads have to be measured
// first.
long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // stol skips the blanks after the six-character label and stops at the unit: "VmHWM:   5120
    // kB" gives 5120.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // Reached when the status file cannot be opened or has no such line.
    return -1;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* received) {
    *static_cast<std::size_t*>(received) += size * count;
    // libcurl aborts the transfer if the callback returns any count other than the one it was
    // given.
    return size * count;
}

// Posts the batch and counts the answer without keeping it.
std::size_t postBatch(const std::string& url, const std::string& body) {
    std::size_t received = 0;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Makes the request a POST. libcurl keeps the pointer without copying, so body must outlive
    // the transfer, and it takes the length up to the first zero byte.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
    curl_easy_perform(curl.get());
    return received;
}

void benchPublish(std::size_t megabytes) {
    vt::TempDir dir("kitforge-bench");
    const auto files = writeCorpus(dir / "game", megabytes);
    std::printf("publish: corpus of %zu files, %zu MiB, %ld cores\n", files.size(), megabytes,
                sysconf(_SC_NPROCESSORS_ONLN));

    auto t0 = std::chrono::steady_clock::now();
    // Every file overwrites the same peer.bz2, so only one compressed file is on disk at a time.
    // The loop waits for each process, which makes the time strictly serial.
    for (const auto& f : files)
        if (run("bzip2 -9 -c '" + f.string() + "' > '" + (dir / "peer.bz2").string() + "'") != 0)
            std::printf("  bzip2 failed on %s\n", f.c_str());
    const double peer = seconds(std::chrono::steady_clock::now() - t0);

    // The same work spread over every core by file: what this machine can give right now
    // (other load on the cores shows here first).
    t0 = std::chrono::steady_clock::now();
    std::string list;
    for (const auto& f : files)
        list += f.string() + "\n";
    vt::writeFile(dir / "list", list);
    // xargs splits on newlines only and starts one shell per file, as many at once as there are
    // cores online. The path arrives as $0, so the shell does not parse it again.
    run("xargs -P " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
        " -n 1 -d '\\n' sh -c 'bzip2 -9 -c \"$0\" > /dev/null' < '" + (dir / "list").string() + "'");
    const double peerParallel = seconds(std::chrono::steady_clock::now() - t0);

    t0 = std::chrono::steady_clock::now();
    const auto summary = vantorel::kitforge::publish({dir / "game", dir / "release", {}, {}, {}, {}});
    const double ours = seconds(std::chrono::steady_clock::now() - t0);

    t0 = std::chrono::steady_clock::now();
    // Same input and same release directory as the timed run above, so this one finds that run's
    // output in place.
    vantorel::kitforge::publish({dir / "game", dir / "release", {}, {}, {}, {}});
    const double again = seconds(std::chrono::steady_clock::now() - t0);

    std::printf("  bzip2 -9, one file after another: %.2f s\n", peer);
    std::printf("  kitforge publish:                 %.2f s (%llu -> %llu bytes)\n", ours,
                static_cast<unsigned long long>(summary.bytes),
                static_cast<unsigned long long>(summary.compressedBytes));
    std::printf("  republish, nothing changed:       %.2f s\n", again);
    std::printf("  bzip2 -9, one per core by file:   %.2f s (the machine's parallel headroom: %.2fx)\n", peerParallel,
                peer / peerParallel);
    // Peer time over our time: 10 s against 5 s prints 2.00x.
    std::printf("  speed-up over bzip2 -9: %.2fx (target >= 1.7x on 2 idle cores)\n", peer / ours);
}

void benchServe() {
    vt::TempDir dir("kitforge-bench-serve");
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        // The file is created with a forward slash, while the batch asks for it with a backslash.
        const auto name = "data/f" + std::to_string(i) + ".bin.bz2";
        // 2,000 files of 32 KiB make 62.5 MiB, which keeps the large batch below the 64 MiB bound.
        vt::writeFile(dir / name, vt::sampleContent(32 << 10, static_cast<std::uint32_t>(i)));
        names.push_back("data\\f" + std::to_string(i) + ".bin.bz2");
    }
    // Carries the server's standard output to this process, which learns the address from it.
    int out[2];
    if (::pipe(out) != 0)
        return;
    // The child only redirects its output and executes the server. If that fails it leaves through
    // _exit, so that it does not flush the parent's buffered output a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(KITFORGE_EXE, KITFORGE_EXE, "serve", dir.path().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    // Reads byte by byte to stop right after the first line. The parent has closed its copy of the
    // write end, so a server that exits early ends the loop instead of blocking it.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    const auto at = line.find("http://");
    if (at == std::string::npos) {
        std::printf("serve: did not start (%s)\n", line.c_str());
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    const auto url = line.substr(at) + "download.php";
    std::printf("serve: batches of 32 KiB files (2,000 stay under an answer's 64 MiB bound) from %s\n",
                line.substr(at).c_str());
    const std::vector<std::string> small(names.begin(), names.begin() + 200);
    // The small batch goes first: after the large one, the high-water mark would hide its peak.
    const auto r1 = postBatch(url, vt::batchBody(small));
    // postBatch returns once the transfer is over, so the peak includes the whole answer.
    const long peakSmall = peakKilobytes(pid);
    const auto r2 = postBatch(url, vt::batchBody(names));
    const long peakLarge = peakKilobytes(pid);
    std::printf("  batch of  200 files: %zu bytes answered, server peak memory %ld KiB\n", r1, peakSmall);
    std::printf("  batch of 2000 files: %zu bytes answered, server peak memory %ld KiB\n", r2, peakLarge);
    // A ratio near 1 means the server's memory does not follow the size of the answer.
    std::printf("  memory growth for 10x the batch: %.2fx (answer grew %.1fx)\n",
                static_cast<double>(peakLarge) / static_cast<double>(peakSmall),
                static_cast<double>(r2) / static_cast<double>(r1));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 48;
    benchPublish(megabytes);
    // Writes its own files, so the corpus size has no effect on it.
    benchServe();
    return 0;
}
