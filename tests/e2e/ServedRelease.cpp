/*
 * Runs kitforge twice, first to publish a game folder and then to serve the result until the
 * object is destroyed. The server picks its own port, so the constructor learns the address from
 * the server's log and returns once it is there.
 */
#include "tests/e2e/ServedRelease.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vantorel::test {

void publishRelease(const std::filesystem::path& game, const std::filesystem::path& release,
                    const std::vector<std::string>& args) {
    std::vector<std::string> publish{KITFORGE, "publish", game.string(), release.string()};
    publish.insert(publish.end(), args.begin(), args.end());
    int status = 0;
    runCommand(publish, &status);
    if (status != 0)
        throw std::runtime_error("kitforge publish failed");
}

ServedRelease::ServedRelease(const std::filesystem::path& game, const std::filesystem::path& release,
                             const std::vector<std::string>& publishArgs) {
    publishRelease(game, release, publishArgs);

    // Placed beside the release, as in "release.serve.log", so the log is not among the served
    // files.
    const std::filesystem::path log = release.parent_path() / (release.filename().string() + ".serve.log");
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{KITFORGE, "serve", release.string(), "--bind", "127.0.0.1", "--port", "0"},
        ChildOptions{{}, {}, log});
    const std::string prefix = "listening on ";
    // Tries for about 10 seconds, 200 times 50 ms, but gives up at once when the server has
    // exited.
    for (int i = 0; i < 200 && server_->running(); ++i) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) {
                // Takes the text up to the next space. Without one, the count is still larger than
                // what remains, and substr takes the rest of the line.
                baseUrl_ = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
                return;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("kitforge serve did not start");
}

ServedRelease::~ServedRelease() {
    server_->kill(SIGTERM);
    server_->waitFor(std::chrono::seconds(5));
}

} // namespace vantorel::test
