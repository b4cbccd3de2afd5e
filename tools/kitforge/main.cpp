/*
 * Turns the first argument into a call of one subcommand. The table pairs a name with its function
 * and its help line, so the lookup in main and the usage text both follow from it. A subcommand
 * gets the arguments after its name, and its return value becomes the exit status; main itself
 * adds 2 for a usage error and 1 for an exception the subcommand let out.
 */
#include "tools/kitforge/common/Commands.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

struct Command {
    const char* name;
    int (*run)(const vantorel::kitforge::Args&);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"publish", vantorel::kitforge::runPublish, "publish SRC OUT      turn a game folder into a release folder"},
    {"serve", vantorel::kitforge::runServe, "serve DIR            serve a release folder over HTTP"},
    {"settings", vantorel::kitforge::runSettings,
     "settings EXE ...     write or show the settings record of a launcher"},
    {"pack", vantorel::kitforge::runPack, "pack OUT ID=PNG ...  build an image pack"},
    {"keygen", vantorel::kitforge::runKeygen, "keygen KEYFILE       make the key that signs releases"},
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: kitforge COMMAND [ARGS]  (kitforge COMMAND --help for details)\n\ncommands:\n");
    for (const auto& c : kCommands)
        std::fprintf(to, "  %s\n", c.summary);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            try {
                // Starts past the program and command names. argc is at least 2 here, so "kitforge
                // serve" alone gives an empty range.
                return c.run(vantorel::kitforge::Args(argv + 2, argv + argc));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kitforge %s: %s\n", c.name, e.what());
                return 1;
            }
        }
    }
    std::fprintf(stderr, "kitforge: unknown command \"%s\"\n", argv[1]);
    usage(stderr);
    return 2;
}
