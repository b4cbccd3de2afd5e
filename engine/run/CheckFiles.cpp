// The check: reduce the list to the entries that must be fetched.
#include "engine/install/LocalState.h"
#include "engine/run/CheckerThread.h"
#include "engine/run/DownloaderThread.h"
#include "platform/ParallelFor.h"
#include "platform/Text.h"

#include <algorithm>
#include <set>

namespace vantorel::engine {

void TDownloaderThread::CheckFiles(FileList& list, bool deep) {
    if (Terminated())
        return;
    // Critical entries first, in their order; they are taken (and hashed) first.
    std::size_t k = 0;
    while (k < list.size() && list[k].critical)
        ++k;
    for (std::size_t i = k + 1; i < list.size(); ++i) {
        if (list[i].critical) {
            std::swap(list[k], list[i]);
            ++k;
        }
    }

    SetStatusCode(1);
    progress.setStatusText(message(1)).setTotalMaximum(static_cast<std::int64_t>(list.size())).setTotalPosition(0);
    ApplyProgress();

    if (digests_) {
        // Only the files of this list are remembered.
        std::set<std::string> listed;
        for (const auto& f : list)
            listed.insert(localPath(f.path).string());
        digests_->retain([&](const std::string& key) { return listed.contains(key); });
    }
    // A check after a newer list may take a file's digest from the cache; a full check reads
    // every file again (and renews the cache).
    const bool trustDigests = deep && !settings_.fullCheck;

    const CheckResult checked =
        checkEntries(list, {deep, digests_.get(), trustDigests}, *frontEnd_, platform::usableCores(), StopToken());
    // The files that could not be read are told of, in the list's order; they are fetched.
    if (!Terminated())
        for (const ReadRefusal& refused : checked.unreadable)
            report({.fault = Fault::FileUnreadable,
                    .path = platform::utf8ToUtf16(refused.file.string()),
                    .error = refused.error});

    total = 0;
    std::erase_if(list, [](const File& f) { return f.isSentinel() || f.needsNoDownload(); });
    for (const auto& f : list)
        total += f.size;
    if (!list.empty())
        list.push_back(File::sentinel());

    progress.setStatusText(u"");
    ApplyProgress();
}

void TDownloaderThread::rememberWritten(const File& entry) {
    patchParts_.settled(localPath(entry.path)); // a patch's part kept for it is of no more use
    if (!digests_)
        return;
    const std::filesystem::path local = localPath(entry.path);
    // The launcher's own file is staged under another name and replaced later.
    if (platform::utf8ToUtf16(settings_.launcherPath.filename().string()) == entry.path)
        return;
    if (const auto stamp = stampOf(local))
        digests_->record(local.string(), *stamp, entry.hash);
}

} // namespace vantorel::engine
