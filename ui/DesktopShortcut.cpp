/*
 * Writes desktop entries and their icon for the current user. The static factories choose the
 * folders from the environment and put them, with the icon's bytes, into an object. Its two Create
 * methods check the names, convert the texts to UTF-8, install the icon, build the entry and write
 * it through a temporary file. The icon comes before the entry because the entry holds its path.
 * Escaping happens while the entry is built, so callers pass plain texts. A failure is silent: the
 * Create methods return nothing, and a missing icon only drops the Icon key.
 */
#include "ui/DesktopShortcut.h"

#include "platform/Text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vantorel::ui {

namespace {

constexpr std::size_t kNameMax = 255; // bytes in one file name
constexpr std::string_view kEntrySuffix = ".desktop";

// An unset variable and an empty one look the same to the callers, which treat both as not given.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::filesystem::path homeFolder() {
    // HOME wins over the user database. The result is empty when neither names a folder, and
    // ForCurrentUser then gives up.
    std::string home = environment("HOME");
    if (home.empty()) {
        // Look the user up as a last resort.
        if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
            home = user->pw_dir;
    }
    return home;
}

// An XDG base folder: the variable when it holds an absolute path, else the default.
std::filesystem::path baseFolder(const char* variable, const std::filesystem::path& fallback) {
    // An unset variable gives an empty path, which is not absolute, so this one test covers unset,
    // empty and relative values.
    const std::filesystem::path value = environment(variable);
    return value.is_absolute() ? value : fallback;
}

// Whether every byte can stand in a string value once escaped: no control character but
// line feed, tab and carriage return.
bool representable(std::string_view value) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
    // and get every non-ASCII text refused.
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n' && b != '\t' && b != '\r') || b == 0x7F;
    });
}

bool isPng(const std::vector<unsigned char>& bytes) {
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size test must come first, because std::equal reads eight bytes from the vector. A
    // signature with nothing after it is refused too.
    return bytes.size() > sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

// FNV-1a, 64 bits: a short name that stays the same for the same text.
std::uint64_t fingerprint(std::string_view text) {
    // The multiplication wraps modulo 2^64, as the hash expects. Changing a constant gives the
    // icons new file names, and nothing here removes the old files.
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3u;
    }
    return h;
}

// Whether `path` is a file (not a link) that holds exactly `bytes`.
bool holds(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as different and the rename replaces
    // the link, not its target. Comparing sizes first spares reading a file that cannot match.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) ||
        std::filesystem::file_size(path, ec) != bytes.size() || ec)
        return false;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream was;
    was << file.rdbuf();
    return file && was.str() == bytes;
}

// Writes `bytes` to `folder`/`name` with `mode` through a temporary file in the same
// folder and a rename, so the file is either the old one or the whole new one. False when
// anything fails; the temporary file is then gone.
bool writeAtomically(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                     mode_t mode) {
    // mkostemp writes the real name over the X's, so the string has to be writable and later
    // serves for the rename and the unlink. The name does not end in ".desktop", so the
    // half-written file does not pass for an entry.
    std::string temporary = (folder / ".vantorel-XXXXXX").string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write may take only part of the bytes; the loop goes on from `done`. An interrupted
        // call is repeated, while a result of zero counts as failure, so the loop cannot spin
        // without progress.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file for its owner alone, and fchmod sets the wanted mode whatever the
    // umask is. fsync comes before the rename so that the final name does not appear ahead of the
    // data after a crash.
    ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is closed even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), (folder / name).c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace

DesktopShortcut::DesktopShortcut(std::filesystem::path desktopFolder, std::filesystem::path iconFolder,
                                 std::vector<unsigned char> iconPng)
    : desktopFolder_(std::move(desktopFolder)), iconFolder_(std::move(iconFolder)), iconPng_(std::move(iconPng)) {}

std::optional<DesktopShortcut> DesktopShortcut::ForCurrentUser(const platform::ResourceStore& resources) {
    const std::filesystem::path home = homeFolder();
    if (home.empty())
        return std::nullopt;
    // Without the resource this stays empty; isPng then refuses it and entries carry no Icon key.
    std::vector<unsigned char> icon;
    if (const std::vector<unsigned char>* bytes = resources.findRcData("APPICON"))
        icon = *bytes;
    return DesktopShortcut(DesktopFolder(home), IconFolder(home), std::move(icon));
}

std::filesystem::path DesktopShortcut::DesktopFolder(const std::filesystem::path& home) {
    const std::filesystem::path config = baseFolder("XDG_CONFIG_HOME", home / ".config");
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (auto folder = DesktopFolderFromUserDirs(text.str(), home))
            return *folder;
    }
    return home / "Desktop";
}

