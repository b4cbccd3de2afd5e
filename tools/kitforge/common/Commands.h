#pragma once
// The subcommands of kitforge. Each takes the arguments after its own name and returns
// the process exit code; errors are printed as one line on stderr.
#include <string>
#include <vector>

namespace vantorel::kitforge {

using Args = std::vector<std::string>;

int runPublish(const Args& args);
int runServe(const Args& args);
int runSettings(const Args& args);
int runPack(const Args& args);
int runKeygen(const Args& args);

} // namespace vantorel::kitforge
