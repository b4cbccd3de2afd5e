#pragma once
// Bytes that batch requests may hold at once, shared by every connection of a server, and
// the fair share of it that one client address may hold. A share that does not fit is
// refused rather than waited for: the client is told to come back later.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantorel::kitforge {

class MemoryBudget {
public:
    // `perAddress` bytes at most for any one address (0: the whole budget).
    MemoryBudget(std::size_t bytes, std::size_t perAddress);

    // Takes `bytes` for `address`; false (taking nothing) when the budget or the address's
    // share has not that much left.
    bool take(const std::string& address, std::size_t bytes);
    void give(const std::string& address, std::size_t bytes);
    // What `address` could still take now.
    std::size_t leftFor(const std::string& address) const;

private:
    const std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::size_t left_;
    std::unordered_map<std::string, std::size_t> held_; // addresses holding anything
};

// The part of a budget that one request holds for its address, given back when it goes.
class BudgetShare {
public:
    BudgetShare() = default;
    BudgetShare(MemoryBudget& budget, std::string address) : budget_(&budget), address_(std::move(address)) {}
    ~BudgetShare() { release(); }
    BudgetShare(BudgetShare&& other) noexcept;
    BudgetShare& operator=(BudgetShare&& other) noexcept;
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    // Holds `bytes` instead of what it held: a smaller share always fits, a larger one
    // takes only the difference. False, keeping what it held, when that does not fit.
    bool resize(std::size_t bytes);
    void release() { resize(0); }
    std::size_t bytes() const { return bytes_; }

private:
    MemoryBudget* budget_ = nullptr;
    std::string address_;
    std::size_t bytes_ = 0;
};

} // namespace vantorel::kitforge
