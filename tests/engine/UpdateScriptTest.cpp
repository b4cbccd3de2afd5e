/*
 * Compares the generated self-update scripts with their full expected text, for Windows and for
 * POSIX shells, and checks which file names may be put into a script. Both scripts end the running
 * launcher, delete it, move a new file into place if there is one, start the launcher again and
 * delete themselves.
 */
#include "engine/UpdateScript.h"

#include <gtest/gtest.h>

using namespace vantorel::engine;

TEST(UpdateScript, WindowsTextLineByLine) {
    UpdateScriptInput in;
    in.selfPath = "Launcher.exe";
    in.runningName = "Launcher.exe";
    in.processId = 4242;
    in.newFileExists = true;
    // The three pings are a pause of about two seconds, giving the process time to end before its
    // file is deleted.
    EXPECT_EQ(windowsUpdateScript(in), "@echo off\r\n"
                                       "chcp 65001\r\n"
                                       "taskkill /PID 4242\r\n"
                                       "ping 127.0.0.1 -n 3 > nul\r\n"
                                       "del \"Launcher.exe\"\r\n"
                                       "ren \"Launcher.exe.new\" \"Launcher.exe\"\r\n"
                                       "start \"\" \"Launcher.exe\"\r\n"
                                       "del update.bat\r\n");
    // Here the running file and the one to start differ: del takes the running name, start takes
    // the path. Without a new file the ren line is left out.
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
    in.restartArguments = {"--base-url", "http://127.0.0.1:1/", "it's"};
    // Both loops share one counter: up to 20 waits of 0.1 s for the process to end by itself, then
    // kill, then up to 80 more. A quote inside an argument closes the quoting, adds an escaped
    // quote and opens it again, so it's becomes 'it'\''s'.
    EXPECT_EQ(posixUpdateScript(in),
              "#!/bin/sh\n"
              "i=0\n"
              "while kill -0 77 2>/dev/null && [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done\n"
              "kill 77 2>/dev/null\n"
              "while kill -0 77 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
              "rm -f -- 'vantorel-update'\n"
              "mv -f -- 'bin/vantorel-update.new' 'bin/vantorel-update'\n"
              "chmod +x -- 'bin/vantorel-update'\n"
              "'./bin/vantorel-update' '--base-url' 'http://127.0.0.1:1/' 'it'\\''s' </dev/null >/dev/null 2>&1 &\n"
              "rm -f -- update.sh\n");
}

TEST(UpdateScript, NamesThatCouldChangeTheScriptAreRefused) {
    for (const char* ok : {"Launcher.exe", "bin\\Launcher.exe", "My Launcher.exe", "Lançador.exe", "a-b_c.d"})
        EXPECT_TRUE(isScriptSafeName(ok)) << ok;
    // Quoting alone would not do for these: cmd expands %PATH% even between double quotes, and a
    // line break starts a new command.
    for (const char* bad : {"", "a\"b.exe", "a'b", "x.exe\r\ndel *", "x&calc.exe", "a|b", "$(rm -rf ~)", "`id`",
                            "%PATH%.exe", "a;b", "a>b", "a^b", "line\nbreak"})
        EXPECT_FALSE(isScriptSafeName(bad)) << bad;
}
