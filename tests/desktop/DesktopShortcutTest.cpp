/*
 * Tests the writing of .desktop entries: shortcuts on the desktop, application entries for docks,
 * and the choice of the folders they go to. The tests that write entries work in a temporary home,
 * call CreateDesktopIcon or CreateApplicationEntry and read the result back from disk, with
 * readEntry for the keys and execProgram for the command line. The create calls are judged by the
 * files alone, so a refused name or target shows as a missing file. Tests of the user's own
 * folders set HOME and the XDG variables through ScopedEnv, which puts the old values back.
 */
#include "ui/DesktopShortcut.h"

#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

using namespace vantorel;
using ui::DesktopShortcut;
namespace fs = std::filesystem;

namespace {

// The length is spelled out so that exactly the eight signature bytes are taken. What follows is
// no image data, so the icon tests hold only while an icon is judged by its signature and not
// decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a made-up icon";

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The keys of an entry, read back the way a desktop reads them: after the group line,
// "Key=value" with the value's string escapes undone.
std::map<std::string, std::string> readEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        std::string value;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            // A backslash takes the next character with it, so four of them in the file become two
            // here. One at the very end of the line has no partner and is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                value.push_back(next == 'n'   ? '\n'
                                : next == 't' ? '\t'
                                : next == 'r' ? '\r'
                                : next == 's' ? ' '
                                              : next);
            } else {
                value.push_back(line[i]);
            }
        }
        keys[line.substr(0, eq)] = value;
    }
    return keys;
}

// The program an unescaped Exec value starts: one double-quoted argument in which a
// backslash takes the next character as it is, with "%%" standing for "%".
std::string execProgram(const std::string& exec) {
    // EXPECT does not stop the function, so the loop below must cope with a value that is too
    // short: its condition i + 1 < size is false at once for fewer than three characters.
    EXPECT_TRUE(exec.size() >= 2 && exec.front() == '"' && exec.back() == '"') << exec;
    std::string out;
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        // Only the backslash is skipped, and the character after it is added below even if it is a
        // quote or another backslash: \$HOME gives $HOME.
        if (exec[i] == '\\') {
            ++i;
        } else if (exec[i] == '%') {
            EXPECT_EQ(exec[++i], '%') << "a lone % in " << exec;
        }
        out.push_back(exec[i]);
    }
    return out;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may reuse the memory getenv points into. An
        // old_ without a value means the variable was not set, which is different from set to an
        // empty string.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DesktopShortcutTest : public testing::Test {
protected:
    // Only the desktop folder is made. The icon folder is left to the code under test, and one
    // test checks that it stays absent when there is no icon to install.
    DesktopShortcutTest() { fs::create_directories(desktop); }

    void create(const std::string& target, const std::u16string& name, const std::string& folder = "/opt/game/") {
        shortcut.CreateDesktopIcon(platform::utf8ToUtf16(target), name, platform::utf8ToUtf16(folder),
                                   u"Play Vantorel");
    }
    // Directory order is unspecified, so the result is only compared with lists of one name or
    // none.
    std::vector<std::string> desktopFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(desktop))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Members are initialised in this order: the folders are built from home, and the shortcut
    // from the folders and the icon bytes. Moving one up would use another before it exists.
    test::TempDir home{"vantorel-desktop"};
    fs::path desktop = home / "Desktop";
    fs::path icons = home / "icons";
    DesktopShortcut shortcut{desktop, icons, bytes(kPng)};
};

} // namespace

TEST_F(DesktopShortcutTest, EntryStartsTheLauncherInItsFolder) {
    create("/opt/game/vantorel", u"Vantorel");
    const fs::path file = desktop / "Vantorel.desktop";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                   fs::perms::group_exec | fs::perms::others_read |
                                                                   fs::perms::others_exec);
    // Not const, because operator[] adds a missing key as an empty string; an absent key then
    // fails as a mismatch instead of throwing.
    auto keys = readEntry(file);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Vantorel");
    EXPECT_EQ(keys["Comment"], "Play Vantorel");
    EXPECT_EQ(keys["Exec"], "\"/opt/game/vantorel\"");
    EXPECT_EQ(keys["Path"], "/opt/game/");
    // The icon is installed where the entry says, with the resource's bytes.
    ASSERT_FALSE(keys["Icon"].empty());
    const fs::path icon = keys["Icon"];
    EXPECT_EQ(icon.parent_path(), icons);
    EXPECT_EQ(icon.extension(), ".png");
    EXPECT_EQ(test::readFile(icon), kPng);
    EXPECT_EQ(desktopFiles(), std::vector<std::string>{"Vantorel.desktop"}) << "no temporary file is left";
}

