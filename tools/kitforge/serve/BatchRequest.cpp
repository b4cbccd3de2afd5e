/*
 * Extracts the list of requested names from a posted form and checks it against fixed limits. The
 * form field is percent-decoded, then decompressed piece by piece, with the size limit and the
 * caller's memory budget consulted before the list grows. Each refusal leaves at once with a
 * status and a reason, so a list is present only with status 200. One entry point returns the list
 * as a single string, the other builds on it and splits the names.
 */
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/PercentDecode.h"

#include "engine/manifest/File.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace vantorel::kitforge {

namespace {

// Compares without regard to case and ignores parameters: the form type followed by ";
// charset=UTF-8" is accepted, while a longer type that merely begins the same way is not.
bool isFormContentType(std::string_view contentType) {
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    if (contentType.size() < kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(contentType[i])) != kForm[i])
            return false;
    return contentType.size() == kForm.size() || contentType[kForm.size()] == ';' || contentType[kForm.size()] == ' ';
}

std::optional<std::string> formField(std::string_view body, std::string_view wanted) {
    std::optional<std::string> value;
    while (true) {
        const auto amp = body.find('&');
        const auto pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        const auto name = decodeFormComponent(pair.substr(0, eq));
        // Names are compared after decoding, and a later match overwrites an earlier one, so
        // "files=a&files=b" gives "b". A name without "=" counts as present but empty.
        if (name == wanted)
            value = eq == std::string_view::npos ? std::string() : decodeFormComponent(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return value;
}

// Ends the decoder on every way out of the parse, but only if it was started. It must not be
// copied, as the library's state points back to the stream it was started with.
struct Bunzip {
    bz_stream stream{};
    bool ready = false;
    Bunzip() { ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK; }
    ~Bunzip() {
        if (ready)
            BZ2_bzDecompressEnd(&stream);
    }
    Bunzip(const Bunzip&) = delete;
    Bunzip& operator=(const Bunzip&) = delete;
};

BatchList failure(int status, std::string reason) {
    BatchList r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

} // namespace

std::string decodeFormComponent(std::string_view text) { return percentDecode(text, true); }

BatchList parseBatchList(std::string_view contentType, std::string_view body,
                         const std::function<bool(std::size_t)>& mayHold) {
    if (body.size() > kBatchMaxBodyBytes)
        return failure(413, "request body over the limit");
    if (!isFormContentType(contentType))
        return failure(400, "not a form");
    const auto field = formField(body, "files");
    if (!field || field->empty())
        return failure(400, "no files field");
    if (mayHold && !mayHold(field->capacity()))
        return failure(503, "over the memory budget");

    Bunzip bz;
    if (!bz.ready)
        return failure(503, "out of memory");
    std::string list;
    std::array<char, 65536> buffer{};
    bz.stream.next_in = const_cast<char*>(field->data());
    bz.stream.avail_in = static_cast<unsigned>(field->size());
    while (true) {
        bz.stream.next_out = buffer.data();
        bz.stream.avail_out = static_cast<unsigned>(buffer.size());
        const int status = BZ2_bzDecompress(&bz.stream);
        // What the decoder left free in the buffer tells how much it wrote this round, from 0 to
        // 65536 bytes.
        const std::size_t produced = buffer.size() - bz.stream.avail_out;
        if (status == BZ_MEM_ERROR) // the decoder's tables are taken when the stream begins
            return failure(503, "out of memory");
        if (status != BZ_OK && status != BZ_STREAM_END)
            return failure(400, "the list is not a bzip2 stream");
        // Tested before appending, so the list itself never passes the limit; the excess is at
        // most one buffer.
        if (list.size() + produced > kBatchMaxListBytes)
            return failure(413, "list over the limit");
        if (list.size() + produced > list.capacity()) {
            // Doubles the capacity to keep reallocations few, but not past the list limit: from a
            // full 3 MiB it grows to 4 MiB, not 6. The first piece usually exceeds twice the small
            // initial capacity, and then the needed size wins.
            const auto grown = std::max(list.size() + produced, std::min(2 * list.capacity(), kBatchMaxListBytes));
            if (mayHold && !mayHold(field->capacity() + grown))
                return failure(503, "over the memory budget");
            list.reserve(grown);
        }
        list.append(buffer.data(), produced);
        if (status == BZ_STREAM_END)
            break;
        // Used-up input alone does not mean a cut stream, since the decoder may still hold output.
        // Only a round that also produces nothing shows that it is waiting for more, and without
        // this test the loop would not end.
        if (bz.stream.avail_in == 0 && produced == 0)
            return failure(400, "the list's bzip2 stream is cut short");
    }
    // Exactly one stream is accepted; a second one appended to the first is refused too.
    if (bz.stream.avail_in != 0)
        return failure(400, "data after the list's bzip2 stream");
    if (list.empty())
        return failure(400, "empty list");
    // Names outnumber stars by one, so 99999 stars make the 100000 names still allowed and one
    // more star is refused.
    if (static_cast<std::size_t>(std::count(list.begin(), list.end(), '*')) >= kBatchMaxNames)
        return failure(413, "too many names");

    BatchList request;
    request.list = std::move(list);
    request.list.shrink_to_fit(); // held while the answer is sent
    return request;
}

// Empty names are kept: "a**b" gives "a", "" and "b", and an empty list gives one empty name. The
// result thus has one name more than the list has stars.
std::vector<std::string> splitBatchList(std::string_view list) {
    std::vector<std::string> names;
    while (true) {
        const auto star = list.find('*');
        names.emplace_back(list.substr(0, star));
        if (star == std::string_view::npos)
            return names;
        list.remove_prefix(star + 1);
    }
}

BatchRequest parseBatchRequest(std::string_view contentType, std::string_view body) {
    // No budget callback is passed, so only the fixed limits apply here.
    auto parsed = parseBatchList(contentType, body);
    BatchRequest request;
    request.status = parsed.status;
    request.reason = std::move(parsed.reason);
    if (parsed.status == 200)
        request.names = splitBatchList(parsed.list);
    return request;
}

} // namespace vantorel::kitforge
