// The rules that decide whether a logon attempt may have its password
// checked: counts of failures per (account, address), per address and per
// account, and temporary bans of addresses.
//
// An attempt counts the moment its check starts (attempt_started), as a
// failure until its outcome says otherwise, so checks that run side by side
// cannot get past the limits. The rules, in the order before_attempt()
// applies them:
//
//   banned     an address that failed ban_after_failures times within
//              ban_window is refused for ban_length (attempt_failed says
//              when a failure began a ban, so it is logged once);
//   throttled  after `attempts` failures for one account from one address,
//              or from one address for any accounts, each further attempt
//              waits `delay` after the last failure. An attacker elsewhere
//              therefore never slows the real user at the real user's
//              address;
//   locked     across all addresses an account takes at most
//              kAccountFactor x `attempts` failures per ban_window; after
//              that only addresses that have logged on to it before (since
//              the server started) get through.
//
// A success un-counts its attempt, clears the (account, address) count and
// the address's throttle, and remembers the address for the account. An
// attempt whose check never ran (the caller hung up first) is un-counted.
//
// Accounts are keyed by the id as typed, ignoring case, whether or not an
// account has it, so unknown ids behave as known ones. Time comes from the
// caller (the host's clock), so tests drive it. Every table is bounded:
// entries quiet for forget_after() are dropped, then the stalest half, so a
// client that tries ids or addresses without end cannot grow memory.
// Single-threaded.
#ifndef QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_
#define QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmere::accounts {

struct ThrottleRules {
  int attempts = 3;
  std::chrono::seconds delay{5};
  int ban_after_failures = 10;
  std::chrono::seconds ban_window{std::chrono::minutes(10)};
  std::chrono::seconds ban_length{std::chrono::minutes(15)};
};

class LogonThrottle {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // Entries kept per table at most; the stalest are dropped beyond it.
  static constexpr std::size_t kMaxEntries = 4096;
  // Failures per window an account takes from all addresses together, in
  // units of `attempts`.
  static constexpr int kAccountFactor = 10;
  // Addresses remembered per account.
  static constexpr std::size_t kKnownAddresses = 8;

  enum class Refusal { kNone, kBanned, kThrottled, kLocked };
  struct Decision {
    Refusal refusal = Refusal::kNone;
    // How long until the refusal ends (at least 1 s when refused).
    std::chrono::seconds wait{0};
  };

  explicit LogonThrottle(ThrottleRules rules);

  // Whether an attempt from `address` for `user_id` may be checked at `now`.
  Decision before_attempt(std::string_view address, std::string_view user_id,
                          Time now) const;
  // Whether `address` is banned at `now`, and for how long still.
  std::chrono::seconds ban_left(std::string_view address, Time now) const;

  // The check of an attempt starts: it counts as a failure from now on.
  void attempt_started(std::string_view address, std::string_view user_id,
                       Time now);
  // Its check failed. True when this failure banned the address.
  [[nodiscard]] bool attempt_failed(std::string_view address,
                                    std::string_view user_id, Time now);
  // Its check succeeded.
  void attempt_succeeded(std::string_view address, std::string_view user_id);
  // Its check never ran.
  void attempt_dropped(std::string_view address, std::string_view user_id);

  // How long a quiet entry is kept.
  std::chrono::seconds forget_after() const { return forget_after_; }
  // Entries of every table (for tests of the bound).
  std::size_t entries() const {
    return pairs_.size() + addresses_.size() + accounts_.size() + known_.size();
  }

 private:
  struct Pair {
    int count = 0;
    Time last{};
  };
  struct Address {
    int count = 0;  // for the throttle; cleared by a success
    Time last{};
    int window_failures = 0;  // for the ban
    Time window_start{};
    Time banned_until{};
  };
  struct Account {
    int window_failures = 0;
    Time window_start{};
    Time last{};
  };
  struct Known {
    std::vector<std::string> addresses;
    Time last{};
  };

  static std::string pair_key(std::string_view address,
                              std::string_view user_id);
  std::chrono::seconds throttle_wait(int count, Time last, Time now) const;
  bool locked_out(const std::string& account, std::string_view address,
                  Time now) const;
  void roll_window(int& failures, Time& start, Time now) const;
  void remember(const std::string& account, std::string_view address, Time now);
  template <typename Table>
  void make_room(Table& table, const std::string& key, Time now);

  const ThrottleRules rules_;
  const std::chrono::seconds forget_after_;
  std::unordered_map<std::string, Pair> pairs_;
  std::unordered_map<std::string, Address> addresses_;
  std::unordered_map<std::string, Account> accounts_;
  std::unordered_map<std::string, Known> known_;
  Time latest_{};  // the latest time seen, for entries touched without one
};

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_
