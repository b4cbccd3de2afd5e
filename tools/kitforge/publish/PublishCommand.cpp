#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/publish/Publisher.h"

#include "platform/Exception.h"

#include <cstdio>
#include <cstdlib>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp = "usage: kitforge publish SRC OUT [--critical GLOB]... [--once GLOB]... [--self FILE]\n"
                              "                        [--sign KEYFILE] [--follow-links] [--allow-private-keys]\n"
                              "                        [--keep-versions N] [--versions DIR]\n"
                              "\n"
                              "Turns the game folder SRC into the release folder OUT: OUT/files.xml and one\n"
                              "OUT/<path>.bz2 per file, ready for any static web server. Publishing again only\n"
                              "compresses the files that changed and removes those gone from SRC.\n"
                              "\n"
                              "  --critical GLOB  files checked on every start, not only in deep checks\n"
                              "  --once GLOB      files fetched only when missing, never compared\n"
                              "  --self FILE      the launcher executable, published as the self entry\n"
                              "  --sign KEYFILE   sign files.xml with the private key of kitforge keygen;\n"
                              "                   launchers that carry its public key accept nothing else\n"
                              "  --keep-versions N  keep the last N earlier versions of every file of at least\n"
                              "                   1 MiB (default 3, 0: none) and publish zstd patches from them\n"
                              "                   to the new one, listed in OUT/deltas.xml (signed with --sign)\n"
                              "  --versions DIR   where the earlier versions are kept (default: OUT's name +\n"
                              "                   \".versions\" beside it; never inside OUT, which is served)\n"
                              "  --follow-links   publish files that links in SRC lead to outside SRC (refused\n"
                              "                   otherwise; links to folders are always refused)\n"
                              "  --allow-private-keys\n"
                              "                   publish files that hold a private key (a PEM PRIVATE KEY block,\n"
                              "                   the key file of kitforge keygen); refused otherwise, as every\n"
                              "                   player would receive them\n"
                              "\n"
                              "GLOB matches paths relative to SRC with \"/\" between folders; \"*\" also crosses\n"
                              "folders (\"*.cfg\", \"data/maps/*\").\n";

PublishOptions parsePublishArgs(const Args& args) {
    const CommandLine line(args, {"--critical", "--once", "--self", "--sign", "--keep-versions", "--versions"},
                           {"--follow-links", "--allow-private-keys"});
    line.expectPositionals(2, "kitforge publish SRC OUT");
    PublishOptions options;
    options.source = line.positionals()[0];
    options.out = line.positionals()[1];
    options.critical = line.values("--critical");
    options.once = line.values("--once");
    if (auto self = line.value("--self"))
        options.self = *self;
    if (auto key = line.value("--sign"))
        options.sign = *key;
    if (auto keep = line.value("--keep-versions")) {
        char* end = nullptr;
        const long n = std::strtol(keep->c_str(), &end, 10);
        if (keep->empty() || *end != '\0' || n < 0 || n > 100)
            throw platform::Exception("--keep-versions takes a number from 0 to 100");
        options.keepVersions = static_cast<std::size_t>(n);
    }
    if (auto versions = line.value("--versions"))
        options.versions = *versions;
    options.progress = [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    };
    options.followLinks = line.has("--follow-links");
    options.allowPrivateKeys = line.has("--allow-private-keys");
    return options;
}

void printSummary(const PublishSummary& s) {
    std::printf("published %zu files (%zu compressed, %zu unchanged, %zu removed): %llu bytes, "
                "%llu compressed bytes, %.2f s\n",
                s.files, s.compressed, s.reused, s.removed, static_cast<unsigned long long>(s.bytes),
                static_cast<unsigned long long>(s.compressedBytes), s.seconds);
    if (s.patchesMade + s.patchesReused + s.patchesDropped > 0)
        std::printf("patches: %zu made, %zu unchanged, %zu dropped (over half the .bz2): %llu bytes listed in "
                    "deltas.xml; earlier versions kept: %llu bytes\n",
                    s.patchesMade, s.patchesReused, s.patchesDropped, static_cast<unsigned long long>(s.patchBytes),
                    static_cast<unsigned long long>(s.keptBytes));
    if (!s.signedWith.empty())
        std::printf("files.xml signed by the key %s\n", s.signedWith.c_str());
    if (s.signatureDropped)
        std::fprintf(stderr,
                     "kitforge publish: warning: the release replaced was signed and this one is not: launchers "
                     "that carry its key will refuse it (publish with --sign KEYFILE)\n");
    if (!s.tooLong.empty())
        std::fprintf(stderr, "kitforge publish: warning: Too long: \"%s\"\n", s.tooLong.c_str());
    if (!s.stampFile.empty())
        std::fprintf(stderr,
                     "kitforge publish: warning: the release holds \"%s\", the file in which launchers keep the "
                     "time of their last update: a launcher that installed it would take the game's bytes for that "
                     "time; rename the game's file\n",
                     s.stampFile.c_str());
}

} // namespace

int runPublish(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    printSummary(publish(parsePublishArgs(args)));
    return 0;
}

} // namespace vantorel::kitforge
