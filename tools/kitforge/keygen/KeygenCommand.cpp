/*
 * Runs the keygen subcommand: it answers help, reads exactly one positional argument, has
 * writeKeyPair create both files, then prints their paths and the public key. Refused arguments
 * and failed writes leave as platform::Exception, which is not caught here, so the only value
 * returned is 0.
 */
#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/keygen/SigningKey.h"

#include <cstdio>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp =
    "usage: kitforge keygen KEYFILE\n"
    "\n"
    "Makes the release key: an Ed25519 key pair. The private key goes to KEYFILE (PEM, readable\n"
    "only by you; an existing file is never replaced), the public key to KEYFILE.pub as one\n"
    "line of base64, and is printed.\n"
    "\n"
    "Sign releases with `kitforge publish SRC OUT --sign KEYFILE` and brand launchers with\n"
    "`kitforge settings EXE ... --release-key KEYFILE.pub`. Keep KEYFILE on the machine you\n"
    "publish from, never on the web host.\n";

} // namespace

int runKeygen(const Args& args) {
    // Help has to be answered before the line is read, because CommandLine is given no known
    // options and would refuse it.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const CommandLine line(args, {}, {});
    line.expectPositionals(1, "kitforge keygen KEYFILE");
    const std::string file = line.positionals()[0];
    // Nothing is printed until both files are written, so the output never names a key that wasn't
    // stored.
    const auto publicKey = writeKeyPair(file);
    std::printf("private key: %s (keep it off the web host)\npublic key:  %s.pub\n%s\n", file.c_str(), file.c_str(),
                publicKey.c_str());
    return 0;
}

} // namespace vantorel::kitforge
