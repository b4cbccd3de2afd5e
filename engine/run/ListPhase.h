#pragma once
// The list phase: files.xml fetched (TDownloaderThread::listPhase, tried again within the
// list's deadline), then judged here: whole, signed with the release key when the launcher
// has one, well-formed, and not older than the installation.
#include "engine/manifest/Manifest.h"
#include "engine/run/Result.h"
#include "engine/transfer/TransferFailure.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel::engine {

// What the request for the list brought.
struct ListAnswer {
    std::string text;
    TransferFailure failure = TransferFailure::None;
    CURLcode code = CURLE_OK;
    long httpStatus = 0;
    std::u16string libraryWords{};
    std::int64_t contentLength = -1; // when the server gave one
};

// The list's text without its signature, or why the run will not read it: a transfer that
// failed, or a body shorter or longer than the length the server announced (never taken
// for the whole list), or a list that `releaseKey` (when not empty) did not sign.
Result<std::string> trustedList(ListAnswer answer, std::u16string_view releaseKey);

// A list read as far as its head (the entries are read once the self-update is settled).
struct ListRead {
    std::unique_ptr<pugi::xml_document> doc; // `head` points into it
    ManifestHead head{};
};

// Reads the head of `text`. Refused with the XML reader's words; refused as untrusted when
// the list is signed (`signedRelease`) and older than `storedTimestamp`, an old release
// played back. Throws platform::EConvertError for a head's timestamp that is not one.
Result<ListRead> readList(const std::string& text, bool signedRelease, double storedTimestamp);

} // namespace vantorel::engine
