#pragma once
// The fault rules of a running server with what is left of their counts. Safe to use from
// the server's worker threads.
#include "tools/kitforge/serve/FaultRule.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

class FaultPlan {
public:
    explicit FaultPlan(std::vector<FaultRule> rules) : rules_(std::move(rules)) {}

    // The first rule for `name` that still fires, counting it down; nothing when the file
    // is to be served normally.
    std::optional<FaultRule> take(const std::string& name);

private:
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

} // namespace vantorel::kitforge
