#include "engine/install/UpdateScript.h"

#include <string_view>

namespace vantorel::engine {

namespace {

bool hasControlCharacter(const std::string& name) {
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

} // namespace

bool posixScriptCanCarry(const std::string& name) { return !name.empty() && !hasControlCharacter(name); }

bool windowsScriptCanCarry(const std::string& name) {
    return posixScriptCanCarry(name) && name.find_first_of("\"%!") == std::string::npos;
}

std::string windowsUpdateScript(const UpdateScriptInput& in) {
    std::string s;
    auto line = [&](const std::string& text) { s += text + "\r\n"; };
    line("@echo off");
    line("chcp 65001");
    line("taskkill /PID " + std::to_string(in.processId));
    line("ping 127.0.0.1 -n 3 > nul");
    line("del \"" + in.runningName + "\"");
    if (in.newFileExists)
        line("ren \"" + in.selfPath + ".new\" \"" + in.selfPath + "\"");
    line("start \"\" \"" + in.selfPath + "\"");
    line("del update.bat");
    return s;
}

namespace {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out.push_back(ch);
    }
    return out + "'";
}

std::string slashes(std::string path) {
    for (auto& ch : path)
        if (ch == '\\')
            ch = '/';
    return path;
}

} // namespace

std::string posixUpdateScript(const UpdateScriptInput& in) {
    const std::string self = slashes(in.selfPath);
    const std::string pid = std::to_string(in.processId);
    std::string s;
    auto line = [&](const std::string& text) { s += text + "\n"; };
    line("#!/bin/sh");
    // The launcher ends by itself right after starting the script; give it two seconds,
    // then ask it to close and give it ten more. Only a process that still runs the
    // launcher's file is waited for or signalled: once the launcher has ended, its id may
    // belong to another program.
    line("launcher_running() { [ /proc/" + pid + "/exe -ef " + shellQuote("./" + in.runningName) + " ]; }");
    const std::string wait = "while launcher_running && [ $i -lt ";
    line("i=0");
    line(wait + "20 ]; do sleep 0.1; i=$((i+1)); done");
    line("if launcher_running; then kill " + pid + " 2>/dev/null; fi");
    line("i=0");
    line(wait + "100 ]; do sleep 0.1; i=$((i+1)); done");
    line("rm -f -- " + shellQuote(in.runningName));
    if (in.newFileExists)
        line("mv -f -- " + shellQuote(self + ".new") + " " + shellQuote(self));
    line("chmod +x -- " + shellQuote(self));
    std::string start = shellQuote("./" + self);
    for (const auto& arg : in.restartArguments)
        start += " " + shellQuote(arg);
    line(start + " </dev/null >/dev/null 2>&1 &");
    line("rm -f -- update.sh");
    return s;
}

} // namespace vantorel::engine
