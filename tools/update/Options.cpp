#include "tools/update/Options.h"

#include "engine/RateLimit.h"

#include <stdexcept>

namespace vantorel::update {

const char* const kUsage = "usage: vantorel-update [--base-url URL] [--game-path PATH] [--backup | --no-backup]\n"
                           "                       [--full-check] [--self-update] [--decode-threads N]\n"
                           "                       [--connect-timeout SECONDS] [--stall-timeout SECONDS]\n"
                           "                       [--max-rate RATE]\n"
                           "\n"
                           "Brings the installation in this executable's folder up to date against the file\n"
                           "server, with the settings written into this executable by kitforge. The options\n"
                           "override them; without settings in the executable, --backup is off unless given.\n"
                           "  --full-check    compare every file by its digest\n"
                           "  --self-update   act as the launcher the update list describes and replace this\n"
                           "                  executable when the list names a different one\n"
                           "  --decode-threads N  threads that decode downloads; 1 decodes in place,\n"
                           "                  0 (the default) one per core\n"
                           "  --connect-timeout S  give up on a connection that takes longer to open (30)\n"
                           "  --stall-timeout S    give up on a transfer that moves under 1 KiB/s for S seconds (60)\n"
                           "  --max-rate RATE  take at most RATE bytes a second for the whole update (K and M\n"
                           "                  for KiB and MiB: 500K, 5M); at least 16K\n"
                           "Exit status: 0 updated or up to date, 3 the update failed, 1 start-up failure.\n";

namespace {

unsigned decodeThreadsOf(const std::string& text) {
    std::size_t end = 0;
    unsigned long n = 0;
    try {
        n = std::stoul(text, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    if (end == 0 || end != text.size() || text[0] == '-' || n > 256)
        throw std::invalid_argument("--decode-threads needs a number from 0 to 256");
    return static_cast<unsigned>(n);
}

// A whole number of seconds from 1 to one day.
long seconds(const char* name, const std::string& text) {
    long value = 0;
    bool valid = !text.empty() && text.size() <= 5;
    for (const char ch : text) {
        valid = valid && ch >= '0' && ch <= '9';
        value = value * 10 + (ch - '0');
    }
    if (!valid || value < 1 || value > 86400)
        throw std::invalid_argument(std::string(name) + " needs a number of seconds from 1 to 86400");
    return value;
}

} // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) {
            if (i + 1 >= args.size())
                throw std::invalid_argument(std::string(name) + " needs a value");
            return args[++i];
        };
        if (a == "--base-url")
            o.baseUrl = value("--base-url");
        else if (a == "--game-path")
            o.gamePath = value("--game-path");
        else if (a == "--backup")
            o.backup = true;
        else if (a == "--no-backup")
            o.backup = false;
        else if (a == "--full-check")
            o.fullCheck = true;
        else if (a == "--self-update")
            o.selfUpdate = true;
        else if (a == "--decode-threads")
            o.decodeThreads = decodeThreadsOf(value("--decode-threads"));
        else if (a == "--connect-timeout")
            o.connectTimeoutSeconds = seconds("--connect-timeout", value("--connect-timeout"));
        else if (a == "--stall-timeout")
            o.stallTimeoutSeconds = seconds("--stall-timeout", value("--stall-timeout"));
        else if (a == "--max-rate") {
            const auto rate = engine::parseRate(value("--max-rate"));
            if (!rate)
                throw std::invalid_argument("--max-rate needs a rate such as 500K or 5M");
            o.maxRate = *rate;
        } else if (a == "--help" || a == "-h")
            o.help = true;
        else
            throw std::invalid_argument("unknown option \"" + a + "\"");
    }
    return o;
}

} // namespace vantorel::update
