// The last line of an update list, where a signed list carries its signature. Whatever the
// bytes, a list that splits is exactly its signed part followed by the line that would be
// written for that signature (the final line feed optional), so no byte escapes the
// signature; and a signature line written for any bytes splits back to them.
#include "FuzzCheck.h"

#include "engine/manifest/ManifestSignature.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto split = engine::splitSignedManifest(text)) {
        FUZZ_CHECK(split->body.data() == text.data());
        FUZZ_CHECK(!split->body.empty() && split->body.back() == '\n');
        const std::string again = std::string(split->body) + engine::signatureLine(split->signature);
        FUZZ_CHECK(again == text || again == std::string(text) + "\n");
    }

    // The input's first 64 bytes as a signature under the rest as a body.
    engine::ManifestSignatureBytes signature{};
    const std::size_t taken = std::min(size, signature.size());
    std::copy(data, data + taken, signature.begin());
    std::string body(text.substr(taken));
    body += '\n';
    const std::string signedText = body + engine::signatureLine(signature);
    const auto back = engine::splitSignedManifest(signedText);
    FUZZ_CHECK(back && back->body == body && back->signature == signature);

    // A key that is not canonical base64 of 32 bytes is never taken.
    if (const auto key = engine::parseReleaseKey(text))
        FUZZ_CHECK(size == 44);
    return 0;
}
