/*
 * Turns message boxes into single lines on stderr and answers with IDOK at once, so a caller never
 * waits for a user.
 */
#include "tools/update/TerminalMessageService.h"

#include "tools/update/TerminalText.h"

#include <cstdio>

namespace vantorel::update {

int TerminalMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags,
                                 const std::u16string& details) {
    const std::string line =
        platform::messageLine(printableText(text), printableText(caption), flags, printableText(details));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return platform::IDOK;
}

int TerminalMessageService::showMessage(const platform::Message& m) {
    // The headline is cut at its first line feed before printableText runs, since that would turn
    // the line feed into an escape; without one, find gives npos and substr keeps the whole
    // headline.
    const std::string line =
        platform::messageLine(printableText(m.text), printableText(m.caption), m.flags, printableText(m.details),
                              printableText(m.headline.substr(0, m.headline.find(u'\n'))));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return platform::IDOK;
}

} // namespace vantorel::update
