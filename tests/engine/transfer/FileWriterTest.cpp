// The writing end of a file's transfer: only the list's bytes reach the target's name, and
// a writer that is dropped, or refuses, leaves the old file and nothing else behind.
#include "engine/transfer/FileWriter.h"
#include "tests/engine/StagedFiles.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using Written = FileWriter::Written;
using Ended = FileWriter::Ended;

Digest digestOf(const std::string& bytes) { return *parseDigest(test::md5Hex(bytes)); }

using test_files::stagedFiles;

struct FileWriterTest : ::testing::Test {
    test::TempDir dir{"vantorel-writer"};
    fs::path target = dir / "a.dat";
    void SetUp() override { test::writeFile(target, "old"); }
};

TEST_F(FileWriterTest, OnlyTheListsBytesTakeTheTargetsName) {
    struct Case {
        const char* name;
        std::int64_t length; // the list's decoded length, or -1
        std::vector<std::string> writes;
        Written lastWrite;
        std::int64_t cutBackTo = -1; // then cut back, and write `more`
        std::string more{};
        std::optional<Ended> ended{}; // finished against the list's "hello world"
        std::string after = "old";    // the target in the end (the writer dropped)
    };
    const Case cases[] = {
        {"the list's bytes", 11, {"hello ", "world"}, Written::Yes, -1, "", Ended::InPlace, "hello world"},
        {"no length given", -1, {"hello world"}, Written::Yes, -1, "", Ended::InPlace, "hello world"},
        {"another content", 11, {"hello wxrld"}, Written::Yes, -1, "", Ended::WrongDigest},
        {"one byte short", 11, {"hello worl"}, Written::Yes, -1, "", Ended::WrongDigest},
        {"past the list's length", 11, {"hello ", "world!"}, Written::TooLong},
        {"dropped before its end", 11, {"hello "}, Written::Yes},
        // The bytes kept are digested again: the file ends as if written in one go.
        {"cut back and continued", 11, {"hello earth"}, Written::Yes, 6, "world", Ended::InPlace, "hello world"},
        {"cut back, then too long", 11, {"hello earth"}, Written::Yes, 6, "world!", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(target, "old");
        {
            auto writer = FileWriter::open(target, c.length, 0);
            ASSERT_NE(writer, nullptr);
            Written last = Written::Yes;
            for (const std::string& w : c.writes)
                last = writer->write(w.data(), w.size());
            EXPECT_EQ(last, c.lastWrite);
            if (c.cutBackTo >= 0) {
                ASSERT_TRUE(writer->cutBack(c.cutBackTo));
                const Written more = writer->write(c.more.data(), c.more.size());
                EXPECT_EQ(more, c.ended ? Written::Yes : Written::TooLong);
            }
            if (c.ended) {
                EXPECT_EQ(writer->finish(digestOf("hello world")), *c.ended);
            }
            EXPECT_EQ(stagedFiles(dir.path()).size(), c.ended ? 0u : 1u);
        }
        EXPECT_EQ(test::readFile(target), c.after);
        EXPECT_TRUE(stagedFiles(dir.path()).empty());
    }
}

TEST_F(FileWriterTest, AKeptPartIsTakenUpByTheNextWriter) {
    {
        auto writer = FileWriter::open(target, 11, 0);
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(writer->write("hello wo", 8), Written::Yes);
        EXPECT_FALSE(writer->cutBack(9)); // it holds fewer bytes
        writer->keep();
    }
    const auto parts = stagedFiles(dir.path());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(test::readFile(target), "old");

    auto writer = FileWriter::adopt(target, parts[0], 11, 0);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->cutBack(6));
    ASSERT_EQ(writer->write("world", 5), Written::Yes);
    EXPECT_EQ(writer->finish(digestOf("hello world")), Ended::InPlace);
    EXPECT_EQ(test::readFile(target), "hello world");
    EXPECT_TRUE(stagedFiles(dir.path()).empty());
}

TEST_F(FileWriterTest, AFolderThatCannotBeWrittenIsNamedByErrno) {
    errno = 0;
    EXPECT_EQ(FileWriter::open(dir / "missing" / "a.dat", -1, 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(FileWriter::adopt(target, dir / ".vantorel~part~abcdef~a.dat", -1, 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
} // namespace vantorel::engine
