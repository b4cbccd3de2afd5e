// vantorel-update: one update run of the installation in the executable's folder, shown
// in a terminal.
#include "engine/install/LocalState.h"
#include "engine/run/DownloaderThread.h"
#include "engine/run/FailureTable.h"
#include "engine/settings/MessageTable.h"
#include "engine/settings/Settings.h"
#include "engine/settings/SettingsRecord.h"
#include "platform/InstallationLock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "tools/update/ConsoleFrontEnd.h"
#include "tools/update/Options.h"
#include "tools/update/TerminalMessageService.h"
#include "tools/update/TerminalText.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace vantorel::resources {
std::span<const platform::EmbeddedResource> updateResources();
}

using namespace vantorel;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    update::Options options;
    try {
        options = update::parseOptions(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vantorel-update: %s\n%s", e.what(), update::kUsage);
        return 1;
    }
    if (options.help) {
        std::fputs(update::kUsage, stdout);
        return 0;
    }

    // Installed before the first MessageBox call below. The service gets the address of a local,
    // which lives until main returns.
    update::TerminalMessageService messageService;
    platform::installMessageService(&messageService);

    // The installation is the executable's folder, wherever it is started from.
    const auto exe = platform::ApplicationExeName();
    // With an error_code a folder that cannot be entered ends in a message and status 1 instead of
    // an exception.
    std::error_code ec;
    std::filesystem::current_path(exe.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "vantorel-update: cannot work in %s: %s\n",
                     update::printableText(std::string_view(exe.parent_path().string())).c_str(), ec.message().c_str());
        return 1;
    }
    const platform::ResourceStore resources(resources::updateResources(), exe);

    engine::Settings settings;
    // The record may be missing only when the command line gives a base address; the defaults of
    // Settings then stand. A record that exists is loaded even so, and failing to load it ends the
    // run.
    const bool haveRecord = resources.findRcData(engine::kSettingsResourceId) != nullptr;
    if (haveRecord || !options.baseUrl) {
        std::optional<engine::Settings> loaded = engine::LoadSettings(resources, exe);
        if (!loaded) {
            platform::MessageBox(engine::noSettingsMessage());
            std::fprintf(stderr, "vantorel-update: %s\n", engine::kNoSettingsError);
            return engine::kNoSettingsExitStatus;
        }
        settings = std::move(*loaded);
    }
    // The command line is applied after the record, so its values win.
    if (options.baseUrl)
        settings.baseUrl = platform::utf8ToUtf16(*options.baseUrl);
    if (options.gamePath)
        settings.gamePath = platform::utf8ToUtf16(*options.gamePath);
    // Without a record nothing asked for the backup folder to be emptied.
    if (!haveRecord)
        settings.backup = false;
    // Must follow the reset above: a backup choice on the command line counts even without a
    // record.
    if (options.backup)
        settings.backup = *options.backup;
    // The path of the data file depends on gamePath, and a base address may have come without a
    // record, in which case LoadSettings never ran. The timestamp is therefore read again here,
    // once gamePath has its final value.
    if (options.baseUrl || options.gamePath)
        settings.storedTimestamp = engine::readDataDat(engine::dataDatPath(exe, settings.gamePath));

    engine::MessageTable messages;
    messages.load(resources, 0);
    update::ConsoleFrontEnd frontEnd(messages, stdout, ::isatty(STDOUT_FILENO) == 1);

    engine::DownloadSettings ds;
    ds.baseUrl = settings.baseUrl;
    ds.gamePath = settings.gamePath;
    // A full check switches the backup off, even when the command line asked for it.
    ds.backup = settings.backup && !options.fullCheck;
    ds.fullCheck = options.fullCheck;
    ds.frontEnd = &frontEnd;
    ds.messages = &messages;
    ds.launcherPath = exe;
    ds.releaseKey = settings.releaseKey;
    ds.selfUpdate = options.selfUpdate;
    ds.decodeThreads = options.decodeThreads;
    ds.maxRate = options.maxRate;
    // The arguments as they were given, without the program name, not the parsed options.
    ds.restartArguments = args;
    // A timeout that was not given leaves the default of DownloadSettings in place.
    if (options.connectTimeoutSeconds)
        ds.connectTimeoutSeconds = *options.connectTimeoutSeconds;
    if (options.stallTimeoutSeconds)
        ds.stallTimeoutSeconds = *options.stallTimeoutSeconds;

    // One update of an installation at a time, whichever program runs it.
    const platform::InstallationLock lock(exe.parent_path());
    // The lock object stays in scope until main returns, so it outlasts the run. Busy and Refused
    // both end with status 3 before anything is downloaded; Unlocked only prints a warning and the
    // update goes on.
    if (lock.busy()) {
        std::fprintf(stderr, "vantorel-update: another update of this installation is running\n");
        return 3;
    }
    if (lock.state() == platform::InstallationLock::State::Refused) {
        std::fprintf(stderr, "vantorel-update: %s\n", update::printableText(lock.explanation()).c_str());
        return 3;
    }
    if (lock.state() == platform::InstallationLock::State::Unlocked)
        std::fprintf(stderr, "vantorel-update: warning: %s\n", update::printableText(lock.explanation()).c_str());

    // Checked before the thread is created. The message and the exit status come from the same
    // failure, so they agree.
    if (const auto refused = engine::settingsFailure(ds)) {
        platform::MessageBox(engine::failureMessage(*refused, messages));
        return engine::failureRow(refused->fault).exitStatus;
    }
    // The thread gets the address of this copy, as it gets those of frontEnd and messages through
    // ds. They are declared before run and so destroyed after it; keep that order.
    double storedTimestamp = settings.storedTimestamp;
    auto run = std::make_unique<engine::TDownloaderThread>(true, ds, &storedTimestamp);
    run->Start();
    // Blocks until the thread has ended. Only then is the front end closed and the outcome read,
    // so neither happens while the run is still working.
    run->WaitFor();
    frontEnd.finish();

    switch (run->outcome()) {
    case engine::RunOutcome::UpToDate:
    case engine::RunOutcome::Updated:
    case engine::RunOutcome::SelfUpdated:
        return 0;
    default:
        // A run that failed: the exit status of the failure that ended it.
        if (const auto fault = run->endedBy())
            return engine::failureRow(*fault).exitStatus;
        return 3; // stopped, or ended by an exception
    }
}
