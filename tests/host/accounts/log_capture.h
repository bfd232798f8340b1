// Captures what the host logs (spdlog's default logger) while in scope, so
// a test can check the log lines an event writes and that no secret is in
// them. Restores the logger it replaced.
#ifndef QUILLMERE_TESTS_HOST_ACCOUNTS_LOG_CAPTURE_H_
#define QUILLMERE_TESTS_HOST_ACCOUNTS_LOG_CAPTURE_H_

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace quillmere::testing {

class LogCapture {
 public:
  LogCapture() : saved_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(stream_);
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(saved_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far, one event per line.
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> saved_;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_HOST_ACCOUNTS_LOG_CAPTURE_H_
