#pragma once
// The launcher's shortcut on the user's desktop: a freedesktop desktop entry
// "<name>.desktop" in the desktop folder that starts the launcher in its own folder, with
// the launcher's icon installed where desktops look for icons. The entry is written anew
// at every start, so a changed or deleted one comes back.
#include "platform/ResourceStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ui {

class DesktopShortcut {
public:
    // `desktopFolder` receives the entries (it is never created: without it no shortcut is
    // made); `iconFolder` receives the icon file, and is created when missing. `iconPng` is
    // the icon as a PNG file; when it is empty or not a PNG, the entry names no icon.
    DesktopShortcut(std::filesystem::path desktopFolder, std::filesystem::path iconFolder,
                    std::vector<unsigned char> iconPng);

    // The current user's folders (see DesktopFolder and IconFolder) and the icon from the
    // "APPICON" resource of `resources`, when there is one. Nothing when the user has no
    // home folder.
    static std::optional<DesktopShortcut> ForCurrentUser(const platform::ResourceStore& resources);

    // Writes the entry "<name>.desktop" for the program `target`, started in
    // `workingFolder`, replacing whatever had that name. An empty name makes none, and so
    // does a name that a file name cannot hold, a target a desktop entry cannot carry, or a
    // failure to write: without a message. The entry is written under a temporary name and
    // renamed into place, executable (0755).
    void CreateDesktopIcon(std::u16string target, std::u16string name, std::u16string workingFolder,
                           std::u16string description) const;

    // Writes the application entry "<id>.desktop" that docks and task bars match the
    // launcher's window with: the entry of CreateDesktopIcon named `name`, plus the window's
    // class in StartupWMClass; one not `listed` carries NoDisplay, so menus leave it out. The
    // folder (ApplicationsFolder) is created when missing. The same rules as
    // CreateDesktopIcon hold for `id`, and `name` and `wmClass` must not be empty. An entry
    // (or icon) that already holds what would be written is left alone, so a dock or menu
    // watching the folder is not woken at every start.
    void CreateApplicationEntry(std::u16string target, std::u16string id, std::u16string name,
                                std::u16string workingFolder, std::u16string description, std::u16string wmClass,
                                bool listed) const;
    // For the current user: entries go to ApplicationsFolder, the icon as for the shortcut.
    static std::optional<DesktopShortcut> ApplicationsForCurrentUser(const platform::ResourceStore& resources);

    // The application entry of a launcher whose settings record holds `skipShortcut` and
    // `shortcutName`. When the desktop shortcut is made, the entry has its name and is listed
    // in menus beside it; otherwise it is "vantorel" and menus do not list it.
    struct ApplicationEntry {
        std::u16string id; // also the window's class
        std::u16string name;
        bool listed = false;
    };
    static ApplicationEntry ApplicationEntryFor(bool skipShortcut, const std::u16string& shortcutName);
    // The user's desktop folder: XDG_DESKTOP_DIR from "user-dirs.dirs" in $XDG_CONFIG_HOME
    // (~/.config when that is unset or relative), with $HOME expanded, else ~/Desktop.
    static std::filesystem::path DesktopFolder(const std::filesystem::path& home);
    // Where an icon of 256 x 256 pixels goes: icons/hicolor/256x256/apps under $XDG_DATA_HOME
    // (~/.local/share when that is unset or relative).
    static std::filesystem::path IconFolder(const std::filesystem::path& home);
    // Where application entries go: applications under $XDG_DATA_HOME (~/.local/share when
    // that is unset or relative).
    static std::filesystem::path ApplicationsFolder(const std::filesystem::path& home);

    // XDG_DESKTOP_DIR as the text of a "user-dirs.dirs" file gives it (the last valid line
    // wins); nothing when it gives none, or a value that is neither "$HOME/..." nor absolute.
    static std::optional<std::filesystem::path> DesktopFolderFromUserDirs(std::string_view text,
                                                                          const std::filesystem::path& home);

    // Whether `name` + ".desktop" can be a file name: not empty, not "." or "..", no "/",
    // no control character, valid UTF-16, and at most 255 bytes in all.
    static bool IsShortcutName(std::u16string_view name);

    // `path` as one argument of an Exec key, escaped for the file: in double quotes with
    // '"', '`', '$' and '\' escaped, '%' doubled, then escaped as any string value.
    static std::string ExecArgument(std::string_view path);
    // A string value as a desktop entry holds it: '\' doubled; line feed, tab and carriage
    // return as "\n", "\t" and "\r"; spaces at either end as "\s".
    static std::string EscapeValue(std::string_view value);

    // The entry's text. `icon` empty: no Icon key; `wmClass` empty: no StartupWMClass key;
    // not `listed`: NoDisplay=true.
    static std::string EntryText(std::string_view target, std::string_view name, std::string_view workingFolder,
                                 std::string_view description, std::string_view icon, std::string_view wmClass = {},
                                 bool listed = true);

private:
    // Whether the texts can stand in an entry; their UTF-8 forms.
    struct EntryTexts {
        std::string target, folder, description;
    };
    static std::optional<EntryTexts> entryTexts(const std::u16string& target, const std::u16string& folder,
                                                const std::u16string& description);

    // The icon written to the icon folder under a name of its own for `target`; empty
    // when there is no icon or it could not be written.
    std::filesystem::path InstallIcon(std::string_view target) const;

    std::filesystem::path desktopFolder_;
    std::filesystem::path iconFolder_;
    std::vector<unsigned char> iconPng_;
};

} // namespace vantorel::ui
