#pragma once
// Bytes that requests may hold at once, shared by every connection of a server. A share
// that does not fit is refused rather than waited for.
#include <atomic>
#include <cstddef>

namespace vantorel::kitforge {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes) : left_(bytes) {}

    bool take(std::size_t bytes) {
        auto left = left_.load();
        do {
            if (left < bytes)
                return false;
        } while (!left_.compare_exchange_weak(left, left - bytes));
        return true;
    }
    void give(std::size_t bytes) { left_ += bytes; }

private:
    std::atomic<std::size_t> left_;
};

// A part of a budget, given back when it goes.
class BudgetShare {
public:
    BudgetShare() = default;
    ~BudgetShare() { release(); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    // Replaces the share held by one of `bytes`; false (holding nothing) when it does not fit.
    bool resize(MemoryBudget& budget, std::size_t bytes) {
        release();
        if (!budget.take(bytes))
            return false;
        budget_ = &budget;
        bytes_ = bytes;
        return true;
    }
    void release() {
        if (budget_)
            budget_->give(bytes_);
        budget_ = nullptr;
        bytes_ = 0;
    }

private:
    MemoryBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace vantorel::kitforge
