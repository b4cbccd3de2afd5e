/*
 * Plays one update run from start to end and hands back what could be seen of it. A run starts a
 * file server on the release folder, puts a relay before it if asked, copies the test's options
 * into the engine's settings and drives the downloader thread to its end. The relay and the server
 * are stopped before the last of their records are copied into the result. The engine works on the
 * real installation folder, which is also the process's working directory during a test.
 */
#include "UpdateRunFixture.h"

#include "engine/install/LocalState.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "tests/support/Files.h"

#include <cstdlib>
#include <thread>

namespace vantorel::test {

namespace fs = std::filesystem;

// The strings file is put into the store under the id and type the message table loads from, so
// the tests compare against the shipped wording, not a copy of it.
std::vector<std::u16string> englishTexts() {
    const std::string table = readFile(fs::path(VANTOREL_SOURCE_DIR) / "resources/strings.txt");
    platform::ResourceStore store;
    store.add(platform::ResourceKey::byId(platform::RT_STRING, 0), {table.begin(), table.end()});
    engine::MessageTable messages;
    messages.load(store, 0);
    return messages.texts();
}

std::vector<std::u16string> RunResult::captions() const {
    std::vector<std::u16string> out;
    for (const auto& b : boxes)
        out.push_back(b.caption);
    return out;
}

std::vector<std::vector<std::string>> RunResult::batches() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : requests)
        if (r.method == "POST")
            out.push_back(r.names);
    return out;
}

std::vector<std::string> RunResult::gets() const {
    std::vector<std::string> out;
    for (const auto& r : requests)
        if (r.method == "GET")
            out.push_back(r.path);
    return out;
}

void UpdateRunFixture::SetUp() {
    launcher = install / "launcher.bin";
    writeFile(launcher, "the running launcher");
    // The settings name the game by a relative path, game.bin, so the working directory has to be
    // the installation folder.
    fs::current_path(install.path());
}

// The working directory belongs to the whole process, so it is moved out of the installation
// folder before the fixture's members are destroyed.
void UpdateRunFixture::TearDown() { fs::current_path(fs::temp_directory_path()); }

RunResult UpdateRunFixture::run(const RunOptions& options) {
    RunResult result;
    platform::RecordingMessageService boxes;
    // Declared after the recorder it refers to, so it is destroyed first.
    platform::ScopedMessageService scope(boxes);
    boxes.answerWith(options.boxAnswer);
    kitforge::ServeOptions serve;
    serve.root = releaseDir.path();
    serve.faults = options.faults;
    kitforge::FileServer server(serve);
    std::unique_ptr<CuttingProxy> relay;
    if (options.viaRelay) {
        const std::string base = server.baseUrl(); // http://127.0.0.1:PORT/
        relay = std::make_unique<CuttingProxy>(base.substr(7, base.size() - 8), options.relay, true);
    }

    engine::DownloadSettings settings;
    // The relay wins over a base URL given in the options, and that one over the release's own
    // server.
    settings.baseUrl = platform::utf8ToUtf16(relay                     ? relay->baseUrl()
                                             : options.baseUrl.empty() ? server.baseUrl()
                                                                       : options.baseUrl);
    settings.gamePath = u"game.bin";
    settings.backup = options.backup;
    settings.fullCheck = options.fullCheck;
    // The engine writes to the result through this pointer, so the thread must be gone before the
    // result is returned.
    settings.frontEnd = &result.frontEnd;
    settings.messages = &messages;
    settings.launcherPath = launcher;
    settings.selfUpdate = options.selfUpdate;
    settings.stallTimeoutSeconds = options.stallTimeoutSeconds;
    settings.manifestDeadlineSeconds = options.manifestDeadlineSeconds;
    settings.freeSpaceReserve = options.freeSpaceReserve;
    settings.manifestMaxBytes = options.manifestMaxBytes;
    settings.releaseKey = options.releaseKey;
    settings.retry.firstDelay = options.retryFirstDelay;
    settings.retry.retries = options.retries;
    settings.retry.runBudget = options.retryBudget;
    settings.retry.noProgressLimit = options.noProgressLimit;
    settings.maxRate = options.maxRate;
    // The suite runs twice, decoding in place and on a pool (tests/engine/CMakeLists.txt).
    if (const char* threads = std::getenv("VANTOREL_DECODE_THREADS"))
        settings.decodeThreads = static_cast<unsigned>(std::strtoul(threads, nullptr, 10));
    double stored = engine::readDataDat(install / "data.dat");
    {
        // The inner block ends the thread's life before that of the stored time stamp and the
        // settings' other targets.
        engine::TDownloaderThread thread(true, settings, &stored);
        thread.Start();
        // Declared after the thread, so it is joined before the thread object goes. The sleep is
        // not cut short: a run that ends early still waits out the delay here.
        std::jthread stopper;
        if (options.stopAfter)
            stopper = std::jthread([&thread, delay = *options.stopAfter](std::stop_token) {
                std::this_thread::sleep_for(delay);
                thread.Terminate();
            });
        if (options.mainThreadIdle) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The main thread only sleeps in this loop. A run still unfinished at the deadline is
            // noted as waiting for it, and WaitFor below then lets it end.
            while (!thread.Finished() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            result.waitedForMainThread = !thread.Finished();
        }
        thread.WaitFor();
        result.outcome = thread.outcome();
    }
    if (relay) {
        // The relay goes first, while the server it forwards to is still up.
        relay->stop();
        result.relayed = relay->requests();
        result.relayedBytes = relay->bodyBytes();
    }
    server.stop();
    result.boxes = boxes.entries();
    result.requests = server.requests();
    EXPECT_FALSE(result.frontEnd.offMainThread) << "a notification ran off the main thread";
    return result;
}

std::string UpdateRunFixture::local(const std::string& relative) const { return readFile(install / relative); }

bool UpdateRunFixture::exists(const std::string& relative) const { return fs::exists(install / relative); }

double UpdateRunFixture::dataDat() const { return engine::readDataDat(install / "data.dat"); }

bool UpdateRunFixture::hasDataDat() const { return fs::exists(install / "data.dat"); }

} // namespace vantorel::test
