// The check phase: the list's entries are read, the installation's folders cleaned of what a
// run that did not finish left there, and the list reduced to the entries that must be
// fetched (CheckFiles).
#include "engine/run/CheckPhase.h"

#include "engine/install/Leftovers.h"
#include "engine/install/LocalState.h"
#include "engine/manifest/ManifestSignature.h"
#include "engine/run/DownloaderThread.h"
#include "engine/run/ListPhase.h"
#include "platform/Text.h"

#include <system_error>

namespace vantorel::engine {

Result<CheckedList> TDownloaderThread::checkPhase(const ListRead& list) {
    const ManifestHead& head = list.head;
    const EntriesRead entries = ReadEntries(head.lastHeadNode, files);
    for (const std::u16string& whole : entries.cut)
        report({.fault = Fault::TextTooLong, .text = whole});
    if (!entries.refused.empty())
        return RunFailure{.fault = Fault::ListUnreadable, .libraryWords = platform::utf8ToUtf16(entries.refused)};
    // data.dat is the launcher's: a game that ships a file of that name does not get it
    // installed over the stamp.
    CheckedList checked{.timestamp = head.timestamp, .stamp = dataDatPath(settings_.launcherPath, settings_.gamePath)};
    std::erase_if(files, [&](const File& f) { return landsOnStamp(launcherFolder(), f.path, checked.stamp); });
    removeLeftovers(launcherFolder(), stagingFolders(launcherFolder(), files), keepLeftover());

    // A timestamp that is not a number is never greater.
    // A stored stamp that is not plausible counts as none.
    const double stored = plausibleStamp(*storedTimestamp_) ? *storedTimestamp_ : 0.0;
    checked.newer = head.timestamp > stored;
    const bool deep = settings_.fullCheck || checked.newer;
    if (deep && settings_.backup) {
        DeleteFolder("backup");
        std::error_code ec;
        std::filesystem::create_directory("backup", ec);
    }

    digests_ = std::make_unique<DigestCache>(DigestCache::load(launcherFolder() / kDigestCacheName));
    CheckFiles(files, deep);
    if (Terminated())
        return RunEnd::Stopped; // the list was not reduced: fetch nothing
    return checked;
}

} // namespace vantorel::engine
