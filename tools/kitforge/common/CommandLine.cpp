#include "tools/kitforge/common/CommandLine.h"

#include "platform/Exception.h"

#include <CLI/CLI.hpp>

namespace vantorel::kitforge {

namespace {

// Today's words where CLI11 would say it otherwise or let it through: a switch given a value
// (even "=true"), or a value missing after the last option. The first such argument, read
// in order up to an unknown option or "--".
std::optional<std::string> refusal(const Args& args, const std::set<std::string>& valued,
                                   const std::set<std::string>& switches) {
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (!args[i].starts_with("--"))
            continue;
        const auto eq = args[i].find('=');
        const auto name = args[i].substr(0, eq);
        if (switches.contains(name) && eq != std::string::npos)
            return "option " + name + " takes no value";
        if (switches.contains(name))
            continue;
        if (!valued.contains(name))
            return std::nullopt; // unknown: named below
        if (eq == std::string::npos ? i + 1 == args.size() : eq + 1 == args[i].size())
            return "option " + name + " needs a value";
        if (eq == std::string::npos)
            ++i; // its value
    }
    return std::nullopt;
}

} // namespace

CommandLine::CommandLine(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& switches) {
    CLI::App app;
    app.set_help_flag(); // each command answers --help before it reads its line
    app.allow_extras();  // an unknown option is named in our words below
    for (const auto& name : valued)
        app.add_option(name, values_[name])->expected(1)->take_all()->allow_extra_args(false);
    std::map<std::string, CLI::Option*> flags;
    for (const auto& name : switches)
        flags[name] = app.add_flag(name)->disable_flag_override();
    app.add_option("positionals", positionals_);

    if (const auto reason = refusal(args, valued, switches))
        throw platform::Exception(*reason);
    try {
        app.parse(Args(args.rbegin(), args.rend())); // CLI11 takes them last first
    } catch (const CLI::ParseError& e) {
        throw platform::Exception(e.what());
    }
    for (const auto& extra : app.remaining())
        if (extra != "--")
            throw platform::Exception("unknown option " + extra.substr(0, extra.find('=')) + " (see --help)");

    std::erase_if(values_, [](const auto& entry) { return entry.second.empty(); });
    for (const auto& [name, flag] : flags)
        if (flag->count() > 0)
            values_[name].assign(flag->count(), std::string());
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    const auto it = values_.find(option);
    if (it == values_.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

std::vector<std::string> CommandLine::values(const std::string& option) const {
    const auto it = values_.find(option);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

void CommandLine::expectPositionals(std::size_t count, const std::string& usage) const {
    if (positionals_.size() != count)
        throw platform::Exception("expected " + usage + " (see --help)");
}

} // namespace vantorel::kitforge
