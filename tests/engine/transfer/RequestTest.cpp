// One request against a scripted server: the verdict, the status, the library's words for a
// box, and an error page's body refused before any of it reaches the sink.
#include "engine/transfer/Request.h"
#include "platform/Text.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vantorel;
using engine::Request;
using engine::TransferFailure;
using test::ScriptedReply;

namespace {

// The user pointer handed to both callbacks. onBody dereferences request, so it must be set before
// perform() runs. The sink asks the request about the answer before it keeps a byte, which is why
// the 404 and 503 cases end with an empty body.
struct Sink {
    Request* request = nullptr;
    std::string body;
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& sink = *static_cast<Sink*>(user);
        // Taking fewer bytes than were offered makes libcurl end the transfer with a write error.
        // The request still has to report ErrorStatus for it, not a failure to write.
        if (sink.request->refusesErrorAnswer())
            return 0;
        sink.body.append(data, size * count);
        return size * count;
    }
    static std::size_t onHeader(char*, std::size_t size, std::size_t count, void*) { return size * count; }
};

// The answer carries the body twice and the second copy is held back. With "0123456789" that is 20
// body bytes, of which the last 10 are never sent, so the sink ends with exactly one copy.
ScriptedReply cut(const std::string& body) {
    ScriptedReply r = ScriptedReply::ok(body + body);
    r.sendAtOnce = r.bytes.size() - body.size(); // half the body, then the connection closes
    return r;
}

// Holds back the same bytes as cut(), but here the request's own stall limit has to end the
// transfer: the result is Stalled, not Connection.
ScriptedReply stalled(const std::string& body) {
    ScriptedReply r = cut(body);
    r.stall = true;
    return r;
}

} // namespace

TEST(Request, TellsWhatCameBackAndWhatTheLibrarySaid) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct Case {
        const char* name;
        ScriptedReply reply;
        TransferFailure failure;
        long status;
        std::string body;  // what reached the sink
        const char* words; // the start of the library's words; "" for none
    };
    const Case cases[] = {
        {"a whole answer", ScriptedReply::ok("hello"), TransferFailure::None, 200, "hello", ""},
        {"an error page", ScriptedReply::status(404, "Not Found", "<html>gone</html>"), TransferFailure::ErrorStatus,
         404, "", "The server answered with status 404"},
        {"a busy server", ScriptedReply::status(503, "Service Unavailable", "later"), TransferFailure::ErrorStatus, 503,
         "", "The server answered with status 503"},
        {"a cut answer", cut("0123456789"), TransferFailure::Connection, 200, "0123456789", "transfer closed"},
        {"a stalled answer", stalled("0123456789"), TransferFailure::Stalled, 200, "0123456789", "Operation too slow"},
    };
    engine::RateLimit unlimited;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server({{"/file", c.reply}});
        // One second keeps the stalled case short. The callback never asks for a stop, so no case
        // can end as Stopped.
        Request request({.stallTimeoutSeconds = 1}, unlimited, [] { return false; });
        ASSERT_TRUE(request.valid());
        Sink sink{&request};
        request.prepare(server.baseUrl() + "file", &Sink::onBody, &Sink::onHeader, &sink);
        EXPECT_EQ(request.perform(), c.failure);
        EXPECT_EQ(request.failure(), c.failure);
        EXPECT_EQ(request.status(), c.status);
        EXPECT_EQ(sink.body, c.body);
        const std::string words = platform::utf16ToUtf8(request.libraryWords());
        // Compares the beginning alone, since the rest of the library's sentence may hold byte
        // counts and differ between releases.
        EXPECT_EQ(words.substr(0, std::string(c.words).size()), c.words) << words;
        // An empty expected text matches any beginning, so this line is what catches words after a
        // success.
        EXPECT_EQ(words.empty(), *c.words == '\0') << words;
    }
    curl_global_cleanup();
}

TEST(Request, EndsAtOnceWhenTheRunIsAskedToStopAndServesTheNextRequest) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    test::ScriptedServer server({{"/slow", stalled("0123456789")}, {"/file", ScriptedReply::ok("hello")}});
    engine::RateLimit unlimited;
    std::atomic<bool> stop{false};
    Request request({.stallTimeoutSeconds = 60}, unlimited, [&] { return stop.load(); });
    Sink sink{&request};
    request.prepare(server.baseUrl() + "slow", &Sink::onBody, &Sink::onHeader, &sink);
    // Set before perform(), so the result does not hang on timing. If the stop went unnoticed, the
    // stalled answer would hold the test for the 60 seconds set above.
    stop = true;
    EXPECT_EQ(request.perform(), TransferFailure::Stopped);
    EXPECT_EQ(platform::utf16ToUtf8(request.libraryWords()), ""); // the run has its own words then

    // The same handle, prepared afresh, keeps nothing of the request before.
    stop = false;
    // The sink outlives the first request; what it may have taken from the slow answer must not
    // count towards the second.
    sink.body.clear();
    request.prepare(server.baseUrl() + "file", &Sink::onBody, &Sink::onHeader, &sink);
    EXPECT_EQ(request.perform(), TransferFailure::None);
    EXPECT_EQ(sink.body, "hello");
    EXPECT_TRUE(request.bodyArrived());
    curl_global_cleanup();
}
