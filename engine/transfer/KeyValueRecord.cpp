/*
 * Stores small records as text and reads them back strictly: one bad or repeated line refuses the
 * whole record. Writing checks the values, builds the text and swaps it in by rename, so a reader
 * finds the old record or the new one, not a half-written one. Reading turns a failed open or a
 * file of another kind into empty text, which parse then refuses like a wrong first line.
 */
#include "engine/transfer/KeyValueRecord.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostRecordBytes = 4096;

bool oneLine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

bool writeText(const fs::path& where, const std::string& text) {
    const fs::path temporary = where.string() + ".new";
    // Created anew, never through a link: whatever is at the temporary name goes first
    // (unlink removes a link, not what it points to).
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if something takes the name again after the unlink.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the test so that the descriptor is closed after a short write too.
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return false;
    }
    std::error_code ec;
    fs::rename(temporary, where, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::string readText(const fs::path& where) {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the S_ISREG test
    // below then turns the pipe away.
    const int fd = ::open(where.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat s {};
    std::string text(kMostRecordBytes, '\0');
    std::size_t got = 0;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) {
        while (got < text.size()) {
            const auto n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    text.resize(got);
    return text;
}

} // namespace

std::string KeyValueRecord::text() const {
    std::string out = firstLine_ + "\n";
    for (const auto& [key, value] : fields_)
        out += key + "=" + value + "\n";
    return out;
}

bool KeyValueRecord::singleLines() const {
    return std::all_of(fields_.begin(), fields_.end(), [](const auto& field) { return oneLine(field.second); });
}

std::optional<KeyValueRecord> KeyValueRecord::parse(std::string_view text, std::string_view firstLine) {
    // Lines end at a line feed; the last may lack one.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // A line feed at the very end adds no empty line, but an empty line in between stays and
        // makes parse fail for want of a "=".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (lines.empty() || lines.front() != firstLine)
        return std::nullopt;
    KeyValueRecord record(firstLine);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The first "=" splits the line, so a value may hold more: "k=a=b" gives the key "k" and
        // the value "a=b". A key must hold none.
        const std::size_t eq = lines[i].find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = lines[i].substr(0, eq);
        if (record.find(key) != nullptr)
            return std::nullopt;
        record.add(key, lines[i].substr(eq + 1));
    }
    return record;
}

// The pointer goes into fields_, so a later add can leave it dangling.
const std::string* KeyValueRecord::find(std::string_view key) const {
    for (const auto& [k, value] : fields_)
        if (k == key)
            return &value;
    return nullptr;
}

bool KeyValueRecord::get(std::string_view key, std::string& out) const {
    const std::string* value = find(key);
    if (value == nullptr)
        return false;
    out = *value;
    return true;
}

bool writeKeyValueRecord(const fs::path& where, const KeyValueRecord& record) {
    return record.singleLines() && writeText(where, record.text());
}

std::optional<KeyValueRecord> readKeyValueRecord(const fs::path& where, std::string_view firstLine) {
    return KeyValueRecord::parse(readText(where), firstLine);
}

} // namespace vantorel::engine
