#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/settings/LauncherSettings.h"

#include "platform/Exception.h"
#include "platform/Text.h"

#include <cstdio>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp =
    "usage: kitforge settings EXE --base-url URL --game-path PATH [--shortcut NAME]\n"
    "                         [--make-shortcut] [--backup] [--first-text TEXT]\n"
    "       kitforge settings EXE --show\n"
    "\n"
    "Writes the settings record into a built launcher (or vantorel-update), replacing\n"
    "the one already there, or shows the record it holds.\n"
    "\n"
    "  --base-url URL     the update server, an http:// or https:// address ending with \"/\"\n"
    "  --game-path PATH   the game client, relative to the launcher's folder\n"
    "  --shortcut NAME    the desktop shortcut's name\n"
    "  --make-shortcut    make the desktop shortcut at every start\n"
    "  --backup           empty the \"backup\" folder before a deep check\n"
    "  --first-text TEXT  stored with the record, not used by the launcher\n"
    "  --show             print the decoded record\n";

struct SettingsArgs {
    std::string executable;
    bool show = false;
    LauncherSettings settings;
};

SettingsArgs parseSettingsArgs(const Args& args) {
    const CommandLine line(args, {"--base-url", "--game-path", "--shortcut", "--first-text"},
                           {"--make-shortcut", "--backup", "--show"});
    line.expectPositionals(1, "kitforge settings EXE");
    SettingsArgs parsed;
    parsed.executable = line.positionals()[0];
    parsed.show = line.has("--show");
    if (parsed.show) {
        if (line.has("--base-url") || line.has("--game-path") || line.has("--shortcut") || line.has("--first-text") ||
            line.has("--make-shortcut") || line.has("--backup"))
            throw platform::Exception("--show takes no other option");
        return parsed;
    }
    const auto baseUrl = line.value("--base-url");
    const auto gamePath = line.value("--game-path");
    if (!baseUrl || !gamePath)
        throw platform::Exception("--base-url and --game-path are required (see --help)");
    parsed.settings.baseUrl = *baseUrl;
    parsed.settings.gamePath = *gamePath;
    parsed.settings.shortcutName = line.value("--shortcut").value_or("");
    parsed.settings.firstText = line.value("--first-text").value_or("");
    parsed.settings.makeShortcut = line.has("--make-shortcut");
    parsed.settings.backup = line.has("--backup");
    return parsed;
}

int show(const std::string& executable) {
    const auto texts = readSettingsTexts(executable);
    if (!texts)
        throw platform::Exception("no settings record in " + executable);
    const auto text = [&](std::size_t i) { return platform::utf16ToUtf8((*texts)[i]); };
    const auto flag = [&](std::size_t i) { return (*texts)[i] == u"0" ? "no" : "yes"; };
    std::printf("first text:     %s\n", text(0).c_str());
    std::printf("base address:   %s\n", text(1).c_str());
    std::printf("shortcut name:  %s\n", text(2).c_str());
    std::printf("make shortcut:  %s (skip flag text \"%s\")\n", (*texts)[3] == u"0" ? "yes" : "no", text(3).c_str());
    std::printf("backup:         %s (text \"%s\")\n", flag(4), text(4).c_str());
    std::printf("game path:      %s\n", text(5).c_str());
    return 0;
}

} // namespace

int runSettings(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const auto parsed = parseSettingsArgs(args);
    if (parsed.show)
        return show(parsed.executable);
    writeSettings(parsed.executable, parsed.settings);
    std::printf("settings written to %s\n", parsed.executable.c_str());
    return 0;
}

} // namespace vantorel::kitforge
