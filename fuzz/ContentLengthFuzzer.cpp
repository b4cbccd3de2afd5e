// The header sink of the manifest request, fed one header line as libcurl hands it over.
// A line holding "Content-Length:" sizes both bars with the number after its first ":";
// any other line, or one without a number there, leaves the bars alone.
//
// The sink is a private callback of the update run, so it is reached the way libcurl
// reaches it: through its address, taken here by explicit instantiation (which may name a
// private member). The run object is never started.
#include "FuzzCheck.h"
#include "ProgressRecorder.h"
#include "SilentMessages.h"

#include "engine/DownloaderThread.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel;

namespace {

using HeaderSink = std::size_t (*)(char*, std::size_t, std::size_t, void*);

HeaderSink headerSinkOfRun();

template <HeaderSink Sink> struct HeaderSinkAccess {
    friend HeaderSink headerSinkOfRun() { return Sink; }
};
template struct HeaderSinkAccess<&engine::TDownloaderThread::headerSink>;

struct Expected {
    bool sized = false;
    std::optional<std::int64_t> exact; // known when the number has at most 18 digits
};

// The rule, written out independently of the sink.
Expected expectedFor(std::string_view line) {
    if (line.find("Content-Length:") == std::string_view::npos)
        return {};
    std::string_view rest = line.substr(line.find(':') + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::size_t count = digits == std::string_view::npos ? rest.size() : digits;
    if (count == 0)
        return {};
    if (count > 18)
        return {true, std::nullopt};
    std::uint64_t value = 0;
    std::from_chars(rest.data(), rest.data() + count, value);
    const auto signedValue = static_cast<std::int64_t>(value);
    return {true, negative ? -signedValue : signedValue};
}

struct Run {
    SilentMessages silent;
    ProgressRecorder recorder;
    double storedTimestamp = 0;
    std::unique_ptr<engine::TDownloaderThread> thread;

    Run() {
        engine::DownloadSettings settings;
        settings.baseUrl = u"http://127.0.0.1:9/";
        settings.frontEnd = &recorder;
        settings.launcherPath = "/nonexistent/vantorel";
        thread = std::make_unique<engine::TDownloaderThread>(true, settings, &storedTimestamp);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Run run;
    // libcurl hands over a writable buffer of exactly the line's bytes.
    std::vector<char> line(data, data + size);

    run.recorder.reset();
    const std::size_t taken = headerSinkOfRun()(line.data(), 1, size, run.thread.get());
    FUZZ_CHECK(taken == size);

    const Expected expected = expectedFor(std::string_view(reinterpret_cast<const char*>(data), size));
    const ProgressRecorder::Bars& bars = run.recorder.applied();
    if (!expected.sized) {
        FUZZ_CHECK(!bars.fileMaximum && !bars.totalMaximum);
        return 0;
    }
    FUZZ_CHECK(bars.filePosition == 0 && bars.totalPosition == 0);
    FUZZ_CHECK(bars.fileMaximum && bars.fileMaximum == bars.totalMaximum);
    if (expected.exact)
        FUZZ_CHECK(*bars.fileMaximum == *expected.exact);
    return 0;
}
