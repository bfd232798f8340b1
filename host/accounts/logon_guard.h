// The logon defence every front shares (telnet today, others later): it
// takes "does this password open this id, for a caller at this address?"
// and answers it by the throttle's rules (logon_throttle.h) and a password
// check, and logs each refusal in the security log.
//
// How an attempt goes:
//   check()      queues the attempt behind the address's others: one
//                address has at most one check in flight, so parallel
//                connections from it gain nothing, and the pool serves the
//                addresses in turn, so one busy address cannot swamp it.
//   its turn     the throttle decides. A refused attempt is answered with
//                the refusal (kBanned, kThrottled, kLocked) and its password
//                is never checked. Otherwise it counts as a failure from
//                now on and its check runs: against the account's hash, or
//                for an unknown id against dummy_hash(), which costs the
//                same, so timing does not tell which ids exist.
//   the result   decides kAccepted (the account as it is now: one removed
//                or whose password changed meanwhile is not accepted with
//                the old password) or kRefused, and is told to `done`.
//   cancel()     the caller is gone: a queued attempt is dropped before its
//                check runs; a running one is forgotten (its result still
//                counts for the throttle) and `done` is never told.
//
// Sign-up hashes (hash()) wait in the same per-address line, but the
// throttle does not apply to them.
//
// Without a runner (use_runner(nullptr)) the work is done on the spot and
// `done` may be told inside check(); with one, always later, on the loop
// thread. Single-threaded (the loop thread).
#ifndef QUILLMERE_HOST_ACCOUNTS_LOGON_GUARD_H_
#define QUILLMERE_HOST_ACCOUNTS_LOGON_GUARD_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/accounts/logon_throttle.h"
#include "host/accounts/password_pool.h"
#include "host/accounts/security_log.h"
#include "host/core/account_store.h"
#include "host/core/clock.h"

namespace quillmere::accounts {

enum class LogonVerdict {
  kAccepted,   // the password matches; `account` is set
  kRefused,    // wrong password or unknown id
  kThrottled,  // too many failures just now; `wait` says how long
  kLocked,     // the account takes logons only from addresses it knows
  kBanned,     // the address is banned; `wait` says how long still
};

struct LogonOutcome {
  LogonVerdict verdict = LogonVerdict::kRefused;
  std::optional<core::Account> account;
  std::chrono::seconds wait{0};
};

class LogonGuard {
 public:
  using Ticket = uint64_t;
  using Decided = std::function<void(LogonOutcome outcome)>;
  using Hashed = std::function<void(std::optional<std::string> hash)>;

  // `accounts`, `clock` and `log` must outlive the guard.
  LogonGuard(core::AccountStore& accounts, const core::Clock& clock,
             ThrottleRules rules, SecurityLog& log);
  ~LogonGuard();
  LogonGuard(const LogonGuard&) = delete;
  LogonGuard& operator=(const LogonGuard&) = delete;

  // Where the checks run (not owned; it must outlive its use), or on the
  // spot when null. Attempts waiting for the old runner are forgotten
  // without being told.
  void use_runner(PasswordRunner* runner);

  // An attempt to log on as `user_id` with `password` from `address`; the
  // outcome goes to `done`. The ticket names it for cancel().
  Ticket check(std::string_view address, std::string_view user_id,
               std::string_view password, Decided done);
  // The hash of a new account's password, made in the address's turn.
  Ticket hash(std::string_view address, std::string_view password, Hashed done);
  // The caller of `ticket` is gone (see the file comment). A ticket already
  // told, or 0, is ignored.
  void cancel(Ticket ticket);

  // How much longer `address` is banned; zero when it is not.
  std::chrono::seconds ban_left(std::string_view address) const;

  SecurityLog& log() { return log_; }
  const LogonThrottle& throttle() const { return throttle_; }

 private:
  struct Attempt {
    Ticket ticket = 0;
    std::string address;
    std::string user_id;
    std::shared_ptr<PasswordJob> job;      // holds the password until it runs
    Decided decided;                       // a check
    Hashed hashed;                         // a hash
    std::optional<core::Account> account;  // as found when the check began
  };
  struct Line {
    bool in_flight = false;
    std::deque<Attempt> waiting;
  };

  Ticket enqueue(Attempt attempt);
  void pump(const std::string& address);
  bool refuse_if_throttled(Attempt& attempt);
  void start(Attempt attempt);
  void finished(Attempt attempt, PasswordJob& job);
  LogonOutcome judge(const Attempt& attempt, const PasswordJob& job);
  void count_outcome(const Attempt& attempt, const PasswordJob& job,
                     const LogonOutcome& outcome);

  core::AccountStore& accounts_;
  const core::Clock& clock_;
  SecurityLog& log_;
  LogonThrottle throttle_;
  const ThrottleRules rules_;
  PasswordRunner* runner_ = nullptr;
  std::unordered_map<std::string, Line> lines_;  // by address
  // Tickets not yet told, by ticket: their address, and their running job
  // (null while queued).
  struct Live {
    std::string address;
    std::shared_ptr<PasswordJob> job;
  };
  std::unordered_map<Ticket, Live> live_;
  Ticket last_ticket_ = 0;
  // Results of an old runner carry an older generation and are dropped.
  uint64_t generation_ = 0;
  // Posted results look at this before calling back; it dies with the guard.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_LOGON_GUARD_H_
