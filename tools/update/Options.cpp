/*
 * Turns the command line into an Options value. parseOptions lets CLI11 sort the arguments into
 * flags and raw strings, then checks and converts the strings with the helpers above it, so the
 * wording of those errors is decided here. Refused arguments are reported as std::invalid_argument
 * with a message for the user. A setting that was not given keeps the value Options starts with.
 */
#include "tools/update/Options.h"

#include "engine/transfer/RateLimit.h"

#include <CLI/CLI.hpp>

#include <set>
#include <stdexcept>

namespace vantorel::update {

// Plain text: the ranges and defaults named here have to be changed by hand along with the checks
// below and the defaults in Options.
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

// Returns a count from 0 to 256; 0 is accepted and passed on as it is.
unsigned decodeThreadsOf(const std::string& text) {
    std::size_t end = 0;
    unsigned long n = 0;
    try {
        n = std::stoul(text, &end);
    } catch (const std::exception&) {
        // stoul throws for text without a number and for one too large; both end up as "nothing
        // read" and get the same message as other bad input.
        end = 0;
    }
    // stoul stops at the first character it can't use, so "8x" is caught by end being 1 and not 2.
    // It also accepts a minus sign and wraps the value round, which is why a leading one is
    // refused by itself.
    if (end == 0 || end != text.size() || text[0] == '-' || n > 256)
        throw std::invalid_argument("--decode-threads needs a number from 0 to 256");
    return static_cast<unsigned>(n);
}

// A whole number of seconds from 1 to one day.
long seconds(const char* name, const std::string& text) {
    long value = 0;
    // 86400 has five digits, so longer text is refused even when its value would fit: "00060"
    // gives 60, "000060" is an error.
    bool valid = !text.empty() && text.size() <= 5;
    for (const char ch : text) {
        // Once false, valid stays false, so a single character that is not a digit spoils the
        // whole text.
        valid = valid && ch >= '0' && ch <= '9';
        value = value * 10 + (ch - '0');
    }
    if (!valid || value < 1 || value > 86400)
        throw std::invalid_argument(std::string(name) + " needs a number of seconds from 1 to 86400");
    return value;
}

// Today's words for what CLI11 refuses: a value missing after the last option, or a
// switch given a value ("--full-check=1", which names no option of ours).
std::string mismatchReason(const std::vector<std::string>& args, const std::set<std::string>& valued) {
    // Looks for the "=" form first. An option that takes a value, as in "--max-rate=5M", is passed
    // over here.
    for (const auto& a : args)
        if (a.starts_with("--") && a.find('=') != std::string::npos && !valued.contains(a.substr(0, a.find('='))))
            return "unknown option \"" + a + "\"";
    // With "--max-rate" as the last argument, the answer is "--max-rate needs a value".
    if (!args.empty() && valued.contains(args.back()))
        return args.back() + " needs a value";
    return args.empty() ? std::string("bad arguments") : "unknown option \"" + args.back() + "\"";
}

} // namespace

// Values are converted only after the whole line has been parsed, so an unknown option is reported
// before a bad number.
Options parseOptions(const std::vector<std::string>& args) {
    CLI::App app;
    app.set_help_flag(); // --help prints kUsage, not CLI11's own help
    app.allow_extras();  // an unknown option is named in our words below
    // Has to come before the options are added, since each one copies these defaults when it is
    // created. Of "--max-rate 1M --max-rate 5M" the 5M is kept.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::optional<std::string> baseUrl, gamePath, decodeThreads, connectTimeout, stallTimeout, maxRate;
    const std::pair<const char*, std::optional<std::string>*> valued[] = {
        {"--base-url", &baseUrl},
        {"--game-path", &gamePath},
        {"--decode-threads", &decodeThreads},
        {"--connect-timeout", &connectTimeout},
        {"--stall-timeout", &stallTimeout},
        {"--max-rate", &maxRate},
    };
    std::set<std::string> valuedNames;
    for (const auto& [name, target] : valued) {
        valuedNames.insert(name);
        // Runs during parse and writes through the copied pointer into one of the optionals above.
        // An optional left empty means that the option was not given.
        app.add_option_function<std::string>(name, [target = target](const std::string& v) { *target = v; });
    }
    bool backup = false;
    // The "!" makes --no-backup store false in the same variable, so the two switches share one
    // count.
    auto* backupFlag = app.add_flag("--backup,!--no-backup", backup)->disable_flag_override(); // the last one wins
    Options o;
    // The flags write straight into o, which therefore has to exist before parse runs.
    app.add_flag("--full-check", o.fullCheck)->disable_flag_override();
    app.add_flag("--self-update", o.selfUpdate)->disable_flag_override();
    app.add_flag("-h,--help", o.help)->disable_flag_override();

    try {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend())); // CLI11 takes them last first
    } catch (const CLI::ArgumentMismatch&) {
        // ArgumentMismatch is itself a ParseError, so this handler has to stand before the general
        // one.
        throw std::invalid_argument(mismatchReason(args, valuedNames));
    } catch (const CLI::ParseError& e) {
        throw std::invalid_argument(e.what());
    }
    // allow_extras collects what CLI11 does not know instead of throwing. Only the first such
    // argument is named, and a stray word counts as an unknown option too.
    if (const auto extra = app.remaining(); !extra.empty())
        throw std::invalid_argument("unknown option \"" + extra.front() + "\"");

    o.baseUrl = baseUrl;
    o.gamePath = gamePath;
    // The count tells "not given" from --no-backup, as backup is false in both cases. Without
    // either switch o.backup is left alone, so the setting in the executable can still apply.
    if (backupFlag->count() > 0)
        o.backup = backup;
    // Only the last value given gets here: "--decode-threads x --decode-threads 4" yields 4.
    if (decodeThreads)
        o.decodeThreads = decodeThreadsOf(*decodeThreads);
    if (connectTimeout)
        o.connectTimeoutSeconds = seconds("--connect-timeout", *connectTimeout);
    if (stallTimeout)
        o.stallTimeoutSeconds = seconds("--stall-timeout", *stallTimeout);
    if (maxRate) {
        // An empty result means the text was not accepted as a rate.
        const auto rate = engine::parseRate(*maxRate);
        if (!rate)
            throw std::invalid_argument("--max-rate needs a rate such as 500K or 5M");
        o.maxRate = *rate;
    }
    return o;
}

} // namespace vantorel::update
