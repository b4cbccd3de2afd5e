// The Content-Length reading of the manifest request's header sink, fed one header line
// as libcurl hands it over. A line holding "Content-Length:" yields the number after its
// first ":"; any other line, or one without a number there, yields nothing, and the sink
// then leaves the bars alone.
#include "FuzzCheck.h"

#include "engine/transfer/ContentLength.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

using namespace vantorel;

namespace {

struct Expected {
    bool sized = false;
    std::int64_t exact = 0;
};

// The rule, written out independently of the reader.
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
    const std::size_t end = rest.find_first_not_of("0123456789");
    const std::size_t digits = end == std::string_view::npos ? rest.size() : end;
    if (digits == 0)
        return {};
    std::int64_t value = 0;
    if (std::from_chars(rest.data(), rest.data() + digits, value).ec != std::errc())
        return {}; // past 64 bits: no readable number
    return {true, negative ? -value : value};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> length = engine::contentLengthOfHeader(line);
    const Expected expected = expectedFor(line);
    FUZZ_CHECK(length.has_value() == expected.sized);
    if (expected.sized)
        FUZZ_CHECK(*length == expected.exact);
    return 0;
}
