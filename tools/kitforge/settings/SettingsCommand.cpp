/*
 * Writes, updates or prints the settings record of an executable, depending on which options are
 * given. Parsing settles on one of three modes: show the record, replace only its release key, or
 * write a complete new record. runSettings then dispatches on the two mode flags, and the reading
 * and writing is left to the functions of LauncherSettings. Errors in the arguments are thrown
 * before the executable is touched.
 */
#include "tools/kitforge/common/CommandLine.h"
#include "tools/kitforge/common/Commands.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/settings/LauncherSettings.h"

#include "platform/Exception.h"
#include "platform/Text.h"

#include <cstdio>

namespace vantorel::kitforge {

namespace {

constexpr const char* kHelp =
    "usage: kitforge settings EXE --base-url URL --game-path PATH [--shortcut NAME]\n"
    "                         [--make-shortcut] [--backup] [--first-text TEXT]\n"
    "                         [--release-key KEYFILE.pub|BASE64]\n"
    "       kitforge settings EXE --release-key KEYFILE.pub|BASE64\n"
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
    "  --release-key KEY  the public key of kitforge keygen (its .pub file, or the base64\n"
    "                     text): the launcher then accepts only update lists signed with\n"
    "                     it (kitforge publish --sign). Given alone, it is put into the\n"
    "                     record already there. Without it the record carries no key.\n"
    "  --show             print the decoded record\n";

// `settings` is filled according to the mode: not at all for `show`, only its release key for
// `onlyKey`, and completely otherwise.
struct SettingsArgs {
    std::string executable;
    bool show = false;
    bool onlyKey = false; // only --release-key: the record's six texts stay
    LauncherSettings settings;
};

SettingsArgs parseSettingsArgs(const Args& args) {
    const CommandLine line(args, {"--base-url", "--game-path", "--shortcut", "--first-text", "--release-key"},
                           {"--make-shortcut", "--backup", "--show"});
    line.expectPositionals(1, "kitforge settings EXE");
    SettingsArgs parsed;
    // True when the key is the sole setting given. Any other setting beside it, even just
    // --backup, asks for a full record and so makes --base-url and --game-path required.
    const bool onlyKey = line.has("--release-key") && !line.has("--base-url") && !line.has("--game-path") &&
                         !line.has("--shortcut") && !line.has("--first-text") && !line.has("--make-shortcut") &&
                         !line.has("--backup");
    parsed.executable = line.positionals()[0];
    parsed.show = line.has("--show");
    // Show is settled first, so a key given beside --show is refused before it is resolved.
    if (parsed.show) {
        if (line.has("--base-url") || line.has("--game-path") || line.has("--shortcut") || line.has("--first-text") ||
            line.has("--make-shortcut") || line.has("--backup") || line.has("--release-key"))
            throw platform::Exception("--show takes no other option");
        return parsed;
    }
    // Resolved ahead of the early return below, because both writing modes need the key.
    if (const auto key = line.value("--release-key"))
        parsed.settings.releaseKey = releaseKeyArgument(*key);
    parsed.onlyKey = onlyKey;
    if (onlyKey)
        return parsed;
    const auto baseUrl = line.value("--base-url");
    const auto gamePath = line.value("--game-path");
    // Only presence is tested here; an empty path or a malformed address is refused later by
    // settingsTexts, when the record is written.
    if (!baseUrl || !gamePath)
        throw platform::Exception("--base-url and --game-path are required (see --help)");
    parsed.settings.baseUrl = *baseUrl;
    parsed.settings.gamePath = *gamePath;
    // A full record starts from nothing: an option left out becomes empty or off and is not taken
    // over from the record being replaced.
    parsed.settings.shortcutName = line.value("--shortcut").value_or("");
    parsed.settings.firstText = line.value("--first-text").value_or("");
    parsed.settings.makeShortcut = line.has("--make-shortcut");
    parsed.settings.backup = line.has("--backup");
    return parsed;
}

// Prints the texts by their index in the record, the order in which settingsTexts lists them. A
// missing record is an error here, not an empty listing.
int show(const std::string& executable) {
    const auto record = readSettingsRecord(executable);
    if (!record)
        throw platform::Exception("no settings record in " + executable);
    const auto* texts = &record->texts;
    const auto text = [&](std::size_t i) { return platform::utf16ToUtf8((*texts)[i]); };
    // Any text other than "0" counts as yes, even an empty one; the raw text is printed beside the
    // answer so that an unusual value can be seen.
    const auto flag = [&](std::size_t i) { return (*texts)[i] == u"0" ? "no" : "yes"; };
    std::printf("first text:     %s\n", text(0).c_str());
    std::printf("base address:   %s\n", text(1).c_str());
    std::printf("shortcut name:  %s\n", text(2).c_str());
    // This flag says whether to skip the shortcut, so "0" means yes and the flag helper would give
    // the opposite answer.
    std::printf("make shortcut:  %s (skip flag text \"%s\")\n", (*texts)[3] == u"0" ? "yes" : "no", text(3).c_str());
    std::printf("backup:         %s (text \"%s\")\n", flag(4), text(4).c_str());
    std::printf("game path:      %s\n", text(5).c_str());
    if (record->releaseKey.empty())
        std::printf("release key:    none (update lists are not checked)\n");
    else
        std::printf("release key:    %s\n", platform::utf16ToUtf8(record->releaseKey).c_str());
    return 0;
}

} // namespace

// Returns 0 for help and for each completed mode; failures leave as exceptions.
int runSettings(const Args& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const auto parsed = parseSettingsArgs(args);
    if (parsed.show)
        return show(parsed.executable);
    // This mode must not reach writeSettings: its other settings are empty, and the empty base
    // address would be refused.
    if (parsed.onlyKey) {
        writeReleaseKey(parsed.executable, parsed.settings.releaseKey);
        std::printf("release key written to %s\n", parsed.executable.c_str());
        return 0;
    }
    // Read before writing, since writeSettings replaces the record and the old key could no longer
    // be found afterwards. No record here is fine: the executable may be getting its first one.
    const auto before = readSettingsRecord(parsed.executable);
    writeSettings(parsed.executable, parsed.settings);
    std::printf("settings written to %s\n", parsed.executable.c_str());
    // Dropping a key is allowed but easy to do by accident, as a full write without --release-key
    // does it. The warning goes to stderr, and the command still succeeds.
    if (before && !before->releaseKey.empty() && parsed.settings.releaseKey.empty())
        std::fprintf(stderr, "kitforge settings: warning: the record replaced carried a release key and this one does "
                             "not: the launcher no longer checks signatures (add --release-key KEYFILE.pub)\n");
    return 0;
}

} // namespace vantorel::kitforge
