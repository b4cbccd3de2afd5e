// The PHP batch endpoint answers batch requests as the built-in server does.
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FileServer.h"

#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/PhpServer.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;

namespace {

// One row of the table, posted unchanged to both servers. While phpAnswersWith is null, the two
// answers must be identical. When set, it is a path below the release root: the built-in server
// must then answer 400 and PHP 200 with exactly that file's bytes. The default members let most
// rows give only a name and a body.
struct Request {
    const char* what;
    std::string body;
    std::string contentType = "application/x-www-form-urlencoded";
    // PHP's bzip2 extension stops at the end of the first stream and ignores what follows,
    // where the built-in server refuses the request: PHP then answers with the files the
    // first stream names. Both are safe; the launcher always sends exactly one stream.
    const char* phpAnswersWith = nullptr;
};

// The rows carry no expected status, because the built-in server's answer serves as the reference.
// A new row therefore proves only that both servers agree, not that the answer is the wanted one.
std::vector<Request> batchRequests() {
    const auto good = vt::bzip("data\\a.bin.bz2");
    std::string manyNames;
    // The <= makes one name more than the limit: with a limit of 3 the list would be x*x*x*x, four
    // names joined by three separators.
    for (std::size_t i = 0; i <= kf::kBatchMaxNames; ++i)
        manyNames += i ? "*x" : "x";
    // A list longer than one bzip2 block, mostly of missing names.
    std::string longList;
    // 10007 is prime and does not divide 7919, so the 9000 folder numbers are all different, in
    // scattered order.
    for (int i = 0; i < 9000; ++i)
        longList += "missing\\folder-" + std::to_string(i * 7919 % 10007) + "\\" + std::string(100, 'n') + ".bz2*";
    // Only this last name exists under the root, so a reader that stops early in the list never
    // reaches it.
    longList += "data\\b.bin.bz2";
    // The NUL row passes its length, 16 = 14 for the name + 1 for the NUL + 1 for the x, since a
    // plain C string would end at the NUL. The damaged row replaces byte 20 and keeps the length.
    // The last row is over the limit by the 6 bytes of "files=".
    return {
        {"files in request order", vt::batchBody({"data\\b.bin.bz2", "data\\a.bin.bz2", "data\\b.bin.bz2"})},
        {"non-ASCII name", vt::batchBody({"m\xC3\xBAsica\\can\xC3\xA7\xC3\xA3o.txt.bz2", "data\\a.bin.bz2"})},
        {"forward slashes", vt::batchBody({"data/a.bin.bz2"})},
        {"missing file in the middle", vt::batchBody({"data\\a.bin.bz2", "data\\none.bz2", "data\\b.bin.bz2"})},
        {"traversal", vt::batchBody({"..\\secret.txt.bz2", "data\\b.bin.bz2"})},
        {"traversal after a folder", vt::batchBody({"data\\..\\..\\secret.txt.bz2"})},
        {"dot folder", vt::batchBody({".\\data\\a.bin.bz2"})},
        {"absolute name", vt::batchBody({"\\etc\\passwd.bz2"})},
        {"drive name", vt::batchBody({"C:\\secret.txt.bz2"})},
        {"link that leads out", vt::batchBody({"link.bz2"})},
        {"folder", vt::batchBody({"data.bz2", "data"})},
        {"not a .bz2", vt::batchBody({"files.xml", "download.php"})},
        {"empty names", vt::batchBody({"", "data\\a.bin.bz2", ""})},
        {"NUL in a name", vt::batchBodyOfList(std::string("data\\a.bin.bz2\0x", 16))},
        {"control character", vt::batchBody({"data\\a\tb.bz2"})},
        {"invalid UTF-8", vt::batchBody({"data\\\xFF.bz2"})},
        {"list of several blocks", vt::batchBodyOfList(longList)},
        {"other fields around", "x=1&" + vt::batchBody({"data\\a.bin.bz2"}) + "&y=%zz"},
        {"last files field wins", "files=junk&" + vt::batchBody({"data\\b.bin.bz2"})},
        {"plus signs and stray percent", "files=%zz+" + vt::percentEncode(good)},
        {"no files field", "other=1"},
        {"empty body", ""},
        {"empty files field", "files="},
        {"not a form", vt::batchBody({"data\\a.bin.bz2"}), "text/plain"},
        {"not bzip2", "files=hello"},
        {"cut-off bzip2", "files=" + vt::percentEncode(good.substr(0, good.size() / 2))},
        {"damaged bzip2", "files=" + vt::percentEncode(good.substr(0, 20) + "\x55" + good.substr(21))},
        {"data after the stream", "files=" + vt::percentEncode(good + "x"), "application/x-www-form-urlencoded",
         "data/a.bin.bz2"},
        {"two streams", "files=" + vt::percentEncode(good + good), "application/x-www-form-urlencoded",
         "data/a.bin.bz2"},
        {"empty list", vt::batchBodyOfList("")},
        {"list over the size limit", vt::batchBodyOfList(std::string(kf::kBatchMaxListBytes + 1, 'a'))},
        {"too many names", vt::batchBodyOfList(manyNames)},
        {"body over the limit", "files=" + std::string(kf::kBatchMaxBodyBytes, 'a')},
    };
}

} // namespace

