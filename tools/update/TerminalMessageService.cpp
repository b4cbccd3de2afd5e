#include "tools/update/TerminalMessageService.h"

#include "tools/update/TerminalText.h"

#include <cstdio>

namespace vantorel::update {

int TerminalMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    const char* kind = (flags & 0xF0) == platform::MB_ICONERROR     ? "error"
                       : (flags & 0xF0) == platform::MB_ICONWARNING ? "warning"
                                                                    : "message";
    std::fprintf(stderr, "[%s] %s: %s\n", kind, printableText(caption).c_str(), printableText(text).c_str());
    std::fflush(stderr);
    return platform::IDOK;
}

} // namespace vantorel::update