std::filesystem::path DesktopShortcut::IconFolder(const std::filesystem::path& home) {
    return baseFolder("XDG_DATA_HOME", home / ".local" / "share") / "icons" / "hicolor" / "256x256" / "apps";
}

std::filesystem::path DesktopShortcut::ApplicationsFolder(const std::filesystem::path& home) {
    return baseFolder("XDG_DATA_HOME", home / ".local" / "share") / "applications";
}

std::optional<DesktopShortcut> DesktopShortcut::ApplicationsForCurrentUser(const platform::ResourceStore& resources) {
    // Only the entry folder differs from the shortcut's object. homeFolder() is not checked again,
    // because ForCurrentUser returns nothing when it is empty.
    auto made = ForCurrentUser(resources);
    if (made)
        made->desktopFolder_ = ApplicationsFolder(homeFolder());
    return made;
}

DesktopShortcut::ApplicationEntry DesktopShortcut::ApplicationEntryFor(bool skipShortcut,
                                                                       const std::u16string& shortcutName) {
    // With the name "Foo" and the shortcut wanted, id and name are both "Foo" and the entry is
    // listed. With the shortcut skipped, the id is "vantorel", the name stays "Foo" and the entry
    // is hidden. A name that cannot be a file name takes the second way too.
    const std::u16string name = shortcutName.empty() ? u"Vantorel" : shortcutName;
    if (!skipShortcut && IsShortcutName(shortcutName))
        return {shortcutName, name, true};
    return {u"vantorel", name, false};
}

std::optional<std::filesystem::path> DesktopShortcut::DesktopFolderFromUserDirs(std::string_view text,
                                                                                const std::filesystem::path& home) {
    // Overwritten by each later valid line; a malformed line leaves the earlier result alone.
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        // The last line may lack a line feed. Both positions are capped at the size, since
        // remove_prefix beyond the end is undefined.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        const auto skipBlanks = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
        };
        skipBlanks();
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
        if (!line.starts_with(kKey))
            continue;
        line.remove_prefix(kKey.size());
        skipBlanks();
        // Also turns away longer keys that start the same: after "XDG_DESKTOP_DIRS" the next
        // character is "S", not "=".
        if (!line.starts_with('='))
            continue;
        line.remove_prefix(1);
        skipBlanks();
        if (!line.starts_with('"'))
            continue;
        line.remove_prefix(1);
        // The value up to the closing quote; a backslash takes the next character as it is.
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value.push_back(line[i]);
        }
        if (!closed)
            continue;
        constexpr std::string_view kHome = "$HOME";
        // The slash is part of the test so that "$HOMEWORK/x" is not taken for the home folder.
        if (value == kHome || value.starts_with(std::string(kHome) + "/")) {
            // Extra slashes must not turn the rest into an absolute path.
            std::string rest = value.substr(kHome.size());
            // "$HOME//Desktop" leaves "//Desktop", cut here to "Desktop"; joined uncut, it would
            // replace home altogether. "$HOME/" leaves nothing and means home itself.
            rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
            found = rest.empty() ? home : home / rest;
        } else if (value.starts_with('/')) {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

bool DesktopShortcut::IsShortcutName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u'/' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        // A high surrogate must be followed by a low one, and the pair is then skipped as a unit;
        // a low one met on its own is refused below.
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] >= 0xE000)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
    }
    // The limit counts UTF-8 bytes, not characters, and the suffix takes 8 of the 255. 82
    // characters of three bytes make 246 + 8 = 254 and pass; 83 make 257 and fail.
    return platform::utf16ToUtf8(name).size() + kEntrySuffix.size() <= kNameMax;
}

std::string DesktopShortcut::ExecArgument(std::string_view path) {
    // Two layers of escaping, in this order: the Exec quoting here, then the string escaping at
    // the end. "/a$b" becomes "/a\$b" in quotes, and EscapeValue doubles the backslash to
    // "/a\\$b". A backslash in the path ends up as four. "%" is doubled because Exec uses it to
    // start field codes.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        else if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The quotes are already in place, so spaces at the ends of the path are inside them and stay
    // plain spaces.
    return EscapeValue(quoted);
}

