#include "engine/transfer/ResumeRecord.h"

#include "engine/install/StagedFile.h"
#include "platform/Text.h"

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstLine = "vantorel resume 1";

// Values are single lines: a line end in one would end it early.
bool oneLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

template <typename T> bool readNumber(const std::string& s, T& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

std::string ResumeRecord::text() const {
    std::ostringstream out;
    out << kFirstLine << "\n"
        << "path=" << path << "\n"
        << "hash=" << hash << "\n"
        << "size=" << size << "\n"
        << "staged=" << staged << "\n"
        << "length=" << length << "\n"
        << "etag=" << etag << "\n"
        << "last-modified=" << lastModified << "\n"
        << "bit=" << next.bit << "\n"
        << "level=" << next.level << "\n"
        << "crc=" << next.combined << "\n"
        << "written=" << next.output << "\n";
    return out.str();
}

std::optional<ResumeRecord> ResumeRecord::fromText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine)
        return std::nullopt;
    ResumeRecord r;
    unsigned seen = 0;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        bool ok = true;
        if (key == "path")
            r.path = value;
        else if (key == "hash")
            r.hash = value;
        else if (key == "size")
            ok = readNumber(value, r.size);
        else if (key == "staged")
            r.staged = value;
        else if (key == "length")
            ok = readNumber(value, r.length);
        else if (key == "etag")
            r.etag = value;
        else if (key == "last-modified")
            r.lastModified = value;
        else if (key == "bit")
            ok = readNumber(value, r.next.bit);
        else if (key == "level")
            ok = readNumber(value, r.next.level) && r.next.level >= 1 && r.next.level <= 9;
        else if (key == "crc")
            ok = readNumber(value, r.next.combined);
        else if (key == "written")
            ok = readNumber(value, r.next.output);
        else
            ok = false;
        if (!ok)
            return std::nullopt;
        ++seen;
    }
    if (seen != 11 || r.length <= 0 || r.staged.empty() || r.next.byte() >= static_cast<std::uint64_t>(r.length))
        return std::nullopt;
    return r;
}

bool ResumeRecord::describes(const File& entry) const {
    return path == platform::utf16ToUtf8(entry.path) && hash == digestToHex(entry.hash) && size == entry.size;
}

fs::path resumeRecordPath(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".resume");
}

bool isStagedNameOf(const fs::path& target, const std::string& name) {
    const std::string suffix = kStagedSeparator + target.filename().string();
    return isStagedName(name) && name.size() == kStagedPrefix.size() + kStagedUniqueLength + suffix.size() &&
           name.ends_with(suffix);
}

fs::path stagedTarget(const fs::path& staged) {
    const std::string name = staged.filename().string();
    const std::size_t head = kStagedPrefix.size() + kStagedUniqueLength + 1;
    if (!isStagedName(name) || name.size() <= head)
        return {};
    return staged.parent_path() / name.substr(head);
}

bool writeRecordText(const fs::path& where, const std::string& text) {
    const fs::path temporary = where.string() + ".new";
    // Created anew, never through a link: whatever is at the temporary name goes first
    // (unlink removes a link, not what it points to).
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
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

std::string readRecordText(const fs::path& where) {
    const int fd = ::open(where.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat s {};
    std::string text(4096, '\0');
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

bool writeResumeRecord(const fs::path& where, const ResumeRecord& record) {
    if (!oneLine(record.path) || !oneLine(record.staged) || !oneLine(record.etag) || !oneLine(record.lastModified))
        return false;
    return writeRecordText(where, record.text());
}

std::optional<ResumeRecord> readResumeRecord(const fs::path& where) {
    return ResumeRecord::fromText(readRecordText(where));
}

} // namespace vantorel::engine
