#pragma once
// The script that replaces the running launcher after a self-update: end the old process,
// wait, delete it, give the new file its name, start it, delete the script. The Windows
// batch text and the POSIX shell text are built by the same steps.
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::engine {

struct UpdateScriptInput {
    std::string selfPath;    // the manifest's self path (UTF-8; "\\" between folders)
    std::string runningName; // the running launcher's file name, without its folder
    std::uint32_t processId = 0;
    bool newFileExists = false;                // the ".new" file was received beside the launcher
    std::vector<std::string> restartArguments; // POSIX only: arguments for the new launcher
};

// Whether a name can be written into each script form. The POSIX script single-quotes
// every name, so it carries anything but control characters. The batch file puts names in
// double quotes, which "%" and "!" (expansion) and a double quote itself break out of.
bool posixScriptCanCarry(const std::string& name);
bool windowsScriptCanCarry(const std::string& name);

// "update.bat": lines ending in CR LF.
std::string windowsUpdateScript(const UpdateScriptInput& input);
inline constexpr const char* kWindowsScriptName = "update.bat";

// "update.sh" for /bin/sh.
std::string posixUpdateScript(const UpdateScriptInput& input);
inline constexpr const char* kPosixScriptName = "update.sh";

} // namespace vantorel::engine
