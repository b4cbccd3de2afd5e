/*
 * Decides which bytes of a file answer a request. The caller first builds the validators from the
 * file's stat result, then passes them with the headers and the size to selectRange. That checks
 * If-Range, parses the range and returns through part or unsatisfiable, or returns a default
 * SelectedRange, which means the whole file.
 */
#include "tools/kitforge/serve/FileRange.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>

namespace vantorel::kitforge {

namespace {

std::string hex(std::uint64_t value) {
    // Sixteen digits hold any 64-bit value in hexadecimal; to_chars writes no terminating null.
    char text[17];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
}

std::string httpDate(std::time_t when) {
    // Fixed English names keep the date independent of the process's locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    ::gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday % 7], t.tm_mday,
                  kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Both ends are inclusive, so 0 to 499 is 500 bytes. Callers must ensure first <= last < size.
SelectedRange part(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
    SelectedRange range;
    range.kind = RangeAnswer::Part;
    range.first = first;
    range.length = last - first + 1;
    range.contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    return range;
}

SelectedRange unsatisfiable(std::uint64_t size) {
    SelectedRange range;
    range.kind = RangeAnswer::Unsatisfiable;
    range.contentRange = "bytes */" + std::to_string(size);
    return range;
}

} // namespace

FileValidators fileValidators(const struct stat& status) {
    // Nanoseconds let the tag change for two writes within one second, which the HTTP date cannot
    // show.
    const auto nanoseconds = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    return {"\"" + hex(static_cast<std::uint64_t>(status.st_size)) + "-" + hex(nanoseconds) + "\"",
            httpDate(status.st_mtim.tv_sec)};
}

SelectedRange selectRange(const char* rangeHeader, const char* ifRange, const FileValidators& validators,
                          std::uint64_t size) {
    if (!rangeHeader)
        return {};
    // The client holds part of an older file when neither validator matches exactly; a range of
    // the new one would not join it.
    if (ifRange) {
        const auto wanted = trimmed(ifRange);
        if (wanted != validators.etag && wanted != validators.lastModified)
            return {};
    }
    auto spec = trimmed(rangeHeader);
    if (!spec.starts_with("bytes="))
        return {};
    spec = trimmed(spec.substr(6));
    if (spec.find(',') != std::string_view::npos)
        return {}; // several ranges: the whole file
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos)
        return {};
    const auto firstText = trimmed(spec.substr(0, dash));
    const auto lastText = trimmed(spec.substr(dash + 1));
    if (firstText.empty()) { // the last n bytes
        const auto count = number(lastText);
        if (!count)
            return {};
        // An empty file must leave here, or size - 1 below would wrap around.
        if (*count == 0 || size == 0)
            return unsatisfiable(size);
        // For 2000 bytes, "-500" gives 1500-1999; a count above the size starts at 0.
        return part(*count >= size ? 0 : size - *count, size - 1, size);
    }
    const auto first = number(firstText);
    // An open end becomes the largest value and is cut to the last byte below.
    const auto last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(lastText);
    if (!first || !last || *last < *first)
        return {};
    // Also catches size 0, so size - 1 cannot wrap.
    if (*first >= size)
        return unsatisfiable(size);
    // With 1000 bytes, "900-2000" becomes 900-999, a length of 100.
    return part(*first, std::min(*last, size - 1), size);
}

} // namespace vantorel::kitforge
