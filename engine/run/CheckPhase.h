#pragma once
// What the check phase hands on to the phases after it.
#include <filesystem>

namespace vantorel::engine {

struct CheckedList {
    double timestamp = 0;          // of the list
    bool newer = false;            // than the installation's stamp: data.dat is renewed at the end
    std::filesystem::path stamp{}; // data.dat
};

} // namespace vantorel::engine
