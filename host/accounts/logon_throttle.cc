// The logon rules: see logon_throttle.h.
#include "host/accounts/logon_throttle.h"

#include <algorithm>

#include "host/core/account_store.h"

namespace quillmere::accounts {
namespace {

using std::chrono::seconds;

// Rounded up, so "wait 0 seconds" is never said while waiting is needed.
seconds left_until(LogonThrottle::Time end, LogonThrottle::Time now) {
  // At exactly `end` the wait is already over, so a ban or delay ends on its boundary, not one
  // tick later.
  if (now >= end) return seconds(0);
  return std::max(std::chrono::ceil<seconds>(end - now), seconds(1));
}

// Looks a key up without inserting it, which operator[] would do. Returns null for an absent key.
// The pointer goes into the table and holds until that entry is erased.
template <typename Table>
const typename Table::mapped_type* find(const Table& table,
                                        const std::string& key) {
  auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

// When an entry was last touched, for pruning.
LogonThrottle::Time touched(const auto& entry) { return entry.last; }

}  // namespace

// Quiet entries must outlive every rule that reads them: pruning one sooner would end a running
// ban or failure window early. With the default rules the candidates are 15 min, 10 s, 10 min and
// 15 min, so entries are kept for 15 min.
LogonThrottle::LogonThrottle(ThrottleRules rules)
    : rules_(rules),
      forget_after_(
          std::max({seconds(std::chrono::minutes(15)), 2 * rules.delay,
                    rules.ban_window, rules.ban_length})) {}

// The separator keeps two different pairs from running together into one key, and folding the id
// lets spellings that differ only in case share one count.
std::string LogonThrottle::pair_key(std::string_view address,
                                    std::string_view user_id) {
  // A line end cannot be part of an address or of a typed id.
  return core::fold_case(user_id) + '\n' + std::string(address);
}

// With the defaults, counts 1 and 2 cost nothing. At count 3 with `last` at 10 s, a call at 12.2 s
// has 2.8 s left and returns 3 s.
seconds LogonThrottle::throttle_wait(int count, Time last, Time now) const {
  if (count < rules_.attempts) return seconds(0);
  return left_until(last + rules_.delay, now);
}

// Only reads the tables. An allowed attempt is not counted until the caller reports it through
// attempt_started.
LogonThrottle::Decision LogonThrottle::before_attempt(std::string_view address,
                                                      std::string_view user_id,
                                                      Time now) const {
  if (seconds ban = ban_left(address, now); ban.count() > 0) {
    return {Refusal::kBanned, ban};
  }
  seconds wait(0);
  if (const Pair* pair = find(pairs_, pair_key(address, user_id))) {
    wait = throttle_wait(pair->count, pair->last, now);
  }
  if (const Address* from = find(addresses_, std::string(address))) {
    // Both throttles may apply at once. The longer wait is reported, since a retry after the
    // shorter one would be refused again.
    wait = std::max(wait, throttle_wait(from->count, from->last, now));
  }
  if (wait.count() > 0) return {Refusal::kThrottled, wait};
  std::string account = core::fold_case(user_id);
  if (locked_out(account, address, now)) {
    // at() cannot throw here: locked_out returns true only after finding this account's entry.
    const Account& entry = accounts_.at(account);
    return {Refusal::kLocked,
            left_until(entry.window_start + rules_.ban_window, now)};
  }
  return {};
}

seconds LogonThrottle::ban_left(std::string_view address, Time now) const {
  const Address* from = find(addresses_, std::string(address));
  return from == nullptr ? seconds(0) : left_until(from->banned_until, now);
}

// With the defaults the limit is 10 x 3 = 30 failures. The window's age is tested here too,
// because an expired window keeps its old count until the next attempt_started rolls it.
bool LogonThrottle::locked_out(const std::string& account,
                               std::string_view address, Time now) const {
  const Account* entry = find(accounts_, account);
  if (entry == nullptr || now - entry->window_start >= rules_.ban_window ||
      entry->window_failures < kAccountFactor * rules_.attempts) {
    return false;
  }
  const Known* known = find(known_, account);
  return known == nullptr ||
         std::find(known->addresses.begin(), known->addresses.end(), address) ==
             known->addresses.end();
}

// The window is fixed, not sliding: it opens at the first failure and closes ban_window later.
// With 10 min, failures at minutes 0 and 9 share a window, and one at minute 10 opens a new one.
void LogonThrottle::roll_window(int& failures, Time& start, Time now) const {
  if (failures == 0 || now - start >= rules_.ban_window) {
    failures = 0;
    start = now;
  }
}

void LogonThrottle::attempt_started(std::string_view address,
                                    std::string_view user_id, Time now) {
  // attempt_succeeded is given no time and stamps its entry with this one. The max keeps it from
  // moving backwards.
  latest_ = std::max(latest_, now);
  std::string key = pair_key(address, user_id);
  // Must come before operator[], which may add the key: make_room can erase entries, and a
  // reference taken earlier could be left dangling.
  make_room(pairs_, key, now);
  Pair& pair = pairs_[key];
  // make_room prunes only when a table is full, so a stale entry may still be here. Its count
  // restarts as if it had been dropped.
  if (pair.count > 0 && now - pair.last >= forget_after_) pair.count = 0;
  ++pair.count;
  pair.last = now;

  std::string where(address);
  make_room(addresses_, where, now);
  Address& from = addresses_[where];
  if (from.count > 0 && now - from.last >= forget_after_) from.count = 0;
  ++from.count;
  from.last = now;
  roll_window(from.window_failures, from.window_start, now);
  ++from.window_failures;

  std::string account = core::fold_case(user_id);
  make_room(accounts_, account, now);
  Account& entry = accounts_[account];
  roll_window(entry.window_failures, entry.window_start, now);
  ++entry.window_failures;
  entry.last = now;
}

// Adds nothing to the counts, as attempt_started has already done so. It moves the throttle's
// start to now and decides on a ban. Entries are looked up again because make_room may have
// dropped them while the check ran.
bool LogonThrottle::attempt_failed(std::string_view address,
                                   std::string_view user_id, Time now) {
  latest_ = std::max(latest_, now);
  // The wait runs from the end of the check.
  if (auto pair = pairs_.find(pair_key(address, user_id));
      pair != pairs_.end()) {
    pair->second.last = now;
  }
  auto from = addresses_.find(std::string(address));
  if (from == addresses_.end()) return false;
  Address& entry = from->second;
  entry.last = now;
  // The second test covers checks that were already running when the ban began: their failures
  // neither extend it nor report it again.
  if (entry.window_failures < rules_.ban_after_failures ||
      now < entry.banned_until) {
    return false;
  }
  entry.banned_until = now + rules_.ban_length;
  // Starts the count afresh, so that the first failure after the ban does not at once bring
  // another.
  entry.window_failures = 0;
  return true;
}

void LogonThrottle::attempt_succeeded(std::string_view address,
                                      std::string_view user_id) {
  // Takes back this attempt's own failure from the address and account windows. Earlier failures
  // stay there, so a success does not wipe out progress towards a ban or a lock.
  attempt_dropped(address, user_id);
  pairs_.erase(pair_key(address, user_id));
  if (auto from = addresses_.find(std::string(address));
      from != addresses_.end()) {
    from->second.count = 0;
  }
  remember(core::fold_case(user_id), address, latest_);
}

void LogonThrottle::attempt_dropped(std::string_view address,
                                    std::string_view user_id) {
  // Clamped at zero because a ban may have reset the count, or a pruned entry may have been
  // recreated, since this attempt was counted.
  auto un_count = [](int& count) { count = std::max(0, count - 1); };
  if (auto pair = pairs_.find(pair_key(address, user_id));
      pair != pairs_.end()) {
    un_count(pair->second.count);
  }
  if (auto from = addresses_.find(std::string(address));
      from != addresses_.end()) {
    un_count(from->second.count);
    un_count(from->second.window_failures);
  }
  if (auto entry = accounts_.find(core::fold_case(user_id));
      entry != accounts_.end()) {
    un_count(entry->second.window_failures);
  }
}

void LogonThrottle::remember(const std::string& account,
                             std::string_view address, Time now) {
  make_room(known_, account, now);
  Known& known = known_[account];
  known.last = now;
  auto& list = known.addresses;
  // Erasing before inserting moves a repeated address to the front without duplicating it, so a
  // ninth address pushes out the one least recently used.
  std::erase(list, address);
  list.insert(list.begin(), std::string(address));  // most recent first
  if (list.size() > kKnownAddresses) list.pop_back();
}

// Before a new key is added to a full table: drops the entries quiet for
// forget_after_; when that is not enough, the older half. Bans and known
// addresses are entries like any other: a flood of fresh keys can push
// out the oldest of them, never grow memory.
template <typename Table>
void LogonThrottle::make_room(Table& table, const std::string& key, Time now) {
  if (table.size() < kMaxEntries || table.contains(key)) return;
  std::erase_if(table, [this, now](const auto& entry) {
    return now - touched(entry.second) >= forget_after_;
  });
  if (table.size() < kMaxEntries) return;
  std::vector<Time> times;
  times.reserve(table.size());
  for (const auto& entry : table) times.push_back(touched(entry.second));
  // nth_element finds the median time without a full sort. With 4096 entries the cut is at index
  // 2048, so at least 2049 go, and more if others share the cut's time. At least one entry always
  // goes, which makes room for the new key.
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  Time cut = *middle;
  std::erase_if(
      table, [cut](const auto& entry) { return touched(entry.second) <= cut; });
}

}  // namespace quillmere::accounts
