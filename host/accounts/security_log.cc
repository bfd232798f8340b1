// The security log: see security_log.h.
#include "host/accounts/security_log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "host/core/console.h"

namespace quillmere::accounts {
namespace {

using std::chrono::steady_clock;
// Turns security events and notices into log lines while limiting how many are written. The public
// methods build the text and hand it to write(), which first flushes finished minutes, then finds
// the record for that kind and address and asks admit() about that record's limit and a shared
// total. Admitted lines go to emit(); refused ones are only counted, and flush() later turns the
// counts into summaries. Summaries go straight to emit(), so they use up none of the limits.
constexpr auto kMinute = std::chrono::minutes(1);

}  // namespace

std::string grouped(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: for 5123, at i =
    // 1 three are left, giving "5,123". The test i > 0 keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return count < 0 ? "-" + out : out;
}

SecurityLog::~SecurityLog() { flush(); }

std::string SecurityLog::open_file(const std::filesystem::path& path) {
  try {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(
        path.string(), false);
    // Assigned only after the sink has opened its file, so a failure leaves file_ as it was.
    file_ = std::make_shared<spdlog::logger>("security", std::move(sink));
    file_->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
    file_->flush_on(spdlog::level::warn);
    return {};
  } catch (const spdlog::spdlog_ex& failure) {
    return path.string() +
           ": the security log cannot be opened: " + failure.what();
  }
}

void SecurityLog::refused_logon(std::string_view address,
                                std::string_view account,
                                std::string_view reason) {
  std::string who =
      account.empty() ? "an unknown User-ID" : core::log_safe(account);
  write(Kind::kRefusedLogon, address,
        "refused logon from " + core::log_safe(address) + " for " + who + ": " +
            std::string(reason));
}

void SecurityLog::banned(std::string_view address, std::chrono::seconds length,
                         int failures) {
  // Rounded up, so a ban of 90 seconds reads as 2 minutes and a short one never as 0.
  auto minutes = std::chrono::ceil<std::chrono::minutes>(length).count();
  write(Kind::kBan, address,
        "banned " + core::log_safe(address) + " for " +
            std::to_string(minutes) + " minutes after " +
            std::to_string(failures) + " failed logons");
}

void SecurityLog::refused_connection(std::string_view address,
                                     std::chrono::seconds left) {
  auto minutes = std::chrono::ceil<std::chrono::minutes>(left).count();
  write(Kind::kRefusedConnection, address,
        "refused connection from " + core::log_safe(address) + ": banned for " +
            std::to_string(minutes) + " more minutes");
}

void SecurityLog::kicked(std::string_view address, std::string_view reason) {
  write(Kind::kKick, address,
        "kicked " + core::log_safe(address) + ": " + std::string(reason));
}

void SecurityLog::notice(std::string_view text) {
  std::string shown = core::log_safe(text, 200);
  // The cleaned text also serves as the address, which gives each distinct notice its own record.
  write(Kind::kNotice, shown, shown);
}

void SecurityLog::write(Kind kind, std::string_view address,
                        std::string_view text) {
  // Must come before the lookup: it writes the summary of a finished minute ahead of the new line
  // and erases the old record.
  flush();
  steady_clock::time_point now = clock_.steady_now();
  std::string key =
      std::to_string(static_cast<int>(kind)) + " " + std::string(address);
  auto found = minutes_.find(key);
  if (found == minutes_.end()) {
    if (minutes_.size() >= kMaxAddresses) {
      ++overflow_held_back_;
      return;
    }
    found = minutes_.emplace(key, Minute{now}).first;
  }
  Minute& minute = found->second;
  // Notices have a total of their own, so they cannot crowd out the
  // security lines.
  Minute& total = kind == Kind::kNotice ? notices_total_ : total_;
  // The record's own limit is asked first, so the eleventh line of one address within a minute is
  // refused without using up any of the shared total.
  if (!admit(minute, now, kLinesPerMinute) ||
      !admit(total, now, kTotalPerMinute)) {
    ++minute.held_back;
    return;
  }
  emit(kind, std::string(text));
}

// Whether one more line fits the minute (a new minute starts when the old
// one is over).
bool SecurityLog::admit(Minute& minute, steady_clock::time_point now,
                        int limit) {
  // The totals start over here, since flush() erases only the records in minutes_.
  if (now - minute.start >= kMinute) {
    minute.start = now;
    minute.written = 0;
  }
  if (minute.written >= limit) return false;
  ++minute.written;
  return true;
}

void SecurityLog::flush() {
  steady_clock::time_point now = clock_.steady_now();
  for (auto entry = minutes_.begin(); entry != minutes_.end();) {
    Minute& minute = entry->second;
    if (now - minute.start < kMinute) {
      ++entry;
      continue;
    }
    if (minute.held_back > 0) {
      std::string_view key = entry->first;
      // Split at the first blank only, because a notice's text may hold more: "4 line busy" gives
      // kNotice and "line busy". The view points into the map's key, so the erase has to come
      // afterwards.
      std::size_t blank = key.find(' ');
      summarise(static_cast<Kind>(std::stoi(std::string(key.substr(0, blank)))),
                key.substr(blank + 1), minute.held_back);
    }
    entry = minutes_.erase(entry);
  }
  if (overflow_held_back_ > 0 && now - total_.start >= kMinute) {
    emit(Kind::kRefusedLogon,
         "... " + grouped(overflow_held_back_) +
             " more lines from other addresses in the last minute");
    overflow_held_back_ = 0;
  }
}

void SecurityLog::summarise(Kind kind, std::string_view address,
                            long long count) {
  const char* what = "refused logons";
  switch (kind) {
    case Kind::kRefusedLogon:
      break;
    case Kind::kBan:
      what = "bans";
      break;
    case Kind::kRefusedConnection:
      what = "refused connections";
      break;
    case Kind::kKick:
      what = "kicks";
      break;
    case Kind::kNotice:
      // `address` is the line itself.
      emit(kind, "... " + grouped(count) +
                     " more times in the last minute: " + std::string(address));
      return;
  }
  emit(kind, "... " + grouped(count) + " more " + what + " from " +
                 core::log_safe(address) + " in the last minute");
}

void SecurityLog::emit(Kind kind, const std::string& line) {
  if (kind == Kind::kNotice) {
    // The line is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    spdlog::info("{}", line);
    return;
  }
  spdlog::warn("security: {}", line);
  if (file_ != nullptr) file_->warn("security: {}", line);
}

}  // namespace quillmere::accounts
