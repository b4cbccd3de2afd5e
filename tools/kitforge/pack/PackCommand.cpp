/*
 * Builds an image pack in one pass over the arguments. runPack parses an argument, checks its id
 * against the set of those seen, reads the file, checks that it is a whole PNG and hands the bytes
 * to the writer before going on to the next. The output is touched after the last image has
 * passed, so a bad argument or input leaves an existing pack as it was. Malformed arguments return
 * 2; repeated ids and file errors are thrown for the caller to report.
 */
#include "imagepack/PackWriter.h"
#include "platform/Exception.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/pack/PackInput.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace vantorel::kitforge {

namespace {

constexpr const char* kUsage = "usage: kitforge pack OUT ID=PNG [ID=PNG ...]\n"
                               "\n"
                               "Builds an image pack: the PNG files one after another, a table of their ids, the\n"
                               "whole scrambled and sealed with its SHA-1 digest. The first image is stored at\n"
                               "offset 0. IDs are signed 32-bit numbers (\"-1=skin.png\" is an image) and may not\n"
                               "repeat.\n";

std::vector<unsigned char> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::Exception(file.string() + ": cannot be read");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw platform::Exception(file.string() + ": cannot be read");
    return bytes;
}

// Written under a temporary name and renamed over `file` once complete, so a failed or
// interrupted write never leaves a truncated pack where a good one was.
void writeFile(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    auto temp = file;
    temp += ".kitforge-new";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk shows in the stream state tested
        // next, before the rename.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            throw platform::Exception(file.string() + ": cannot be written");
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // A second code keeps the rename's error in ec for the message below.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw platform::Exception(file.string() + ": cannot be written: " + ec.message());
    }
}

} // namespace

int runPack(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    imagepack::PackWriter writer;
    std::set<std::int32_t> ids;
    // Starts at 1 because args[0] is the output. Images are added in argument order, which is what
    // puts the first one given at offset 0.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto image = parsePackImage(args[i]);
        if (!image) {
            std::fprintf(stderr, "kitforge pack: \"%s\" is not ID=PNG\n", args[i].c_str());
            return 2;
        }
        // insert reports false for an id already present, so "5=a.png 5=b.png" stops here before
        // b.png is read.
        if (!ids.insert(image->id).second)
            throw platform::Exception("id " + std::to_string(image->id) + " is given twice");
        const auto bytes = readFile(image->file);
        if (!isCompletePng(bytes))
            throw platform::Exception(image->file.string() + ": not a complete PNG file");
        writer.add(image->id, bytes);
    }
    const auto resource = writer.resource();
    writeFile(args[0], resource);
    std::printf("%s: %zu images, %zu bytes\n", args[0].c_str(), writer.size(), resource.size());
    return 0;
}

} // namespace vantorel::kitforge
