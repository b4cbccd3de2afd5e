/*
 * Checks the scripts that replace a launcher's executable and start it again, one for cmd and one
 * for /bin/sh. Both are built from an UpdateScriptInput, and their full text is pinned because the
 * order matters: deal with the old process, delete, rename, restart, then delete the script
 * itself. A table settles which names each form accepts. The last test runs the POSIX script
 * against a real child process; the Windows text is only compared.
 */
#include "engine/install/UpdateScript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantorel::engine;

TEST(UpdateScript, WindowsTextLineByLine) {
    UpdateScriptInput in;
    in.selfPath = "Launcher.exe";
    in.runningName = "Launcher.exe";
    in.processId = 4242;
    in.newFileExists = true;
    EXPECT_EQ(windowsUpdateScript(in), "@echo off\r\n"
                                       "chcp 65001\r\n"
                                       "taskkill /PID 4242\r\n"
                                       "ping 127.0.0.1 -n 3 > nul\r\n"
                                       "del \"Launcher.exe\"\r\n"
                                       "ren \"Launcher.exe.new\" \"Launcher.exe\"\r\n"
                                       "start \"\" \"Launcher.exe\"\r\n"
                                       "del update.bat\r\n");
    // The process id is still 4242 from above. With no new file there is nothing to rename, so the
    // ren line is gone while the del line stays. The two names now differ: del takes runningName,
    // start takes selfPath.
    in.selfPath = "bin\\Launcher.exe";
    in.runningName = "My Launcher.exe";
    in.newFileExists = false;
    EXPECT_EQ(windowsUpdateScript(in), "@echo off\r\n"
                                       "chcp 65001\r\n"
                                       "taskkill /PID 4242\r\n"
                                       "ping 127.0.0.1 -n 3 > nul\r\n"
                                       "del \"My Launcher.exe\"\r\n"
                                       "start \"\" \"bin\\Launcher.exe\"\r\n"
                                       "del update.bat\r\n");
}

TEST(UpdateScript, PosixTextQuotesEverything) {
    UpdateScriptInput in;
    in.selfPath = "bin\\vantorel-update";
    in.runningName = "vantorel-update";
    in.processId = 77;
    in.newFileExists = true;
    // A single quote cannot stand inside single quotes, so the last argument is written in pieces:
    // close the quotes, add an escaped quote, open them again.
    in.restartArguments = {"--base-url", "http://127.0.0.1:1/", "it's"};
    // The -ef test compares the files themselves, so a process that merely has the id 77 is not
    // taken for the launcher. The leading ./ keeps a bare name from being looked up in PATH.
    EXPECT_EQ(posixUpdateScript(in),
              "#!/bin/sh\n"
              "launcher_running() { [ /proc/77/exe -ef './vantorel-update' ]; }\n"
              "i=0\n"
              "while launcher_running && [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done\n"
              "if launcher_running; then kill 77 2>/dev/null; fi\n"
              "i=0\n"
              "while launcher_running && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
              "rm -f -- 'vantorel-update'\n"
              "mv -f -- 'bin/vantorel-update.new' 'bin/vantorel-update'\n"
              "chmod +x -- 'bin/vantorel-update'\n"
              "'./bin/vantorel-update' '--base-url' 'http://127.0.0.1:1/' 'it'\\''s' </dev/null >/dev/null 2>&1 &\n"
              "rm -f -- update.sh\n");
}

TEST(UpdateScript, EachFormRefusesOnlyWhatItCannotCarry) {
    struct Case {
        const char* name;
        bool posix, windows;
    };
    // Within sh single quotes only the quote itself needs care, so the POSIX form refuses just
    // control characters and the empty name. Between double quotes a batch file still expands
    // %PATH%, and a double quote would end the name early, so the Windows form refuses more.
    const Case cases[] = {
        {"Launcher.exe", true, true},
        {"Launcher (1).exe", true, true}, // what a browser calls a second download
        {"bin\\Launcher.exe", true, true},
        {"Lançador.exe", true, true},
        {"a'b&c;d|e$(f)`g`[h]{i}^j#k~l*m?.exe", true, true},
        {"a\"b.exe", true, false},
        {"%PATH%.exe", true, false},
        {"Hi!.exe", true, false},
        {"x.exe\r\ndel *", false, false},
        {"line\nbreak", false, false},
        {"tab\there", false, false},
        {"esc\x1b[2J", false, false},
        {"del\x7f", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posixScriptCanCarry(c.name), c.posix) << c.name;
        EXPECT_EQ(windowsScriptCanCarry(c.name), c.windows) << c.name;
    }
}

// The script as /bin/sh runs it: a process that is not the launcher is never signalled,
// and the second wait starts from zero.
TEST(UpdateScript, PosixScriptSignalsOnlyTheLauncherAndWaitsItsFullTime) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vantorel-script-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A process that outlives the waits and is not the launcher.
    const pid_t other = ::fork();
    if (other == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork must end the test here: the kill below would be given -1, which signals every
    // process the user may signal.
    ASSERT_GT(other, 0);
    { std::ofstream(dir / "launcher") << "old"; }
    { std::ofstream(dir / "launcher.new") << "#!/bin/sh\n"; }
    UpdateScriptInput in;
    in.selfPath = "launcher";
    in.runningName = "launcher";
    // The id is alive but its executable is not ./launcher, so launcher_running is false at once:
    // both loops are skipped and the kill is not reached.
    in.processId = static_cast<std::uint32_t>(other);
    in.newFileExists = true;
    { std::ofstream(dir / "update.sh") << posixUpdateScript(in); }
    const std::string command = "cd '" + dir.string() + "' && /bin/sh update.sh";
    EXPECT_EQ(std::system(command.c_str()), 0);
    int status = 0;
    // With WNOHANG, 0 means that the child is still running; its pid would mean that it had ended.
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "a process that is not the launcher was signalled";
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
    EXPECT_FALSE(fs::exists(dir / "launcher.new"));
    EXPECT_FALSE(fs::exists(dir / "update.sh"));
    fs::remove_all(dir);

    // The second wait counts from zero: 2 s, then up to 10 s more.
    const std::string script = posixUpdateScript(in);
    const auto second = script.find("if launcher_running");
    ASSERT_NE(second, std::string::npos);
    // Without the reset, i would still be 20 after a full first wait, leaving 80 rounds: 8 s
    // instead of 10.
    EXPECT_EQ(script.find("i=0\n", second), script.find('\n', second) + 1);
}
