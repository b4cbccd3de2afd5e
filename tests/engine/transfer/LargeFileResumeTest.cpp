// Where a large file goes on: whether an answer's body continues the part kept, and the
// record that lets the next run take the part up.
#include "engine/transfer/LargeFileResume.h"
#include "tests/engine/StagedFiles.h"
#include "engine/transfer/ResumeRecord.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using Body = LargeFileResume::Body;

ResponseHeaders head(long status, std::int64_t rangeStart = -1, std::int64_t rangeTotal = -1,
                     std::string etag = "\"v1\"") {
    ResponseHeaders h;
    h.status = status;
    h.contentLength = status == 200 ? 5000 : -1;
    h.etag = std::move(etag);
    h.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    h.rangeStart = rangeStart;
    h.rangeTotal = rangeTotal;
    h.complete = true;
    return h;
}

using test_files::stagedFiles;

struct LargeFileResumeTest : ::testing::Test {
    test::TempDir dir{"vantorel-resume"};
    fs::path target = dir / "big.pak";
    File entry{false, false, u"big.pak", test::md5Hex("hello world"), 5000};
    const bz2::ResumePoint block{.bit = 8 * 1000 + 3, .output = 6};

    void SetUp() override { entry.length = 11; }

    // A first request for the file answered whole, cut after its second block began.
    std::unique_ptr<FileWriter> cutAfterABlock(LargeFileResume& resume) {
        auto writer = FileWriter::open(target, entry.length, 0);
        EXPECT_NE(writer, nullptr);
        resume.begin(entry, target);
        resume.startAttempt();
        EXPECT_EQ(resume.judge(head(200)), Body::Take);
        EXPECT_EQ(writer->write("hello wo", 8), FileWriter::Written::Yes);
        resume.noteBlock(block, writer.get());
        resume.endAttempt();
        return writer;
    }
};

// The answer to a request for the rest is taken only when it is that rest of the same
// file; the whole file starts the part afresh; anything else has the file fetched whole.
TEST_F(LargeFileResumeTest, AnAnswerContinuesThePartOnlyWhenItIsTheRestOfTheSameFile) {
    struct Case {
        const char* name;
        ResponseHeaders answer;
        Body body;
        bool startAgain;
        bool resumesStill; // still the request for the rest of the part
    };
    const Case cases[] = {
        {"the rest asked for", head(206, 1000, 5000), Body::Take, false, true},
        {"another part", head(206, 0, 5000), Body::Refuse, true, true},
        {"another length", head(206, 1000, 6000), Body::Refuse, true, true},
        {"another entity tag", head(206, 1000, 5000, "\"v2\""), Body::Refuse, true, true},
        {"the whole file instead", head(200), Body::FromStart, false, false},
        {"range not satisfiable", head(416), Body::Refuse, true, true},
        {"an error page, refused unread by the sink", head(503), Body::Take, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LargeFileResume resume;
        auto writer = cutAfterABlock(resume);
        ASSERT_TRUE(resume.continueAfterCut(writer.get()));
        ASSERT_EQ(resume.resumeFrom(), block);
        ASSERT_TRUE(fs::exists(resume.recordPath()));
        resume.startAttempt();
        ASSERT_TRUE(resume.resumedAttempt());
        EXPECT_EQ(resume.judge(c.answer), c.body);
        EXPECT_EQ(resume.takeStartAgain(), c.startAgain);
        EXPECT_EQ(resume.resumeFrom().has_value(), c.resumesStill);
        EXPECT_EQ(resume.resumedAttempt(), c.resumesStill);
        // A part the whole file replaces has no record left to be taken up by.
        EXPECT_EQ(fs::exists(resume.recordPath()), c.body != Body::FromStart);
    }
}

TEST_F(LargeFileResumeTest, AnswersToARequestForTheWholeFileAreTakenAsTheyCome) {
    LargeFileResume resume;
    EXPECT_EQ(resume.judge(head(206, 1000, 5000)), Body::Take); // no large file's request
    resume.begin(entry, target);
    resume.startAttempt();
    for (const ResponseHeaders& answer : {head(206, 1000, 5000), head(416), head(404)})
        EXPECT_EQ(resume.judge(answer), Body::Take);
    EXPECT_FALSE(resume.takeStartAgain());
}

// A part kept when a run ends is taken up by the next run while its record describes the
// list's entry and the part holds what the record says; otherwise both go.
TEST_F(LargeFileResumeTest, APartKeptIsTakenUpByTheNextRunOnlyForTheSameEntry) {
    struct Case {
        const char* name;
        std::string listHash; // the entry's digest in the next run's list
        std::int64_t cutTo;   // the part's length when the next run starts
        bool adopted;
        bool continued;
    };
    const Case cases[] = {
        {"the same entry", test::md5Hex("hello world"), 8, true, true},
        {"the entry changed", test::md5Hex("hello there"), 8, false, false},
        {"the part is shorter than its record says", test::md5Hex("hello world"), 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LargeFileResume ending;
            auto writer = cutAfterABlock(ending);
            ASSERT_TRUE(ending.keep(writer.get()));
        }
        const auto parts = stagedFiles(dir.path());
        ASSERT_EQ(parts.size(), 1u);
        const auto record = readResumeRecord(resumeRecordPath(target));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->staged, parts[0].filename().string());
        EXPECT_TRUE(record->describes(entry));
        EXPECT_EQ(record->length, 5000);
        EXPECT_EQ(record->etag, "\"v1\"");
        EXPECT_EQ(record->next, block);
        fs::resize_file(parts[0], static_cast<std::uintmax_t>(c.cutTo));

        File listed{false, false, u"big.pak", c.listHash, 5000};
        listed.length = 11;
        LargeFileResume next;
        // The cleaning keeps only a part that holds the block its record names.
        EXPECT_EQ(next.keepAtStart(parts[0]), c.cutTo >= 6);
        next.dropUnwanted({listed, File::sentinel()}, 1000);
        next.begin(listed, target);
        auto writer = next.adoptKept(0);
        EXPECT_EQ(writer != nullptr, c.adopted);
        if (writer) {
            EXPECT_EQ(next.continueKept(*writer), c.continued);
            if (c.continued) {
                EXPECT_EQ(next.resumeFrom(), block);
                ASSERT_EQ(writer->write("world", 5), FileWriter::Written::Yes);
                EXPECT_EQ(writer->finish(listed.hash), FileWriter::Ended::InPlace);
                EXPECT_EQ(test::readFile(target), "hello world");
                next.done();
            }
            writer.reset();
        }
        EXPECT_FALSE(fs::exists(resumeRecordPath(target)));
        EXPECT_TRUE(stagedFiles(dir.path()).empty());
        fs::remove(target);
    }
}

} // namespace
} // namespace vantorel::engine
