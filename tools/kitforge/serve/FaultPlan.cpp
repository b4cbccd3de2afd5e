/*
 * Searches the rules in order under the lock; one counted down to 0 is skipped, so a later rule
 * for the same name can fire.
 */
#include "tools/kitforge/serve/FaultPlan.h"

namespace vantorel::kitforge {

std::optional<FaultRule> FaultPlan::take(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (auto& rule : rules_) {
        if (rule.name != name || (rule.count && *rule.count == 0))
            continue;
        if (rule.count)
            --*rule.count;
        return rule;
    }
    return std::nullopt;
}

} // namespace vantorel::kitforge
