#include "tools/kitforge/common/CommandLine.h"

#include "platform/Exception.h"

namespace vantorel::kitforge {

CommandLine::CommandLine(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& switches) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positionals_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = arg.find('=');
        const auto name = arg.substr(0, eq);
        if (switches.count(name)) {
            if (eq != std::string::npos)
                throw platform::Exception("option " + name + " takes no value");
            values_[name].emplace_back();
        } else if (valued.count(name)) {
            if (eq != std::string::npos) {
                values_[name].push_back(arg.substr(eq + 1));
            } else {
                if (i + 1 >= args.size())
                    throw platform::Exception("option " + name + " needs a value");
                values_[name].push_back(args[++i]);
            }
        } else {
            throw platform::Exception("unknown option " + name + " (see --help)");
        }
    }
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