std::string DesktopShortcut::EscapeValue(std::string_view value) {
    // Readers drop blanks around the value: spaces at either end are written as "\s".
    const std::size_t first = std::min(value.find_first_not_of(' '), value.size());
    const std::size_t last = value.find_last_not_of(' ');
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // For " a b " first is 1 and last is 3, so the result is "\sa b\s" with the inner space
        // kept. In a text of spaces alone, first equals the size and every space is escaped.
        if (c == ' ' && (i < first || last == std::string_view::npos || i > last)) {
            out += "\\s";
            continue;
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string DesktopShortcut::EntryText(std::string_view target, std::string_view name, std::string_view workingFolder,
                                       std::string_view description, std::string_view icon, std::string_view wmClass,
                                       bool listed) {
    // Values go in through EscapeValue or ExecArgument, which turn line feeds into "\n"; a raw one
    // would end the line and start a new key.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n";
    text += "Name=" + EscapeValue(name) + "\n";
    text += "Comment=" + EscapeValue(description) + "\n";
    text += "Exec=" + ExecArgument(target) + "\n";
    text += "Path=" + EscapeValue(workingFolder) + "\n";
    if (!icon.empty())
        text += "Icon=" + EscapeValue(icon) + "\n";
    text += "Terminal=false\n";
    // The window class also decides on Categories: the desktop shortcut passes no class and gets
    // neither key.
    if (!wmClass.empty()) {
        text += "Categories=Game;\n";
        text += "StartupWMClass=" + EscapeValue(wmClass) + "\n";
    }
    if (!listed)
        text += "NoDisplay=true\n";
    return text;
}

std::filesystem::path DesktopShortcut::InstallIcon(std::string_view target) const {
    if (!isPng(iconPng_))
        return {};
    std::error_code ec;
    // The error is not looked at: if the folder is still missing, the write below fails and the
    // result is empty.
    std::filesystem::create_directories(iconFolder_, ec);
    // Nine characters, sixteen hex digits, ".png" and the terminator make 30 bytes. The hash of
    // the target keeps installations in different folders from sharing one icon file.
    char name[40];
    std::snprintf(name, sizeof name, "vantorel-%016llx.png", static_cast<unsigned long long>(fingerprint(target)));
    const std::string_view bytes(reinterpret_cast<const char*>(iconPng_.data()), iconPng_.size());
    // An icon that already matches is not rewritten; otherwise a failed write yields an empty
    // path.
    if (!holds(iconFolder_ / name, bytes) && !writeAtomically(iconFolder_, name, bytes, 0644))
        return {};
    return iconFolder_ / name;
}

std::optional<DesktopShortcut::EntryTexts> DesktopShortcut::entryTexts(const std::u16string& target,
                                                                       const std::u16string& folder,
                                                                       const std::u16string& description) {
    EntryTexts t{platform::utf16ToUtf8(target), platform::utf16ToUtf8(folder), platform::utf16ToUtf8(description)};
    // Only the target must not be empty; the folder and the description may be.
    if (t.target.empty() || !representable(t.target) || !representable(t.folder) || !representable(t.description))
        return std::nullopt;
    return t;
}

void DesktopShortcut::CreateDesktopIcon(std::u16string target, std::u16string name, std::u16string workingFolder,
                                        std::u16string description) const {
    if (!IsShortcutName(name))
        return;
    const auto t = entryTexts(target, workingFolder, description);
    if (!t)
        return;
    std::error_code ec;
    // Tested before InstallIcon, so that no icon is left behind when there is no desktop folder to
    // hold the shortcut.
    if (!std::filesystem::is_directory(desktopFolder_, ec))
        return;
    const std::filesystem::path icon = InstallIcon(t->target);
    // Needs no representable() check, because IsShortcutName has already refused control
    // characters.
    const std::string name8 = platform::utf16ToUtf8(name);
    const std::string text = EntryText(t->target, name8, t->folder, t->description, icon.string());
    writeAtomically(desktopFolder_, name8 + std::string(kEntrySuffix), text, 0755);
}

void DesktopShortcut::CreateApplicationEntry(std::u16string target, std::u16string id, std::u16string name,
                                             std::u16string workingFolder, std::u16string description,
                                             std::u16string wmClass, bool listed) const {
    // The file name comes from `id` alone, so `name` may hold a slash or be longer than a file
    // name allows.
    if (!IsShortcutName(id) || name.empty() || wmClass.empty())
        return;
    const auto t = entryTexts(target, workingFolder, description);
    const std::string name8 = platform::utf16ToUtf8(name);
    const std::string class8 = platform::utf16ToUtf8(wmClass);
    if (!t || !representable(name8) || !representable(class8))
        return;
    std::error_code ec;
    // The error is dropped on purpose of the next test: is_directory decides whether there is a
    // folder to write to.
    std::filesystem::create_directories(desktopFolder_, ec);
    if (!std::filesystem::is_directory(desktopFolder_, ec))
        return;
    const std::filesystem::path icon = InstallIcon(t->target);
    const std::string text = EntryText(t->target, name8, t->folder, t->description, icon.string(), class8, listed);
    const std::string file = platform::utf16ToUtf8(id) + std::string(kEntrySuffix);
    // The comparison covers the bytes only, so an entry with the same text but another mode is
    // left as it is.
    if (!holds(desktopFolder_ / file, text))
        writeAtomically(desktopFolder_, file, text, 0644);
}

} // namespace vantorel::ui
