#include "tools/update/Options.h"

#include <stdexcept>

namespace vantorel::update {

const char* const kUsage = "usage: vantorel-update [--base-url URL] [--game-path PATH] [--backup | --no-backup]\n"
                           "                       [--full-check] [--self-update] [--decode-threads N]\n"
                           "\n"
                           "Brings the installation in the current folder up to date against the file server,\n"
                           "with the settings written into this executable by kitforge. The options override them.\n"
                           "  --full-check    compare every file by its digest\n"
                           "  --self-update   act as the launcher the update list describes and replace this\n"
                           "                  executable when the list names a different one\n"
                           "  --decode-threads N  threads that decode downloads; 1 decodes in place,\n"
                           "                  0 (the default) one per core\n"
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
        else if (a == "--help" || a == "-h")
            o.help = true;
        else
            throw std::invalid_argument("unknown option \"" + a + "\"");
    }
    return o;
}

} // namespace vantorel::update
