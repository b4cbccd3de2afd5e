// The body of a batch request to `kitforge serve`. Inputs whose first byte is below 0x80
// are a raw request: the Content-Type up to the first line feed, then the body. The others
// are a name list that is encoded as the launcher posts it (bzip2 at level 9, then the
// launcher's percent-encoder), which the server must read back as exactly those names.
#include "FuzzCheck.h"

#include "engine/transfer/UrlEscape.h"
#include "tools/kitforge/serve/BatchRequest.h"

#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel;

namespace {

void checkAnswer(const kitforge::BatchRequest& request) {
    if (request.status != 200) {
        FUZZ_CHECK(request.status == 400 || request.status == 413);
        FUZZ_CHECK(!request.reason.empty() && request.names.empty());
        return;
    }
    FUZZ_CHECK(!request.names.empty() && request.names.size() <= kitforge::kBatchMaxNames);
    std::size_t listBytes = request.names.size() - 1;
    for (const std::string& name : request.names) {
        FUZZ_CHECK(name.find('*') == std::string::npos);
        listBytes += name.size();
    }
    FUZZ_CHECK(listBytes <= kitforge::kBatchMaxListBytes);
}

std::vector<std::string> splitNames(std::string_view list) {
    std::vector<std::string> names;
    while (true) {
        const auto star = list.find('*');
        names.emplace_back(list.substr(0, star));
        if (star == std::string_view::npos)
            return names;
        list.remove_prefix(star + 1);
    }
}

std::string launcherBody(const std::string& list) {
    unsigned capacity = static_cast<unsigned>(list.size() + list.size() / 100 + 601);
    std::string compressed(capacity, '\0');
    FUZZ_CHECK(BZ2_bzBuffToBuffCompress(compressed.data(), &capacity, const_cast<char*>(list.data()),
                                        static_cast<unsigned>(list.size()), 9, 0, 0) == BZ_OK);
    compressed.resize(capacity);
    return "files=" + engine::escapeBytes(compressed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (data[0] < 0x80) {
        const auto newline = input.find('\n');
        const std::string_view contentType = input.substr(0, newline);
        const std::string_view body =
            newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
        checkAnswer(kitforge::parseBatchRequest(contentType, body));
        // Decoding never grows a form component.
        FUZZ_CHECK(kitforge::decodeFormComponent(body).size() <= body.size());
        return 0;
    }

    const std::string list(input);
    const std::string body = launcherBody(list);
    const kitforge::BatchRequest request =
        kitforge::parseBatchRequest("application/x-www-form-urlencoded; charset=UTF-8", body);
    checkAnswer(request);
    if (list.empty()) {
        FUZZ_CHECK(request.status == 400);
        return 0;
    }
    FUZZ_CHECK(request.status == 200);
    FUZZ_CHECK(request.names == splitNames(list));
    return 0;
}
