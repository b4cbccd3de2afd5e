/*
 * Keeps count of bytes promised to requests; it allocates none of them itself. The total left and
 * the amount held per address change together under one mutex. BudgetShare sits on top: resize
 * passes only differences to take and give, and its destructor returns the rest, so the budget
 * must outlive its shares.
 */
#include "tools/kitforge/serve/MemoryBudget.h"

#include <algorithm>
#include <utility>

namespace vantorel::kitforge {

MemoryBudget::MemoryBudget(std::size_t bytes, std::size_t perAddress)
    : perAddress_(perAddress ? std::min(perAddress, bytes) : bytes), left_(bytes) {}

bool MemoryBudget::take(const std::string& address, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(address);
    const std::size_t held = found == held_.end() ? 0 : found->second;
    // The subtraction cannot wrap, because this test keeps held within perAddress_. With a share
    // of 100 and 70 held, 40 more is refused and 30 fits.
    if (bytes > left_ || bytes > perAddress_ - held)
        return false;
    if (bytes == 0)
        return true;
    if (found == held_.end())
        held_.emplace(address, bytes); // may throw: nothing is taken then
    else
        found->second += bytes;
    left_ -= bytes;
    return true;
}

void MemoryBudget::give(const std::string& address, std::size_t bytes) {
    if (bytes == 0)
        return;
    std::lock_guard lock(mutex_);
    left_ += bytes;
    const auto found = held_.find(address);
    if (found == held_.end())
        return;
    found->second -= std::min(found->second, bytes);
    // Dropping empty entries keeps the map from growing with every address ever seen.
    if (found->second == 0)
        held_.erase(found);
}

std::size_t MemoryBudget::leftFor(const std::string& address) const {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(address);
    const std::size_t held = found == held_.end() ? 0 : found->second;
    return std::min(left_, perAddress_ - held);
}

// The source is left without budget or bytes, so its destructor gives nothing back twice.
BudgetShare::BudgetShare(BudgetShare&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), address_(std::move(other.address_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

BudgetShare& BudgetShare::operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
        // What this share held goes back first; overwriting bytes_ would leave it counted for
        // good.
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        address_ = std::move(other.address_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BudgetShare::resize(std::size_t bytes) {
    if (!budget_)
        return bytes == 0;
    if (bytes < bytes_)
        budget_->give(address_, bytes_ - bytes);
    else if (bytes > bytes_ && !budget_->take(address_, bytes - bytes_))
        return false;
    // Reached only once the budget has agreed, so a refused resize leaves the old count.
    bytes_ = bytes;
    return true;
}

} // namespace vantorel::kitforge
