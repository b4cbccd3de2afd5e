/*
 * Runs the file server as a foreground command: the arguments become a ServeOptions, the process
 * is prepared, and a FileServer built from those options answers requests until a stop signal
 * arrives. Parsing finishes before any process state is touched, so a bad option throws before a
 * server exists. The preparation depends on its order: signal mask, descriptor limit and allocator
 * setting all come before the FileServer is constructed.
 */
#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/serve/FileServer.h"

#include "platform/Exception.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp = "usage: kitforge serve DIR [--bind ADDRESS] [--port N] [--connections-per-address N]\n"
                              "                      [--fault NAME=KIND[:COUNT]]...\n"
                              "\n"
                              "Serves the release folder DIR over HTTP until interrupted (SIGINT or SIGTERM):\n"
                              "  GET /<file>            any regular file under DIR (files.xml, *.bz2)\n"
                              "  POST /download.php     a batch: the listed .bz2 files back to back\n"
                              "\n"
                              "  --bind ADDRESS   address to listen on (default 127.0.0.1)\n"
                              "  --port N         port to listen on; 0 (the default) picks a free one\n"
                              "  --connections-per-address N\n"
                              "                   connections one client address may hold at once (default 64;\n"
                              "                   0: no bound of its own). Raise it behind a proxy, whose\n"
                              "                   address all connections then share.\n"
                              "  --fault RULE     misbehave on purpose, for tests; repeatable. Also read from the\n"
                              "                   environment variable KITFORGE_FAULTS=\"RULE;RULE...\".\n"
                              "                   NAME is a file relative to DIR with \"/\"; KIND is one of\n"
                              "                   error, cut, short, empty, swap:OTHER; COUNT = times it fires.\n";

struct ServeArgs {
    ServeOptions options;
};

// An option that is not given leaves the default of ServeOptions in place. Throws
// platform::Exception on a number that is malformed or out of range.
ServeArgs parseServeArgs(const Args& args) {
    const CommandLine line(args, {"--bind", "--port", "--connections-per-address", "--fault"}, {});
    line.expectPositionals(1, "kitforge serve DIR");
    ServeArgs parsed;
    parsed.options.root = line.positionals()[0];
    parsed.options.log.reset(); // a running server remembers nothing of its requests
    if (auto bind = line.value("--bind"))
        parsed.options.bind = *bind;
    if (auto port = line.value("--port")) {
        char* end = nullptr;
        const long n = std::strtol(port->c_str(), &end, 10);
        // The empty text needs its own test: strtol converts nothing and leaves end on the
        // terminating NUL, which looks like a complete number. "80x" stops at the x and is
        // refused; a value too large for long comes back as LONG_MAX and fails the upper bound.
        if (port->empty() || *end != '\0' || n < 0 || n > 65535)
            throw platform::Exception("bad port \"" + *port + "\"");
        parsed.options.port = static_cast<int>(n);
    }
    if (auto count = line.value("--connections-per-address")) {
        char* end = nullptr;
        const long n = std::strtol(count->c_str(), &end, 10);
        // The upper bound also keeps the cast to unsigned lossless. 0 passes and lifts the bound
        // per address.
        if (count->empty() || *end != '\0' || n < 0 || n > 1000000)
            throw platform::Exception("bad connection count \"" + *count + "\"");
        parsed.options.limits.connectionsPerAddress = static_cast<unsigned>(n);
    }
    // This assigns while the loop below appends, so it must come first; the other way round it
    // would discard the --fault rules.
    if (const char* env = std::getenv("KITFORGE_FAULTS"))
        parsed.options.faults = parseFaultRules(env);
    for (const auto& rule : line.values("--fault"))
        parsed.options.faults.push_back(parseFaultRule(rule));
    return parsed;
}

// Every descriptor the system allows this process: the server sizes its connection limit
// from it.
void raiseDescriptorLimit() {
    rlimit limit{};
    // Raising the soft limit to the hard one needs no privilege. If it fails, the process keeps
    // the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int serve(const ServeArgs& args) {
    // The server's threads inherit this mask, so the signals wait for sigwait below; a
    // write to a connection the client closed fails instead of raising SIGPIPE.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t blocked = stopSignals;
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    raiseDescriptorLimit();
    // Batch bodies and lists are large, short-lived blocks: a fixed threshold keeps them
    // mapped apart, so their memory goes back to the system as soon as they end.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    FileServer server(args.options);
    std::printf("listening on %s\n", server.baseUrl().c_str());
    // Output to a pipe or file is fully buffered: without the flush, a program waiting to learn
    // the port picked for --port 0 would not see this line while the server runs.
    std::fflush(stdout);
    int received = 0;
    // SIGPIPE is blocked but not in this set, so a broken connection does not end the wait.
    sigwait(&stopSignals, &received);
    server.stop();
    std::printf("stopped\n");
    return 0;
}

} // namespace

int runServe(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    return serve(parseServeArgs(args));
}

} // namespace vantorel::kitforge