TEST_F(DesktopShortcutTest, LauncherPathsAreQuotedForTheExecKey) {
    struct Case {
        const char* path;
        const char* inFile; // the Exec value as the file holds it
    };
    // Two layers of escaping meet here. Quoting for Exec puts a backslash before a double quote, a
    // backquote, $ and a backslash, and doubles %; the entry's string escapes then double each
    // backslash. So $ becomes \$ and then \\$, and a single backslash becomes two and then four,
    // while a line feed is touched only by the second layer and turns into \n.
    const std::vector<Case> cases = {
        {"/opt/Vantorel/vantorel", R"("/opt/Vantorel/vantorel")"},
        {"/home/ana/Game Launcher (1)/vantorel", R"("/home/ana/Game Launcher (1)/vantorel")"},
        {R"(/x/"quoted"/l)", R"("/x/\\"quoted\\"/l")"},
        {"/x/it's;&|<>~*?#/l", R"("/x/it's;&|<>~*?#/l")"},
        {"/x/$HOME/`id`/l", R"("/x/\\$HOME/\\`id\\`/l")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/100%/l%u", R"("/x/100%%/l%%u")"},
        {"/home/joão/Jogos ção/日本/vantorel", "\"/home/joão/Jogos ção/日本/vantorel\""},
        {"/x/line\nfeed", R"("/x/line\nfeed")"},
        {" /x/ends in a space ", R"(" /x/ends in a space ")"},
    };
    for (const Case& c : cases) {
        create(c.path, u"Vantorel");
        std::ifstream in(desktop / "Vantorel.desktop");
        std::string line;
        std::string exec;
        // Reads the raw line, since readEntry would undo the escapes that are being checked. The
        // five characters of Exec= are cut off.
        while (std::getline(in, line))
            if (line.starts_with("Exec="))
                exec = line.substr(5);
        EXPECT_EQ(exec, c.inFile) << c.path;
        // Undoes both layers in turn, which must lead back to the path that went in.
        EXPECT_EQ(execProgram(readEntry(desktop / "Vantorel.desktop")["Exec"]), c.path) << "read back";
    }
}

TEST_F(DesktopShortcutTest, ADesktopStartsTheLauncherThroughTheEntry) {
    // GLib's launcher: it reads the entry as every GLib-based desktop does, and runs it.
    if (system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    // Folder names a shell would take apart. ("%" is left out: GLib looks for the program
    // before it undoes "%%", so no entry could start such a path on a GLib desktop.)
    for (const std::string folderName : {"Game Launcher", R"(a "b" `c` $d \e 'f' ;&|)", "Jogos ção 日本"}) {
        const fs::path folder = home / folderName;
        const fs::path marker = home / "ran.txt";
        // A marker left by the round before would end the wait early and be read as this round's
        // result.
        fs::remove(marker);
        // The script reports its own path and its working folder, which come from the entry's Exec
        // and Path.
        test::writeFile(folder / "run me",
                        "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$PWD\" > '" + marker.string() + "'\n");
        fs::permissions(folder / "run me", fs::perms::owner_all);
        create((folder / "run me").string(), u"Run me", folder.string() + "/");
        // The single quotes are for this shell and cover the space in the entry's name. The
        // difficult folder name stays out of the command: it occurs only inside the entry.
        const std::string command =
            "gio launch '" + (desktop / "Run me.desktop").string() + "' </dev/null >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0) << folderName;
        // The program may still be starting when gio returns, so this waits up to 100 times 50 ms,
        // five seconds in all.
        for (int i = 0; i < 100 && !fs::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The shell creates the marker when it opens the redirection, before printf writes to it;
        // the extra pause lets the text arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(test::readFile(marker), (folder / "run me").string() + "\n" + folder.string() + "\n") << folderName;
    }
}

TEST_F(DesktopShortcutTest, ShortcutNames) {
    struct Case {
        const char* name;
        std::u16string shortcut;
        bool made;
    };
    // The longest name follows from a limit of 255 bytes for the file name, of which .desktop
    // takes 8: 247 letters fit and 248 do not. Bytes count, not characters: 124 times ç is 248
    // bytes in UTF-8, so it is too long as well.
    const std::vector<Case> cases = {
        {"plain", u"Vantorel", true},
        {"spaces", u"Play Vantorel", true},
        {"quotes and percent", u"\"Vantorel\" 100%", true},
        {"UTF-8", u"Jogar ção 日本", true},
        {"a pair of surrogates", u"Game \xD83C\xDFAE", true},
        {"a leading dot", u".vantorel", true},
        {"spaces at both ends", u"  Vantorel ", true},
        {"only a space", u" ", true},
        {"255 bytes with .desktop", std::u16string(247, u'a'), true},
        {"empty", u"", false},
        {"dot", u".", false},
        {"dot dot", u"..", false},
        {"a slash", u"a/b", false},
        {"a slash at the end", u"folder/", false},
        {"NUL", std::u16string(u"a\0b", 3), false},
        {"line feed", u"a\nb", false},
        {"tab", u"a\tb", false},
        {"DEL", u"a\x7F", false},
        {"C1 control", u"a\x85", false},
        {"an unpaired surrogate", u"a\xD800", false},
        {"a lone low surrogate", u"a\xDC00z", false},
        {"256 bytes with .desktop", std::u16string(248, u'a'), false},
        {"too long in UTF-8", std::u16string(124, u'ç'), false},
    };
    for (const Case& c : cases) {
        // An empty folder for each case, so that a file from an accepted name cannot be counted
        // for the next one.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        create("/opt/game/vantorel", c.shortcut);
        EXPECT_EQ(DesktopShortcut::IsShortcutName(c.shortcut), c.made) << c.name;
        const std::vector<std::string> files = desktopFiles();
        if (c.made) {
            const std::string file = platform::utf16ToUtf8(c.shortcut) + ".desktop";
            ASSERT_EQ(files, std::vector<std::string>{file}) << c.name;
            EXPECT_EQ(readEntry(desktop / file)["Name"], platform::utf16ToUtf8(c.shortcut)) << c.name;
        } else {
            EXPECT_TRUE(files.empty()) << c.name;
        }
    }
}

TEST_F(DesktopShortcutTest, RewrittenAtEveryStart) {
    create("/opt/game/vantorel", u"Vantorel");
    const fs::path file = desktop / "Vantorel.desktop";
    const std::string written = test::readFile(file);

    test::writeFile(file, "[Desktop Entry]\nType=Application\nName=Changed by the player\nExec=/bin/false\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    create("/opt/game/vantorel", u"Vantorel");
    EXPECT_EQ(test::readFile(file), written) << "a changed entry is overwritten";
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);

    fs::remove(file);
    create("/opt/game/vantorel", u"Vantorel");
    EXPECT_EQ(test::readFile(file), written) << "a deleted entry comes back";

    // An entry that is a link is replaced, and what it pointed to is left alone.
    const fs::path elsewhere = home / "elsewhere.txt";
    test::writeFile(elsewhere, "not a desktop entry");
    fs::remove(file);
    // Writing through the link would change elsewhere.txt and leave the link in place; the checks
    // below rule out both.
    fs::create_symlink(elsewhere, file);
    create("/opt/game/vantorel", u"Vantorel");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(test::readFile(file), written);
    EXPECT_EQ(test::readFile(elsewhere), "not a desktop entry");
}

TEST_F(DesktopShortcutTest, NothingIsMadeWhereNothingCanBe) {
    // No desktop folder: none is created.
    fs::remove_all(desktop);
    create("/opt/game/vantorel", u"Vantorel");
    EXPECT_FALSE(fs::exists(desktop));

    // A folder of the entry's name stays as it was.
    fs::create_directories(desktop / "Vantorel.desktop");
    // The file inside shows that the folder was not cleared away to make room for the entry.
    test::writeFile(desktop / "Vantorel.desktop" / "keep.txt", "kept");
    create("/opt/game/vantorel", u"Vantorel");
    EXPECT_EQ(test::readFile(desktop / "Vantorel.desktop" / "keep.txt"), "kept");
    EXPECT_EQ(desktopFiles(), std::vector<std::string>{"Vantorel.desktop"});

    // A target with a control character no entry can hold.
    fs::remove_all(desktop / "Vantorel.desktop");
    // Unlike the line feed in the quoting test, \x01 has no escape in the entry format, so the
    // whole entry is given up.
    create("/opt/game/van\x01torel", u"Vantorel");
    EXPECT_TRUE(desktopFiles().empty());
}

TEST_F(DesktopShortcutTest, IconOnlyWhenThereIsAPng) {
    // No bytes at all, and bytes that do not start with the PNG signature. This loop has to run
    // before the create calls below, which make the icon folder it expects to be missing.
    for (const std::string& icon : {std::string(), std::string("GIF89a not a png")}) {
        const DesktopShortcut noIcon(desktop, icons, bytes(icon));
        noIcon.CreateDesktopIcon(u"/opt/game/vantorel", u"Vantorel", u"/opt/game/", u"Play Vantorel");
        const auto keys = readEntry(desktop / "Vantorel.desktop");
        EXPECT_EQ(keys.count("Icon"), 0u);
        EXPECT_EQ(keys.at("Exec"), "\"/opt/game/vantorel\"");
        EXPECT_FALSE(fs::exists(icons));
    }
    // Two launchers get icons of their own.
    create("/opt/one/vantorel", u"One");
    create("/opt/two/vantorel", u"Two");
    // Both programs are called vantorel and differ only in their folder, so an icon named after
    // the program alone would be shared.
    EXPECT_NE(readEntry(desktop / "One.desktop")["Icon"], readEntry(desktop / "Two.desktop")["Icon"]);
}

TEST(DesktopFolderTest, UserDirsFile) {
    const fs::path home = "/home/ana";
    struct Case {
        const char* name;
        const char* text;
        std::optional<fs::path> folder;
    };
    // $HOME counts only as a whole name, which is why $HOMEX is turned down. The slashes after it
    // have to go before joining: home / "/etc" would give /etc, because an absolute right side
    // replaces the left one. A line that cannot be used is passed over and does not clear the
    // folder found earlier.
    const std::vector<Case> cases = {
        {"the usual file",
         "# This file is written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         home / "Schreibtisch"},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk top\"\n", fs::path("/srv/desk top")},
        {"escapes", R"(XDG_DESKTOP_DIR="$HOME/My \"Desk\" \\ \$x")", home / R"(My "Desk" \ $x)"},
        {"blanks around", "  XDG_DESKTOP_DIR = \"$HOME/Área de Trabalho\"", home / "Área de Trabalho"},
        {"the home folder itself", "XDG_DESKTOP_DIR=\"$HOME/\"", home},
        {"extra slashes stay under home", "XDG_DESKTOP_DIR=\"$HOME//etc\"", home / "etc"},
        {"the last line wins", "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", home / "b"},
        {"a bad line does not undo a good one", "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"rel\"\n", home / "a"},
        {"relative", "XDG_DESKTOP_DIR=\"Desktop\"", std::nullopt},
        {"another variable", "XDG_DESKTOP_DIR=\"$HOMEX/a\"", std::nullopt},
        {"no quotes", "XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
        {"unterminated", "XDG_DESKTOP_DIR=\"$HOME/Desk", std::nullopt},
        {"commented out", "#XDG_DESKTOP_DIR=\"$HOME/a\"", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopShortcut::DesktopFolderFromUserDirs(c.text, home), c.folder) << c.name;
}

TEST(DesktopFolderTest, FromTheEnvironment) {
    test::TempDir home{"vantorel-home"};
    {
        const ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").string());
        // Asked before the file is written, to see the fallback to Desktop under home.
        EXPECT_EQ(DesktopShortcut::DesktopFolder(home.path()), home / "Desktop") << "no user-dirs.dirs";
        test::writeFile(home / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
        EXPECT_EQ(DesktopShortcut::DesktopFolder(home.path()), home / "Escritorio");
    }
    {
        // A relative XDG_CONFIG_HOME is ignored: ~/.config is read.
        const ScopedEnv config("XDG_CONFIG_HOME", "cfg");
        // The file under cfg still names Escritorio and this one names Bureau, so the answer tells
        // which of the two was read.
        test::writeFile(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
        EXPECT_EQ(DesktopShortcut::DesktopFolder(home.path()), home / "Bureau");
    }
    {
        const ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
        EXPECT_EQ(DesktopShortcut::IconFolder(home.path()), home / "data/icons/hicolor/256x256/apps");
    }
    // An empty value counts as unset and leads to .local/share under home.
    const ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(DesktopShortcut::IconFolder(home.path()), home / ".local/share/icons/hicolor/256x256/apps");
}

TEST(DesktopFolderTest, ForTheCurrentUserWithTheAppIconResource) {
    test::TempDir home{"vantorel-home"};
    const ScopedEnv homeVar("HOME", home.path().string());
    // Emptied so that the settings of whoever runs the tests cannot lead outside the temporary
    // home.
    const ScopedEnv config("XDG_CONFIG_HOME", "");
    const ScopedEnv data("XDG_DATA_HOME", "");
    fs::create_directories(home / "Desktop");
    platform::ResourceStore resources;
    resources.add(platform::ResourceKey::byName(platform::RT_RCDATA, "APPICON"), bytes(kPng));
    const auto shortcut = DesktopShortcut::ForCurrentUser(resources);
    ASSERT_TRUE(shortcut.has_value());
    shortcut->CreateDesktopIcon(u"/opt/game/vantorel", u"Vantorel", u"/opt/game/", u"Play Vantorel");
    const auto keys = readEntry(home / "Desktop" / "Vantorel.desktop");
    ASSERT_EQ(keys.count("Icon"), 1u);
    EXPECT_EQ(fs::path(keys.at("Icon")).parent_path(), home / ".local/share/icons/hicolor/256x256/apps");
    EXPECT_EQ(test::readFile(keys.at("Icon")), kPng);
}

// The application entry docks match the window with: made in $XDG_DATA_HOME/applications
// (created when missing), named by its id, carrying the window's class; nothing for an id
// that cannot be a file name or without a class.
TEST(ApplicationEntryTest, NamesTheWindowsClassUnderTheDataHome) {
    test::TempDir home{"vantorel-home"};
    const ScopedEnv homeVar("HOME", home.path().string());
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    EXPECT_EQ(DesktopShortcut::ApplicationsFolder(home.path()), home / "data/applications");
    platform::ResourceStore resources;
    resources.add(platform::ResourceKey::byName(platform::RT_RCDATA, "APPICON"), bytes(kPng));
    const auto entries = DesktopShortcut::ApplicationsForCurrentUser(resources);
    ASSERT_TRUE(entries.has_value());
    // The arguments are the target, the entry's id, the shown name, the folder, the comment, the
    // window class and whether menus list it. The id becomes the file name, and true at the end
    // keeps NoDisplay out.
    entries->CreateApplicationEntry(u"/opt/game/vantorel", u"vantorel", u"Vantorel Online", u"/opt/game/",
                                    u"Play Vantorel", u"vantorel", true);
    const auto keys = readEntry(home / "data/applications/vantorel.desktop");
    EXPECT_EQ(keys.at("StartupWMClass"), "vantorel");
    EXPECT_EQ(keys.at("Name"), "Vantorel Online");
    EXPECT_EQ(keys.at("Exec"), "\"/opt/game/vantorel\"");
    EXPECT_EQ(keys.at("Categories"), "Game;");
    EXPECT_EQ(keys.count("NoDisplay"), 0u);
    EXPECT_EQ(test::readFile(keys.at("Icon")), kPng);
    EXPECT_FALSE(fs::exists(home / "Desktop")) << "an application entry is no desktop shortcut";

    // Three ids that cannot be file names, then a usable id with an empty class. None may write
    // anything, and the folder listing below would show it if one did.
    for (const std::u16string id : {u"", u"a/b", u".."})
        entries->CreateApplicationEntry(u"/opt/game/vantorel", id, u"X", u"/opt/game/", u"Play Vantorel", u"c", true);
    entries->CreateApplicationEntry(u"/opt/game/vantorel", u"noclass", u"X", u"/opt/game/", u"Play Vantorel", u"",
                                    true);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home / "data/applications"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"vantorel.desktop"});
}

namespace {

// The entry made for a launcher's settings record: named and listed as its desktop shortcut
// when one is made; otherwise "vantorel", kept out of menus.
TEST(ApplicationEntryTest, ListedInMenusOnlyBesideADesktopShortcut) {
    struct Case {
        bool skipShortcut;
        std::u16string shortcutName;
        std::u16string id, name;
        bool listed;
    };
    // The shortcut name serves as id only when a shortcut is really made. With a/b the id falls
    // back to vantorel and the entry is unlisted, yet the shown name stays a/b; an empty name
    // falls back to Vantorel.
    const Case cases[] = {
        {false, u"Vantorel Online", u"Vantorel Online", u"Vantorel Online", true},
        {true, u"Vantorel Online", u"vantorel", u"Vantorel Online", false},
        {false, u"", u"vantorel", u"Vantorel", false},
        {true, u"", u"vantorel", u"Vantorel", false},
        {false, u"a/b", u"vantorel", u"a/b", false}, // a name no shortcut can have
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::utf16ToUtf8(c.shortcutName) + (c.skipShortcut ? ", no shortcut" : ", shortcut"));
        const auto entry = DesktopShortcut::ApplicationEntryFor(c.skipShortcut, c.shortcutName);
        EXPECT_EQ(entry.id, c.id);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.listed, c.listed);
    }
}

// An entry kept out of menus is still there for docks, with the window's class; the entry
// and its icon are written only when what they hold changes.
TEST(ApplicationEntryTest, HiddenFromMenusAndRewrittenOnlyWhenItChanges) {
    test::TempDir home{"vantorel-home"};
    const fs::path applications = home / "applications";
    const fs::path icons = home / "icons";
    // The applications folder does not exist yet: writing the entry has to create it, unlike the
    // desktop folder, which is left missing.
    const DesktopShortcut entries(applications, icons, bytes(kPng));
    const auto make = [&](bool listed) {
        entries.CreateApplicationEntry(u"/opt/game/vantorel", u"vantorel", u"Vantorel", u"/opt/game/", u"Play Vantorel",
                                       u"vantorel", listed);
    };
    const fs::path file = applications / "vantorel.desktop";
    make(false);
    auto keys = readEntry(file);
    EXPECT_EQ(keys["NoDisplay"], "true");
    EXPECT_EQ(keys.at("StartupWMClass"), "vantorel");
    EXPECT_EQ(keys.at("Exec"), "\"/opt/game/vantorel\"");
    const fs::path icon = keys.at("Icon");
    EXPECT_EQ(test::readFile(icon), kPng);

    // Marked as written long ago: a rewrite would renew the time (and the file).
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    const auto ageBoth = [&] {
        fs::last_write_time(file, longAgo);
        fs::last_write_time(icon, longAgo);
    };
    // The inode tells a replaced file from an untouched one: a new file renamed into place gets
    // another number even if its time were set back.
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_ino;
    };
    ageBoth();
    const auto entryInode = inode(file), iconInode = inode(icon);
    make(false);
    EXPECT_EQ(fs::last_write_time(file), longAgo) << "an unchanged entry was written again";
    EXPECT_EQ(fs::last_write_time(icon), longAgo) << "an unchanged icon was written again";
    EXPECT_EQ(inode(file), entryInode);
    EXPECT_EQ(inode(icon), iconInode);

    // The record now asks for the shortcut: the entry changes, the icon does not.
    make(true);
    keys = readEntry(file);
    EXPECT_EQ(keys.count("NoDisplay"), 0u);
    EXPECT_EQ(keys.at("StartupWMClass"), "vantorel");
    EXPECT_NE(fs::last_write_time(file), longAgo);
    EXPECT_EQ(fs::last_write_time(icon), longAgo);

    // A changed or damaged icon is put back.
    test::writeFile(icon, "not the icon");
    make(true);
    EXPECT_EQ(test::readFile(icon), kPng);

    // A link to a file that holds the same entry is replaced by the entry itself, and what
    // it pointed to is left alone.
    const fs::path elsewhere = home / "elsewhere.desktop";
    // The link leads to the very bytes the entry should hold, so comparing contents through it
    // would find nothing to do; the link itself has to be noticed.
    fs::copy_file(file, elsewhere);
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    make(true);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(test::readFile(file), test::readFile(elsewhere));
}

} // namespace
