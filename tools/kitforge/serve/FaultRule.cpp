/*
 * Parses fault rules from left to right. parseFaultRules splits the text at semicolons and hands
 * each item to parseFaultRule, which cuts off the name, the kind, the other file for a swap, and
 * last the count. One bad item throws, so the caller never gets a partial list.
 */
#include "tools/kitforge/serve/FaultRule.h"

#include "platform/Exception.h"

#include <charconv>

namespace vantorel::kitforge {

namespace {

std::optional<unsigned> parseCount(std::string_view text, std::string_view rule) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The digits must reach the end of the text: "3x", "-1" and a number too large for unsigned
    // all throw, while "0" passes and gives a rule that never fires.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw platform::Exception("bad fault count in \"" + std::string(rule) + "\"");
    return value;
}

} // namespace

FaultRule parseFaultRule(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw platform::Exception("fault rule \"" + std::string(text) + "\" is not NAME=KIND[:COUNT]");
    FaultRule rule;
    rule.name = std::string(text.substr(0, eq));
    auto rest = text.substr(eq + 1);
    // Cuts the next field off `rest`. The flag tells "a=cut:" (an empty count, which throws) from
    // "a=cut" (no count, fires always).
    auto takeField = [&rest]() {
        const auto colon = rest.find(':');
        auto field = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        return std::pair{field, colon != std::string_view::npos};
    };
    auto [kind, more] = takeField();
    if (kind == "error")
        rule.kind = FaultKind::Error;
    else if (kind == "cut")
        rule.kind = FaultKind::Cut;
    else if (kind == "short")
        rule.kind = FaultKind::Short;
    else if (kind == "empty")
        rule.kind = FaultKind::Empty;
    else if (kind == "swap") {
        rule.kind = FaultKind::Swap;
        auto [other, again] = takeField();
        if (other.empty())
            throw platform::Exception("fault rule \"" + std::string(text) + "\" needs swap:OTHER");
        rule.other = std::string(other);
        // The colon before OTHER announced no count; only one after it does, as in "a=swap:b:2".
        more = again;
    } else
        throw platform::Exception("unknown fault kind \"" + std::string(kind) +
                                  "\" (error, cut, short, empty, swap:OTHER)");
    if (more)
        rule.count = parseCount(rest, text);
    return rule;
}

std::vector<FaultRule> parseFaultRules(std::string_view text) {
    std::vector<FaultRule> rules;
    while (!text.empty()) {
        const auto semicolon = text.find(';');
        const auto item = text.substr(0, semicolon);
        if (!item.empty())
            rules.push_back(parseFaultRule(item));
        text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    }
    return rules;
}

} // namespace vantorel::kitforge
