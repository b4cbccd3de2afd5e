#pragma once
// A small game folder for tests: files of the given sizes spread over nested folders, a
// file with a non-ASCII name, an empty file. The content is pseudo-random but the same
// for the same seed, and compressible in part, as game data is.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::test {

struct SampleGameSpec {
    std::vector<std::size_t> sizes{1000, 20000, 150000};
    std::uint32_t seed = 1;
};

// `size` bytes of deterministic content for `seed`.
std::string sampleContent(std::size_t size, std::uint32_t seed);

// Writes the game under `dir` and returns the relative paths written ("/" between
// folders), in a fixed order.
std::vector<std::string> writeSampleGame(const std::filesystem::path& dir, const SampleGameSpec& spec = {});

} // namespace vantorel::test
