// The last phase: a run that brought the installation up to a newer list records the list's
// time in data.dat. A file that arrived with the wrong content leaves the stamp alone, so
// the next run checks every file again. (The closing steps follow every run that was not
// stopped; the run does them once.)
#include "engine/install/LocalState.h"
#include "engine/run/CheckPhase.h"
#include "engine/run/DownloaderThread.h"

namespace vantorel::engine {

Result<Done> TDownloaderThread::finishPhase(const CheckedList& checked) {
    if (!checked.newer || met(Fault::DigestMismatch))
        return Done{};
    if (const int err = saveDataDat(checked.stamp, checked.timestamp))
        return fileFailure(err, checked.stamp);
    *storedTimestamp_ = checked.timestamp;
    return Done{};
}

} // namespace vantorel::engine
