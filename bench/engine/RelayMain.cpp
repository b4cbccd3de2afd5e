// engine_relay: the tests' cutting relay as a program, for bench/engine/resume.sh.
//   engine_relay HOST:PORT STATS [--cut PATH=OFFSET]...
// Stands in front of the file server at HOST:PORT, prints "listening on URL" and writes to
// STATS, ten times a second, the body bytes passed on so far and, one line per second since
// it started, the bytes passed on in that second. Each --cut ends the connection of one
// answer for PATH once it reaches OFFSET, in the order given. Ends on SIGTERM or SIGINT.
#include "tests/support/CuttingProxy.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: engine_relay HOST:PORT STATS [--cut PATH=OFFSET]...\n";
        return 2;
    }
    std::vector<vantorel::test::RelayRule> rules;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string spec = argv[i + 1];
        const auto eq = spec.find('=');
        if (std::string(argv[i]) != "--cut" || eq == std::string::npos) {
            std::cerr << "engine_relay: bad option " << argv[i] << "\n";
            return 2;
        }
        vantorel::test::RelayRule rule;
        rule.path = spec.substr(0, eq);
        rule.kind = vantorel::test::RelayRule::Kind::CutAt;
        rule.offset = std::stoull(spec.substr(eq + 1));
        rules.push_back(std::move(rule));
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    vantorel::test::CuttingProxy relay(argv[1], rules);
    std::cout << "listening on " << relay.baseUrl() << std::endl;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> perSecond;
    std::uint64_t counted = 0;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto second = static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
        const std::uint64_t now = relay.bodyBytes();
        if (perSecond.size() <= second)
            perSecond.resize(second + 1, 0);
        perSecond[second] += now - counted;
        counted = now;
        std::ofstream stats(std::string(argv[2]) + ".new");
        stats << "bytes " << now << "\n";
        for (const auto b : perSecond)
            stats << "second " << b << "\n";
        stats.close();
        std::rename((std::string(argv[2]) + ".new").c_str(), argv[2]);
    }
    relay.stop();
    return 0;
}
