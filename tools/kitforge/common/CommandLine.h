#pragma once
// A subcommand's arguments, read with CLI11: options "--name VALUE" or "--name=VALUE",
// switches "--name", and positional arguments ("--" ends the options). Unknown options,
// missing values and stray positionals are refused with a one-line reason
// (platform::Exception).
#include "tools/kitforge/common/Commands.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantorel::kitforge {

class CommandLine {
public:
    // `valued` lists the options that take a value, `switches` those that don't.
    CommandLine(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& switches);

    bool has(const std::string& option) const { return values_.count(option) != 0; }
    std::optional<std::string> value(const std::string& option) const; // the last one given
    std::vector<std::string> values(const std::string& option) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // Refuses anything but `count` positionals.
    void expectPositionals(std::size_t count, const std::string& usage) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

} // namespace vantorel::kitforge
