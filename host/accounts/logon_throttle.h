// Throttling of failed logons, per client address and per account.
//
// After `attempts` failed logons from one address, or for one user id
// (whether or not an account has that id), each further attempt from that
// address or for that id must wait `delay` after the last failure; a
// success clears the account's count and the address's. Counts are
// forgotten after kForgetAfter (or twice the delay, when longer) without a
// failure, and the tables are
// bounded, so a client that tries ids without end cannot grow memory.
//
// Time comes from the caller (the host's clock), so tests drive it. Keys
// are compared ignoring the case of user ids. Single-threaded.
#ifndef QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_
#define QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillmere::accounts {

class LogonThrottle {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::minutes kForgetAfter{15};
  // Entries kept per table at most; the stalest are dropped beyond it.
  static constexpr std::size_t kMaxEntries = 4096;

  LogonThrottle(int attempts, std::chrono::seconds delay)
      : attempts_(attempts),
        delay_(delay),
        forget_after_(std::max<std::chrono::seconds>(kForgetAfter, 2 * delay)) {
  }

  // How long an attempt from `address` for `user_id` must still wait at
  // `now`; zero when it may be made.
  std::chrono::seconds wait_before_attempt(std::string_view address,
                                           std::string_view user_id,
                                           Time now) const;

  void record_failure(std::string_view address, std::string_view user_id,
                      Time now);
  void record_success(std::string_view address, std::string_view user_id);

  // Addresses and ids with failures on record (for tests of the bound).
  std::size_t entries() const {
    return by_address_.size() + by_account_.size();
  }

 private:
  struct Failures {
    int count = 0;
    Time last{};
  };
  using Table = std::unordered_map<std::string, Failures>;

  std::chrono::seconds wait_for(const Table& table, const std::string& key,
                                Time now) const;
  void count_failure(Table& table, const std::string& key, Time now);
  void prune(Table& table, Time now) const;

  int attempts_;
  std::chrono::seconds delay_;
  std::chrono::seconds forget_after_;
  Table by_address_;
  Table by_account_;
};

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_LOGON_THROTTLE_H_
