// Judging the update list once it has arrived: whole, trusted, readable, not played back.
#include "engine/run/ListPhase.h"
#include "engine/manifest/Base64.h"
#include "engine/manifest/ManifestSignature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

namespace vantorel::engine {
namespace {

// An Ed25519 key pair made for the test: its public key as the launcher carries it, and
// a list signed with it.
class TestSigner {
public:
    // A failure in either step leaves made null, so the signer ends up with no key instead of
    // throwing. publicKey() then gives an empty string and sign() returns its input unchanged, and
    // the tests must check for both.
    TestSigner() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1)
            EVP_PKEY_keygen(ctx.get(), &made);
        key_.reset(made);
    }

    // OpenSSL takes length as the buffer's capacity and writes back the number of bytes stored.
    // Base64 is plain ASCII, so widening it char by char gives valid UTF-16.
    std::u16string publicKey() const {
        ReleaseKey raw{};
        std::size_t length = raw.size();
        if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1)
            return u"";
        const std::string text = encodeBase64(raw);
        return {text.begin(), text.end()};
    }

    // The signature covers the body alone and its line goes after it, so cutting a few bytes off
    // the end damages the signature line and leaves the body as it was.
    std::string sign(const std::string& body) const {
        ManifestSignatureBytes signature{};
        std::size_t length = signature.size();
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 hashes internally: the digest argument has to be null, and the message goes
        // through in one EVP_DigestSign call, without separate updates.
        if (!key_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(body.data()),
                           body.size()) != 1)
            return body;
        return body + signatureLine(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

// The timestamp is a double written as the hex digits of its bits: 0x400 is exponent 1024, less
// the bias of 1023 gives 2 to the power 1, and the fraction is zero, hence 2.0.
const std::string kList = "<files><head timestamp=\"4000000000000000\"/></files>\n"; // time 2.0

TEST(ListPhase, OnlyAWholeTrustedListIsRead) {
    const TestSigner signer;
    const TestSigner stranger;
    const std::u16string key = signer.publicKey();
    // An empty key means that no signature is asked for, so a key that failed to generate would
    // turn the signed cases into unsigned ones. The check on signedList below catches a failed
    // signing in the same way.
    ASSERT_FALSE(key.empty());
    const std::string signedList = signer.sign(kList);
    ASSERT_NE(signedList, kList);
    const auto size = [](const std::string& s) { return static_cast<std::int64_t>(s.size()); };

    struct Case {
        const char* name;
        ListAnswer answer;
        std::u16string key;
        // With a key the signature line is taken off, so signedList reads as kList. Without one it
        // stays in the text, and signedList comes back whole.
        std::optional<std::string> read; // the text the run reads on, or nothing when refused
        Fault fault = Fault::ListTransfer;
        FailureKind kind = FailureKind::Other;
        long httpStatus = 0;
    };
    // A case that gives no contentLength is not judged by size. Where one is given it must match
    // exactly: one byte more or one byte less than arrived both count as a lost connection.
    const Case cases[] = {
        {"whole, no key", {.text = kList}, u"", kList},
        {"whole, as long as announced", {.text = kList, .contentLength = size(kList)}, u"", kList},
        {"an error answer",
         {.text = "<html>Not Found</html>",
          .failure = TransferFailure::ErrorStatus,
          .httpStatus = 404,
          .libraryWords = u"HTTP 404"},
         u"",
         std::nullopt,
         Fault::ListTransfer,
         FailureKind::ErrorStatus,
         404},
        {"a connection that broke",
         {.text = kList.substr(0, 10), .failure = TransferFailure::Connection, .code = CURLE_RECV_ERROR},
         u"",
         std::nullopt,
         Fault::ListTransfer,
         FailureKind::ConnectionLost},
        {"a clean end short of the announced length",
         {.text = kList, .contentLength = size(kList) + 1},
         u"",
         std::nullopt,
         Fault::ListTransfer,
         FailureKind::ConnectionLost},
        {"more than the announced length",
         {.text = kList, .contentLength = size(kList) - 1},
         u"",
         std::nullopt,
         Fault::ListTransfer,
         FailureKind::ConnectionLost},
        // A signed list cut short is a transfer that failed, not a list signed otherwise.
        {"signed, cut short",
         {.text = signedList.substr(0, signedList.size() - 5), .contentLength = size(signedList)},
         key,
         std::nullopt,
         Fault::ListTransfer,
         FailureKind::ConnectionLost},
        {"signed with the key", {.text = signedList, .contentLength = size(signedList)}, key, kList},
        {"signed, read without a key", {.text = signedList}, u"", signedList},
        {"unsigned, with a key", {.text = kList}, key, std::nullopt, Fault::ListUntrusted},
        {"signed with another key", {.text = stranger.sign(kList)}, key, std::nullopt, Fault::ListUntrusted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> got = trustedList(c.answer, c.key);
        if (c.read) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, *c.read);
            continue;
        }
        ASSERT_FALSE(got);
        ASSERT_NE(got.failure(), nullptr);
        EXPECT_EQ(got.failure()->fault, c.fault);
        // The kind and the HTTP status are compared for failed transfers alone; for an untrusted
        // list the fault says enough. The library's words must pass through unchanged, and stay
        // empty where the answer had none, as with a wrong length.
        if (c.fault == Fault::ListTransfer) {
            EXPECT_EQ(got.failure()->kind, c.kind);
            EXPECT_EQ(got.failure()->httpStatus, c.httpStatus);
            EXPECT_EQ(got.failure()->libraryWords, c.answer.libraryWords);
        }
    }
}

TEST(ListPhase, ASignedListOlderThanTheInstallationIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool signedRelease;
        double stored;
        std::optional<Fault> refused;
    };
    const Case cases[] = {
        {"newer", kList, true, 1.0, std::nullopt},
        {"as old as the installation", kList, true, 2.0, std::nullopt},
        {"older, signed", kList, true, 3.0, Fault::ListUntrusted},
        {"older, unsigned", kList, false, 3.0, std::nullopt},
        {"not well-formed", "<html><body>404 Not Found", false, 0.0, Fault::ListUnreadable},
        {"cut short", kList.substr(0, kList.size() - 4), true, 0.0, Fault::ListUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ListRead> got = readList(c.text, c.signedRelease, c.stored);
        if (!c.refused) {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->head.timestamp, 2.0);
            // The head stays readable as long as the list does.
            EXPECT_STREQ(got->head.lastHeadNode.name(), "head");
            continue;
        }
        ASSERT_FALSE(got);
        ASSERT_NE(got.failure(), nullptr);
        EXPECT_EQ(got.failure()->fault, *c.refused);
        // The reader's own words say what is wrong with a list it could not read.
        EXPECT_EQ(got.failure()->libraryWords.empty(), *c.refused != Fault::ListUnreadable);
    }
}

} // namespace
} // namespace vantorel::engine