TEST(PhpEndpointTest, AnswersEveryBatchLikeTheBuiltInServer) {
    SKIP_WITHOUT_PHP();
    vt::TempDir dir;
    // The root is a subfolder, which leaves room beside it for a file that the traversal rows and
    // the link can aim at.
    const auto root = dir / "release";
    vt::writeFile(root / "data/a.bin.bz2", vt::bzip(vt::sampleContent(200000, 1)));
    vt::writeFile(root / "data/b.bin.bz2", vt::bzip(vt::sampleContent(100, 2)));
    vt::writeFile(root / "m\xC3\xBAsica/can\xC3\xA7\xC3\xA3o.txt.bz2", vt::bzip("ol\xC3\xA1"));
    vt::writeFile(root / "files.xml", "<files/>");
    vt::writeFile(dir / "secret.txt.bz2", "secret");
    // The name link.bz2 has no dots or separators to object to; only following the link shows that
    // it leaves the root.
    std::filesystem::create_symlink(dir / "secret.txt.bz2", root / "link.bz2");

    kf::FileServer builtIn(kf::ServeOptions{root, "127.0.0.1", 0, {}});
    vt::PhpServer php(root);
    for (const auto& request : batchRequests()) {
        SCOPED_TRACE(request.what);
        const auto expected = vt::httpPost(builtIn.baseUrl() + "download.php", request.body, request.contentType);
        const auto answer = vt::httpPost(php.baseUrl() + "download.php", request.body, request.contentType);
        EXPECT_EQ(answer.curlCode, 0);
        // These rows must leave the loop before the general comparison, which would fail on 400
        // against 200.
        if (request.phpAnswersWith) {
            EXPECT_EQ(expected.status, 400);
            EXPECT_EQ(answer.status, 200);
            EXPECT_TRUE(answer.body == vt::readFile(root / request.phpAnswersWith));
            continue;
        }
        EXPECT_EQ(answer.status, expected.status);
        EXPECT_EQ(answer.contentLength, expected.contentLength);
        // Comparing inside EXPECT_TRUE keeps whole binary bodies out of a failure's message, which
        // shows the sizes, the first 300 bytes and the start of PHP's log instead.
        EXPECT_TRUE(answer.body == expected.body) << "PHP answered " << answer.body.size() << " bytes, kitforge "
                                                  << expected.body.size() << ": " << answer.body.substr(0, 300) << "\n"
                                                  << php.log().substr(0, 2000);
    }
    // And the plain case is what it should be, not merely the same.
    const auto plain =
        vt::httpPost(php.baseUrl() + "download.php", vt::batchBody({"data\\b.bin.bz2", "data\\a.bin.bz2"}));
    // The answer is the files' stored bytes joined in request order, with nothing between them.
    EXPECT_EQ(plain.body, vt::readFile(root / "data/b.bin.bz2") + vt::readFile(root / "data/a.bin.bz2"));
    // Static files come from the web server itself.
    EXPECT_EQ(vt::httpGet(php.baseUrl() + "files.xml").body, "<files/>");
}

// A request that names files worth more than a batch may carry is refused by both
// servers, before anything is sent; up to the limit it is answered.
TEST(PhpEndpointTest, BothServersRefuseAnAnswerOverTheLimit) {
    vt::TempDir dir;
    const auto root = dir / "release";
    constexpr std::size_t kMiB = 1u << 20;
    vt::writeFile(root / "big.bin.bz2", vt::sampleContent(kMiB, 3));
    vt::writeFile(root / "small.bin.bz2", "s");
    // The division rounds down, so the row at the limit holds only while the limit is a whole
    // number of MiB; a limit of 64 MiB, for instance, would give 64 copies.
    const auto copies = static_cast<std::size_t>(kf::kBatchMaxAnswerBytes / kMiB);
    struct Case {
        const char* what;
        std::vector<std::string> names;
        long status;
        std::uint64_t length;
    };
    // Repeats count each time: 99,999 times 1 MiB is about 97.7 GiB, asked for with a single small
    // file on disk.
    std::vector<std::string> atLimit(copies, "big.bin.bz2"), overLimit = atLimit, same(99999, "big.bin.bz2");
    overLimit.push_back("small.bin.bz2");
    const std::vector<Case> cases = {
        {"at the limit", atLimit, 200, kf::kBatchMaxAnswerBytes},
        {"one byte over", overLimit, 413, kf::errorPage(413).size()},
        {"one file 99,999 times", same, 413, kf::errorPage(413).size()},
    };
    kf::FileServer builtIn(kf::ServeOptions{root, "127.0.0.1", 0, {}});
    std::vector<std::string> bases = {builtIn.baseUrl()};
    // Declared outside the if so that the server object lives through the loop below, which uses
    // its address.
    std::unique_ptr<vt::PhpServer> php;
    if (vt::PhpServer::available()) {
        php = std::make_unique<vt::PhpServer>(root);
        bases.push_back(php->baseUrl());
    }
    for (const auto& base : bases) {
        for (const auto& k : cases) {
            SCOPED_TRACE(base + " " + k.what);
            const auto answer = vt::httpPost(base + "download.php", vt::batchBody(k.names));
            EXPECT_EQ(answer.curlCode, 0);
            EXPECT_EQ(answer.status, k.status);
            // An answer within the limit is checked by size alone; a refusal must also match the
            // error page byte for byte.
            EXPECT_EQ(answer.body.size(), k.length);
            if (k.status != 200) {
                EXPECT_EQ(answer.body, kf::errorPage(413));
            }
        }
    }
    // Skipping comes last so that the built-in server is tested even without PHP; a failure
    // recorded above still fails the test.
    if (!php)
        GTEST_SKIP() << "php is not installed: only the built-in server was tried";
}
