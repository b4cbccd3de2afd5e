#pragma once
// `kitforge serve` in the test's own process: a release folder served on 127.0.0.1, with
// faults when a test asks for them. Stops when the object goes.
#include "tools/kitforge/serve/FileServer.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace vantorel::test {

inline kitforge::FileServer serveRelease(const std::filesystem::path& root,
                                         std::vector<kitforge::FaultRule> faults = {}) {
    kitforge::ServeOptions options;
    options.root = root;
    options.faults = std::move(faults);
    return kitforge::FileServer(options);
}

} // namespace vantorel::test
