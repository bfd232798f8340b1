// The security log: one stable line per refused logon, ban and kick, each
// with the client's address, for the sysop and for tools such as fail2ban
// that act on addresses. The lines, after the log's date, time and level:
//
//   security: refused logon from ADDR for ID: REASON
//   security: refused logon from ADDR for an unknown User-ID: REASON
//   security: banned ADDR for N minutes after F failed logons
//   security: refused connection from ADDR: banned for N more minutes
//   security: kicked ADDR: REASON
//
// ID appears only when it names an account (so a password typed at the
// User-ID prompt is never logged); REASON is one of a few fixed texts.
//
// The log is bounded: per address and kind, at most kLinesPerMinute lines
// a minute are written, and at most kTotalPerMinute of all addresses
// together; the rest are counted and summarised once the minute is over
// ("... 5,123 more refused logons from ADDR in the last minute"), so an
// attacker cannot fill the disk through it.
//
// Lines go to spdlog's default logger (at warning level) and, when given,
// to a file of their own that nothing else writes to. Time comes from the
// host's clock. Single-threaded.
#ifndef QUILLMERE_HOST_ACCOUNTS_SECURITY_LOG_H_
#define QUILLMERE_HOST_ACCOUNTS_SECURITY_LOG_H_

#include <spdlog/logger.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/clock.h"

namespace quillmere::accounts {

class SecurityLog {
 public:
  static constexpr int kLinesPerMinute = 10;
  static constexpr int kTotalPerMinute = 600;
  // Addresses whose counts are kept at most; beyond, they share one count.
  static constexpr std::size_t kMaxAddresses = 4096;

  explicit SecurityLog(const core::Clock& clock) : clock_(clock) {}
  ~SecurityLog();
  SecurityLog(const SecurityLog&) = delete;
  SecurityLog& operator=(const SecurityLog&) = delete;

  // Also writes the lines to `path` (appending; created when missing). The
  // reason when the file cannot be opened; empty on success.
  [[nodiscard]] std::string open_file(const std::filesystem::path& path);

  // `account` is the account's id, or empty for an id that names none.
  void refused_logon(std::string_view address, std::string_view account,
                     std::string_view reason);
  void banned(std::string_view address, std::chrono::seconds length,
              int failures);
  void refused_connection(std::string_view address, std::chrono::seconds left);
  void kicked(std::string_view address, std::string_view reason);
  // Any other line a caller can make the server write again and again (a
  // connection turned away, say): written to the main log at info level,
  // bounded like the security lines, each distinct text on its own.
  void notice(std::string_view text);

  // Writes the summaries of minutes that are over (also done by each new
  // line).
  void flush();

 private:
  enum class Kind { kRefusedLogon, kBan, kRefusedConnection, kKick, kNotice };
  struct Minute {
    std::chrono::steady_clock::time_point start{};
    int written = 0;
    long long held_back = 0;
  };

  void write(Kind kind, std::string_view address, std::string_view text);
  bool admit(Minute& minute, std::chrono::steady_clock::time_point now,
             int limit);
  void summarise(Kind kind, std::string_view address, long long count);
  void emit(Kind kind, const std::string& line);

  const core::Clock& clock_;
  std::shared_ptr<spdlog::logger> file_;
  // By kind and address ("<kind> <address>").
  std::unordered_map<std::string, Minute> minutes_;
  Minute total_;
  Minute notices_total_;
  long long overflow_held_back_ = 0;  // of addresses beyond kMaxAddresses
};

// "5,123": a count with thousands separated, as the summaries show it.
std::string grouped(long long count);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_SECURITY_LOG_H_
