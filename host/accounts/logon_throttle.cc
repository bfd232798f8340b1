// Throttling of failed logons.
#include "host/accounts/logon_throttle.h"

#include <algorithm>
#include <vector>

#include "host/core/account_store.h"

namespace quillmere::accounts {

std::chrono::seconds LogonThrottle::wait_for(const Table& table,
                                             const std::string& key,
                                             Time now) const {
  auto found = table.find(key);
  if (found == table.end() || found->second.count < attempts_) {
    return std::chrono::seconds(0);
  }
  Time allowed = found->second.last + delay_;
  if (now >= allowed) return std::chrono::seconds(0);
  // Rounded up, so "wait 0 seconds" is never said while waiting is needed.
  auto left = std::chrono::ceil<std::chrono::seconds>(allowed - now);
  return std::max(left, std::chrono::seconds(1));
}

std::chrono::seconds LogonThrottle::wait_before_attempt(
    std::string_view address, std::string_view user_id, Time now) const {
  return std::max(wait_for(by_address_, std::string(address), now),
                  wait_for(by_account_, core::fold_case(user_id), now));
}

void LogonThrottle::count_failure(Table& table, const std::string& key,
                                  Time now) {
  if (table.size() >= kMaxEntries && table.find(key) == table.end()) {
    prune(table, now);
  }
  Failures& failures = table[key];
  if (failures.count > 0 && now - failures.last >= forget_after_) {
    failures.count = 0;
  }
  ++failures.count;
  failures.last = now;
}

void LogonThrottle::record_failure(std::string_view address,
                                   std::string_view user_id, Time now) {
  count_failure(by_address_, std::string(address), now);
  count_failure(by_account_, core::fold_case(user_id), now);
}

void LogonThrottle::record_success(std::string_view address,
                                   std::string_view user_id) {
  by_address_.erase(std::string(address));
  by_account_.erase(core::fold_case(user_id));
}

// Drops the entries not failed for forget_after_; when that is not enough,
// the older half.
void LogonThrottle::prune(Table& table, Time now) const {
  std::erase_if(table, [this, now](const auto& entry) {
    return now - entry.second.last >= forget_after_;
  });
  if (table.size() < kMaxEntries) return;
  std::vector<Time> times;
  times.reserve(table.size());
  for (const auto& entry : table) times.push_back(entry.second.last);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  Time cut = *middle;
  std::erase_if(table,
                [cut](const auto& entry) { return entry.second.last <= cut; });
}

}  // namespace quillmere::accounts
