#pragma once
// The process: its exit, its id, its executable, and starting other programs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::platform {

// Ends the process at once with the code; no destructors run. Standard streams are flushed.
[[noreturn]] void ExitProcess(int code);

std::uint32_t GetCurrentProcessId();

// Full path of the running executable.
std::filesystem::path ApplicationExeName();

// Starts a program detached from this process (its own session, standard input from
// /dev/null). argv[0] is the program; it is found through PATH when it holds no "/".
// Returns false when it could not be started, with the system's error number in `error`
// when one is given (ENOENT for a program that is missing, EACCES for one that may not run).
bool StartDetached(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {},
                   int* error = nullptr);

} // namespace vantorel::platform
