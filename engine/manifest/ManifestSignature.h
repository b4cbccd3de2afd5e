#pragma once
// Signed update lists. The operator's tool signs the exact bytes of files.xml with an
// Ed25519 key and appends the signature as the list's last line, an XML comment:
//
//     <!-- signature: BASE64 -->
//
// so a list and its signature always travel together, and readers that do not check it
// skip the comment. A launcher that carries the release key (the settings record's
// seventh text) trusts a list only when that line verifies over every byte before it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::engine {

inline constexpr std::size_t kReleaseKeySize = 32; // an Ed25519 public key
inline constexpr std::size_t kSignatureSize = 64;  // an Ed25519 signature

using ReleaseKey = std::array<std::uint8_t, kReleaseKeySize>;
using ManifestSignatureBytes = std::array<std::uint8_t, kSignatureSize>;

// The key from its base64 text (44 characters); nothing when it is not one.
std::optional<ReleaseKey> parseReleaseKey(std::string_view base64);

// The line that carries `signature`, with its final line feed.
std::string signatureLine(const ManifestSignatureBytes& signature);

struct SignedManifest {
    std::string_view body; // every byte before the signature line: what the signature covers
    ManifestSignatureBytes signature{};
};

// Splits a list at its last line when that line is a well-formed signature line (a final
// line feed after it is optional) that follows a line feed. Nothing otherwise: the list is
// unsigned, or its last line is not exactly such a line.
std::optional<SignedManifest> splitSignedManifest(std::string_view manifest);

// Whether `signature` is `key`'s Ed25519 signature of `body`.
bool signatureVerifies(std::string_view body, const ManifestSignatureBytes& signature, const ReleaseKey& key);

// The length of the signed part of `manifest` when its last line is a signature by `key`
// over every byte before it; nothing when the list is unsigned or signed otherwise.
std::optional<std::size_t> signedLength(std::string_view manifest, const ReleaseKey& key);

// What a run may read of the list it received, given the release key its launcher carries
// (base64; empty when it carries none): the whole list without a key, the signed part when
// the key's signature verifies. Nothing when the list must be refused, a key that is not
// one included.
std::optional<std::size_t> trustedLength(std::string_view manifest, std::u16string_view keyText);

// Whether a list's timestamp is older than the stamp of the last completed update (one
// that is not plausible, plausibleStamp, counts as none): a signed list that old is an old release
// played back. An equal one is not older.
bool olderThanInstalled(double manifestTimestamp, double storedTimestamp);

} // namespace vantorel::engine
