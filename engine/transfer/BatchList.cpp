/*
 * Builds the name list for one request and reports where the next one starts. The limits on names
 * and list bytes are tested before an entry joins, the size cap after.
 */
#include "engine/transfer/BatchList.h"

#include "engine/manifest/TextConvert.h"

namespace vantorel::engine {

BatchList gatherBatch(const FileList& files, std::size_t start) {
    BatchList batch;
    const std::size_t last = files.empty() ? 0 : files.size() - 1; // the sentinel
    std::uint32_t batchBytes = 0;
    std::size_t names = 0;
    std::size_t i = start;
    while (i < last) {
        const BoundedText<std::string> path = TextToUtf8(files[i].path);
        if (path.cut)
            batch.cut.push_back(files[i].path);
        const std::string item = path.text + ".bz2";
        const std::size_t grown = batch.list.size() + (names > 0 ? 1 : 0) + item.size();
        // The first entry skips these limits, so a call that starts before the sentinel moves on
        // by at least one.
        if (names > 0 && (names == kBatchMaxNames || grown > kBatchMaxListBytes))
            break;
        if (names > 0)
            batch.list += '*';
        batch.list += item;
        ++names;
        batchBytes += static_cast<std::uint32_t>(files[i].size & 0xFFFFFFFF);
        ++i;
        if (batchBytes > kBatchCap)
            break;
    }
    batch.end = i;
    return batch;
}

} // namespace vantorel::engine
