// The check: reduce the list to the entries that must be fetched.
#include "engine/CheckerThread.h"
#include "engine/DownloaderThread.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace vantorel::engine {

void TDownloaderThread::CheckFiles(FileList& list, bool deep) {
    if (Terminated())
        return;
    // Critical entries first, in their order; they are taken (and hashed) first.
    std::size_t k = 0;
    while (k < list.size() && list[k].critical)
        ++k;
    // Each swap brings the next critical entry to k. The others may change order among themselves:
    // N1 N2 C1 becomes C1 N2 N1.
    for (std::size_t i = k + 1; i < list.size(); ++i) {
        if (list[i].critical) {
            std::swap(list[k], list[i]);
            ++k;
        }
    }

    SetStatusCode(1);
    progress.setStatusText(message(1)).setTotalMaximum(static_cast<std::int64_t>(list.size())).setTotalPosition(0);
    ApplyProgress();

    platform::TMutex mutex;
    int nextIndex = 0;
    // Appended before the first checker starts: it ends their loops, and the list must not grow
    // while they hold references into it.
    list.push_back(File::sentinel());
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    for (unsigned n = 0; n < processors; ++n)
        checkers.push_back(std::make_unique<TCheckerThread>(deep, list, nextIndex, mutex, *frontEnd_, this));
    // Every checker has ended before the list is changed below, since they use it, nextIndex and
    // mutex by reference.
    while (!checkers.empty()) {
        checkers.back()->WaitFor();
        checkers.pop_back();
    }

    total = 0;
    // Size -1 marks the entries found current as well as the sentinel, so both go here and total
    // counts only what is left to fetch.
    std::erase_if(list, [](const File& f) { return f.size == -1; });
    for (const auto& f : list)
        total += f.size;
    // An empty list gets no sentinel, so that empty() still tells there is nothing to fetch.
    if (!list.empty())
        list.push_back(File::sentinel());

    progress.setStatusText(u"");
    ApplyProgress();
}

} // namespace vantorel::engine
