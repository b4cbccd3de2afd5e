#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/publish/Publisher.h"

#include <cstdio>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp = "usage: kitforge publish SRC OUT [--critical GLOB]... [--once GLOB]... [--self FILE]\n"
                              "                        [--sign KEYFILE] [--follow-links] [--allow-private-keys]\n"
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
    const CommandLine line(args, {"--critical", "--once", "--self", "--sign"},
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
    options.followLinks = line.has("--follow-links");
    options.allowPrivateKeys = line.has("--allow-private-keys");
    return options;
}

void printSummary(const PublishSummary& s) {
    std::printf("published %zu files (%zu compressed, %zu unchanged, %zu removed): %llu bytes, "
                "%llu compressed bytes, %.2f s\n",
                s.files, s.compressed, s.reused, s.removed, static_cast<unsigned long long>(s.bytes),
                static_cast<unsigned long long>(s.compressedBytes), s.seconds);
    if (!s.signedWith.empty())
        std::printf("files.xml signed by the key %s\n", s.signedWith.c_str());
    if (s.signatureDropped)
        std::fprintf(stderr,
                     "kitforge publish: warning: the release replaced was signed and this one is not: launchers "
                     "that carry its key will refuse it (publish with --sign KEYFILE)\n");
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
