// What checking the signature of the update list adds to a run: a signed list of 10,000
// entries, as kitforge publish --sign writes it, verified the way a launcher with a release
// key does before it reads the list. Named peers on the same bytes: reading the list
// (ReadManifest and ReadEntries, which every run does) and its MD5.
#include "engine/manifest/File.h"
#include "engine/manifest/Manifest.h"
#include "engine/manifest/ManifestSignature.h"
#include "platform/Text.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/ReleaseManifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

std::string releaseList(std::size_t entries) {
    kitforge::ReleaseManifest manifest;
    manifest.timestamp = 1.75e9;
    for (std::size_t i = 0; i < entries; ++i) {
        char path[96];
        std::snprintf(path, sizeof path, "data/zone%03zu/maps/tile-%05zu.dat", i / 100, i);
        char md5[40];
        std::snprintf(md5, sizeof md5, "%08x%08x%08x%08x", static_cast<unsigned>(i * 2654435761u),
                      static_cast<unsigned>(i + 7), static_cast<unsigned>(i * 40503u), static_cast<unsigned>(~i));
        manifest.entries.push_back({path, std::string(md5, 32), 1000 + i * 13, 4000 + i * 29, i % 50 == 0, false});
    }
    return kitforge::renderManifest(manifest);
}

// Milliseconds of each of `runs` calls of `work`.
std::vector<double> timed(int runs, const std::function<void()>& work) {
    std::vector<double> out;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(out.begin(), out.end());
    return out;
}

double median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

} // namespace

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    const auto key = kitforge::SigningKey::generate();
    const std::string list = key.signManifest(releaseList(entries));
    const std::u16string keyText = platform::utf8ToUtf16(key.publicKeyBase64());

    std::size_t sink = 0;
    const auto verify = timed(runs, [&] {
        const auto length = engine::trustedLength(list, keyText);
        if (!length)
            std::abort();
        sink += *length;
    });
    const auto read = timed(runs, [&] {
        pugi::xml_document doc;
        const auto manifest = engine::ReadManifest(doc, list);
        engine::FileList files;
        engine::ReadEntries(manifest.head.lastHeadNode, files);
        sink += files.size();
    });
    const auto md5 = timed(runs, [&] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        EVP_Digest(list.data(), list.size(), digest, nullptr, EVP_md5(), nullptr);
        sink += digest[0];
    });

    // Best of the runs, as the other engine benches; medians shown for the spread.
    const double v = verify.front(), p = read.front(), m = md5.front();
    std::printf("sign: verifying a signed list of %zu entries (%zu bytes) %.3f ms (target < 2 ms) %s; reading it "
                "(ReadManifest + ReadEntries) %.3f ms, verify/read %.2f; its MD5 %.3f ms, verify/md5 %.2f "
                "[best of %d runs; medians %.3f / %.3f / %.3f ms]\n",
                entries, list.size(), v, v < 2.0 ? "PASS" : "MISS", p, v / p, m, v / m, runs, median(verify),
                median(read), median(md5));
    return sink == 0 ? 1 : 0;
}
