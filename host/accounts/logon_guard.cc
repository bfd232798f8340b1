// The logon defence: see logon_guard.h.
#include "host/accounts/logon_guard.h"

#include "host/accounts/password.h"

namespace quillmere::accounts {
namespace {

// kNone shares the last branch just to complete the switch; refuse_if_throttled returns before
// asking for its verdict.
LogonVerdict verdict_of(LogonThrottle::Refusal refusal) {
  switch (refusal) {
    case LogonThrottle::Refusal::kBanned:
      return LogonVerdict::kBanned;
    case LogonThrottle::Refusal::kLocked:
      return LogonVerdict::kLocked;
    case LogonThrottle::Refusal::kThrottled:
    case LogonThrottle::Refusal::kNone:
      break;
  }
  return LogonVerdict::kThrottled;
}

// These words go to the security log. What the caller reads is chosen from the verdict in
// HostDialogue::decided.
const char* reason_of(LogonThrottle::Refusal refusal) {
  switch (refusal) {
    case LogonThrottle::Refusal::kBanned:
      return "the address is banned";
    case LogonThrottle::Refusal::kLocked:
      return "too many failures for the account from new addresses";
    case LogonThrottle::Refusal::kThrottled:
    case LogonThrottle::Refusal::kNone:
      break;
  }
  return "throttled after failed logons";
}

}  // namespace

LogonGuard::LogonGuard(core::AccountStore& accounts, const core::Clock& clock,
                       ThrottleRules rules, SecurityLog& log)
    : accounts_(accounts),
      clock_(clock),
      log_(log),
      throttle_(rules),
      rules_(rules) {
  // Made now, once per process, so the first unknown id does not make the
  // loop wait for it.
  (void)dummy_hash();
}

LogonGuard::~LogonGuard() = default;

// A null runner makes checks run at once on the calling thread. Raising the generation makes
// answers from the former runner void, and attempts that were waiting or running are forgotten
// without their callbacks being called.
void LogonGuard::use_runner(PasswordRunner* runner) {
  ++generation_;
  runner_ = runner;
  lines_.clear();
  live_.clear();
}

LogonGuard::Ticket LogonGuard::check(std::string_view address,
                                     std::string_view user_id,
                                     std::string_view password, Decided done) {
  Attempt attempt;
  attempt.address = std::string(address);
  attempt.user_id = std::string(user_id);
  attempt.job = std::make_shared<PasswordJob>();
  // Copied straight into the job: no temporary string keeps the text.
  attempt.job->password.assign(password);
  // Setting `decided` and leaving `hashed` empty is what marks this as a logon check for pump and
  // finished.
  attempt.decided = std::move(done);
  return enqueue(std::move(attempt));
}

// Takes its turn in the address's queue like a logon check, but without `decided` it skips the
// throttle and is not counted there as a success or failure.
LogonGuard::Ticket LogonGuard::hash(std::string_view address,
                                    std::string_view password, Hashed done) {
  Attempt attempt;
  attempt.address = std::string(address);
  attempt.job = std::make_shared<PasswordJob>();
  attempt.job->make_hash = true;
  attempt.job->password.assign(password);
  attempt.hashed = std::move(done);
  return enqueue(std::move(attempt));
}

void LogonGuard::cancel(Ticket ticket) {
  auto live = live_.find(ticket);
  // An answered or unknown ticket is no longer in live_, so cancelling late or twice does nothing.
  if (live == live_.end()) return;
  // A job pointer means the attempt has started. Its line stays in flight until finished runs, and
  // a check that did run still counts with the throttle; the caller just isn't told.
  if (live->second.job != nullptr) {
    live->second.job->cancelled.store(true);  // the runner drops it if it can
    live_.erase(live);
    return;
  }
  // Still waiting, so it is taken out of the queue before the throttle hears of it. The address
  // has to be read before the entry is erased.
  auto line = lines_.find(live->second.address);
  live_.erase(live);
  if (line == lines_.end()) return;
  std::erase_if(line->second.waiting, [ticket](const Attempt& waiting) {
    return waiting.ticket == ticket;
  });
  if (!line->second.in_flight && line->second.waiting.empty()) {
    lines_.erase(line);
  }
}

std::chrono::seconds LogonGuard::ban_left(std::string_view address) const {
  return throttle_.ban_left(address, clock_.steady_now());
}

LogonGuard::Ticket LogonGuard::enqueue(Attempt attempt) {
  attempt.ticket = ++last_ticket_;
  Ticket ticket = attempt.ticket;
  std::string address = attempt.address;
  // The null job marks the attempt as waiting. It is registered before pump, which may answer it
  // at once; the returned ticket can therefore be finished already.
  live_[ticket] = Live{address, nullptr};
  lines_[address].waiting.push_back(std::move(attempt));
  pump(address);
  return ticket;
}

// Starts the address's next attempt unless one is in flight. Attempts the
// throttle refuses are answered on the way, without a check.
void LogonGuard::pump(const std::string& address) {
  for (;;) {
    // Looked up anew each round, because a callback run below may add attempts or remove the line.
    auto line = lines_.find(address);
    if (line == lines_.end() || line->second.in_flight) return;
    if (line->second.waiting.empty()) {
      lines_.erase(line);
      return;
    }
    Attempt attempt = std::move(line->second.waiting.front());
    line->second.waiting.pop_front();
    if (attempt.decided && refuse_if_throttled(attempt)) continue;
    // Set before start, so that an attempt queued during it waits its turn and each address has
    // one job at a time.
    line->second.in_flight = true;
    start(std::move(attempt));
  }
}

bool LogonGuard::refuse_if_throttled(Attempt& attempt) {
  LogonThrottle::Decision decision = throttle_.before_attempt(
      attempt.address, attempt.user_id, clock_.steady_now());
  if (decision.refusal == LogonThrottle::Refusal::kNone) return false;
  std::optional<core::Account> account = accounts_.find(attempt.user_id);
  log_.refused_logon(attempt.address, account ? account->user_id : "",
                     reason_of(decision.refusal));
  // Erased before the callback, so a cancel made from inside it finds nothing to do.
  live_.erase(attempt.ticket);
  LogonOutcome outcome;
  outcome.verdict = verdict_of(decision.refusal);
  outcome.wait = decision.wait;
  attempt.decided(std::move(outcome));
  return true;
}

void LogonGuard::start(Attempt attempt) {
  std::shared_ptr<PasswordJob> job = attempt.job;
  if (!job->make_hash) {
    // Reported before the check runs, and later matched by a success, a failure or a drop in
    // finished.
    throttle_.attempt_started(attempt.address, attempt.user_id,
                              clock_.steady_now());
    attempt.account = accounts_.find(attempt.user_id);
    // An unknown id is checked against a dummy hash, so it costs the same kind of work as a known
    // one and the delay does not give it away. judge refuses it even on a match, as there is no
    // account.
    job->hash = attempt.account ? attempt.account->password_hash : dummy_hash();
  }
  if (auto live = live_.find(attempt.ticket); live != live_.end()) {
    live->second.job = job;
  }
  if (runner_ == nullptr) {
    job->run();
    return finished(std::move(attempt), *job);
  }
  // The answer may come after the guard is gone or has changed runners. The weak pointer covers
  // the first case and must be tested before generation_, which is a member; the copied generation
  // covers the second.
  std::weak_ptr<int> alive = alive_;
  runner_->run(job, [this, alive, generation = generation_,
                     attempt = std::move(attempt)](PasswordJob& done) mutable {
    if (alive.lock() && generation == generation_) {
      finished(std::move(attempt), done);
    }
  });
}

// The line is freed first, or the closing pump would start nothing. A check that did not run is
// reported as dropped, neither success nor failure.
void LogonGuard::finished(Attempt attempt, PasswordJob& job) {
  if (auto line = lines_.find(attempt.address); line != lines_.end()) {
    line->second.in_flight = false;
  }
  bool wanted = live_.erase(attempt.ticket) > 0;
  if (attempt.hashed) {
    if (wanted) attempt.hashed(job.ran ? std::move(job.made) : std::nullopt);
  } else if (!job.ran) {
    throttle_.attempt_dropped(attempt.address, attempt.user_id);
  } else {
    LogonOutcome outcome = judge(attempt, job);
    // Counted before the callback and even when nobody waits for the answer, so a new attempt made
    // from the callback meets the updated throttle.
    count_outcome(attempt, job, outcome);
    if (wanted) attempt.decided(std::move(outcome));
  }
  pump(attempt.address);
}

// The account as it is now decides: one removed, or whose password changed,
// while the check ran is not accepted with the old password.
LogonOutcome LogonGuard::judge(const Attempt& attempt, const PasswordJob& job) {
  LogonOutcome outcome;
  if (!job.matches || !attempt.account) return outcome;
  std::optional<core::Account> now = accounts_.find(attempt.user_id);
  // Comparing the stored hashes catches a password changed during the check: the old one matched
  // the hash read at the start, but that hash is no longer the account's.
  if (!now || now->password_hash != attempt.account->password_hash) {
    return outcome;
  }
  outcome.verdict = LogonVerdict::kAccepted;
  outcome.account = std::move(now);
  return outcome;
}

// Whatever is not accepted counts as a failure, unknown ids included. For those the log gets an
// empty user id, not what was typed, which might be a password entered at the wrong prompt.
void LogonGuard::count_outcome(const Attempt& attempt, const PasswordJob&,
                               const LogonOutcome& outcome) {
  if (outcome.verdict == LogonVerdict::kAccepted) {
    throttle_.attempt_succeeded(attempt.address, attempt.user_id);
    return;
  }
  bool banned = throttle_.attempt_failed(attempt.address, attempt.user_id,
                                         clock_.steady_now());
  if (attempt.account) {
    log_.refused_logon(attempt.address, attempt.account->user_id,
                       "wrong password");
  } else {
    log_.refused_logon(attempt.address, "", "no such account");
  }
  if (banned) {
    log_.banned(attempt.address, rules_.ban_length, rules_.ban_after_failures);
  }
}

}  // namespace quillmere::accounts
