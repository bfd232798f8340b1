// ssh_burst_bench <bin>: what a burst of SSH logons costs the users already
// on. `quillmere serve` runs with telnet and SSH; 20 telnet users at the top
// menu ask for the who list in a closed loop, and their lines' latencies
// are taken in windows without SSH traffic and in windows during which 100
// SSH clients (libssh, one thread each, all at once) make their key
// exchange, log on with a password, open a shell, reach the top menu and
// log off. Rounds alternate the two (3 of each); the figure is the others'
// p99 during the bursts against their p99 without, pooled over the rounds.
//
// The accounts' password hash takes libsodium's least limits (as the load
// benchmark's), so the figure measures the key exchanges and the sessions,
// not Argon2id on the password threads.
#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/server_process.h"
#include "bench/support/figures.h"
#include "bench/support/temp_folder.h"
#include "host/accounts/account_file.h"

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOthers = 20;
constexpr int kBurst = 100;
constexpr int kRounds = 3;
constexpr auto kQuietWindow = std::chrono::seconds(2);
constexpr const char* kPassword = "bench-pw-1";
constexpr std::string_view kSelect = "Select: ";

std::string other_name(int i) { return "other" + std::to_string(100 + i); }
std::string burst_name(int i) { return "burst" + std::to_string(100 + i); }

bool write_settings(const fs::path& home, uint16_t port, uint16_t ssh_port,
                    const fs::path& bin) {
  std::ofstream out(home / "quillmere.toml", std::ios::trunc);
  out << "listen = \"127.0.0.1:" << port << "\"\n"
      << "ssh_listen = \"127.0.0.1:" << ssh_port << "\"\n"
      << "max_channels = 256\nconnections_per_address = 256\n"
      << "idle_timeout_minutes = 0\n"
      << "module_dir = \"" << bin.string() << "\"\n"
      << "\n[[modules]]\nfile = \"QUIMET.so\"\ncode = \"QMT\"\n";
  return static_cast<bool>(out);
}

bool make_accounts(const fs::path& home) {
  if (sodium_init() < 0) return false;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, kPassword, std::strlen(kPassword),
                        crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN) != 0) {
    return false;
  }
  auto file = accounts::AccountFile::open(home / accounts::kAccountsFileName);
  if (!file.ok()) return false;
  for (int i = 0; i < kOthers + kBurst; ++i) {
    core::Account account;
    account.user_id = i < kOthers ? other_name(i) : burst_name(i - kOthers);
    account.password_hash = hash;
    if (!file.value()->add(account)) return false;
  }
  return true;
}

// ---- The telnet users ------------------------------------------------------

// A blocking telnet client that answers no negotiation (line mode).
class TelnetUser {
 public:
  explicit TelnetUser(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
        0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TelnetUser() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Sends `line` (unless empty) and reads until the text ends with `end`.
  bool say(const std::string& line, std::string_view end) {
    if (fd_ < 0) return false;
    if (!line.empty()) {
      std::string bytes = line + "\r\n";
      if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(bytes.size())) {
        return false;
      }
    }
    text_.clear();
    char buffer[4096];
    while (text_.size() < end.size() ||
           text_.compare(text_.size() - end.size(), end.size(), end) != 0) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(buffer[i]);
        if (skip_ > 0) {
          --skip_;
        } else if (c == 0xFF) {
          skip_ = 2;  // IAC <command> <option>
        } else {
          text_.push_back(static_cast<char>(c));
        }
      }
    }
    return true;
  }

 private:
  int fd_ = -1;
  int skip_ = 0;
  std::string text_;
};

struct Sample {
  Clock::time_point done;
  double micros;
};

// The users at the top menu, asking for the who list until stopped.
class Others {
 public:
  bool start(uint16_t port) {
    std::atomic<int> ready = 0;
    for (int i = 0; i < kOthers; ++i) {
      threads_.emplace_back([this, port, i, &ready] { run(port, i, ready); });
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (ready < kOthers && failed_ == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready == kOthers;
  }
  void stop() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  // The latencies of lines answered in [from, to), in microseconds.
  std::vector<double> between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const Sample& s : samples_) {
      if (s.done >= from && s.done < to) out.push_back(s.micros);
    }
    return out;
  }
  int failed() const { return failed_; }

 private:
  void run(uint16_t port, int i, std::atomic<int>& ready) {
    TelnetUser user(port);
    if (!user.say("", "User-ID (or NEW): ") ||
        !user.say(other_name(i), "Password: ") ||
        !user.say(kPassword, kSelect)) {
      ++failed_;
      return;
    }
    ++ready;
    std::vector<Sample> mine;
    while (!stop_) {
      auto sent = Clock::now();
      if (!user.say("W", kSelect)) {
        ++failed_;
        break;
      }
      auto done = Clock::now();
      mine.push_back(
          {done,
           std::chrono::duration<double, std::micro>(done - sent).count()});
    }
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), mine.begin(), mine.end());
  }

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> failed_ = 0;
  std::mutex mutex_;
  std::vector<Sample> samples_;
};

// ---- The SSH burst ---------------------------------------------------------

// What the channel sends until `text` came; false on an error or a close.
bool read_until(ssh_channel channel, std::string_view text) {
  std::string got;
  char buffer[2048];
  while (got.find(text) == std::string::npos) {
    int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 30000);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// One SSH caller: key exchange, password, shell, top menu, goodbye.
bool ssh_logon(uint16_t port, const std::string& user) {
  ssh_session session = ssh_new();
  if (session == nullptr) return false;
  int port_number = port;
  long timeout = 30;
  bool no = false;
  ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session, SSH_OPTIONS_PORT, &port_number);
  ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  bool ok =
      ssh_connect(session) == SSH_OK &&
      ssh_userauth_password(session, nullptr, kPassword) == SSH_AUTH_SUCCESS;
  ssh_channel channel = ok ? ssh_channel_new(session) : nullptr;
  ok = channel != nullptr && ssh_channel_open_session(channel) == SSH_OK &&
       ssh_channel_request_pty_size(channel, "xterm", 80, 24) == SSH_OK &&
       ssh_channel_request_shell(channel) == SSH_OK &&
       read_until(channel, kSelect) &&
       ssh_channel_write(channel, "G\r", 2) == 2;
  if (ok) read_until(channel, "Call again");
  if (channel != nullptr) ssh_channel_free(channel);
  ssh_disconnect(session);
  ssh_free(session);
  return ok;
}

// Every burst caller at once; how many logged on.
int burst(uint16_t port) {
  std::atomic<int> done = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kBurst; ++i) {
    threads.emplace_back([&done, port, i] {
      if (ssh_logon(port, burst_name(i))) ++done;
    });
  }
  for (auto& thread : threads) thread.join();
  return done;
}

double p99(std::vector<double> values) {
  if (values.empty()) return kFailed;
  std::sort(values.begin(), values.end());
  std::size_t at = (values.size() * 99) / 100;
  return values[std::min(at, values.size() - 1)];
}

// Whether an SSH server answers on `port` with its version line (waiting a
// little for it to start).
bool answers_ssh(uint16_t port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char head[8] = {};
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                        sizeof address) == 0 &&
              ::recv(fd, head, sizeof head, MSG_WAITALL) == sizeof head &&
              std::string_view(head, sizeof head) == "SSH-2.0-";
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(const fs::path& bin) {
  TempFolder work("ssh-burst");
  const fs::path home = work.path() / "home";
  if (run_program(
          {(bin / "quillmere").string(), "init", "--home", home.string()},
          work.path(), {}, "", work.path() / "init.log") != 0) {
    std::fprintf(stderr, "ssh_burst_bench: quillmere init failed\n");
    return 1;
  }
  const uint16_t port = free_port();
  const uint16_t ssh_port = free_port();
  if (!write_settings(home, port, ssh_port, bin) || !make_accounts(home)) {
    std::fprintf(stderr, "ssh_burst_bench: the installation failed\n");
    return 1;
  }
  ServerProcess server(
      {(bin / "quillmere").string(), "serve", "--home", home.string()}, home,
      {}, work.path() / "serve.log", port);
  if (!server.ready() || !answers_ssh(ssh_port)) {
    std::fprintf(stderr, "ssh_burst_bench: the server did not start:\n%s\n",
                 read_text(work.path() / "serve.log").c_str());
    return 1;
  }
  Others others;
  if (!others.start(port)) {
    others.stop();
    std::fprintf(stderr, "ssh_burst_bench: the telnet users did not log on\n");
    return 1;
  }
  struct Window {
    Clock::time_point from, to;
  };
  std::vector<Window> quiet_windows, burst_windows;
  int logged_on = 0;
  double burst_seconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto quiet_start = Clock::now();
    std::this_thread::sleep_for(kQuietWindow);
    quiet_windows.push_back({quiet_start, Clock::now()});
    auto burst_start = Clock::now();
    logged_on += burst(ssh_port);
    burst_windows.push_back({burst_start, Clock::now()});
    burst_seconds += std::chrono::duration<double>(burst_windows.back().to -
                                                   burst_windows.back().from)
                         .count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  others.stop();  // the users hand their samples over as they stop
  std::vector<double> quiet, busy;
  for (const Window& w : quiet_windows) {
    std::vector<double> got = others.between(w.from, w.to);
    quiet.insert(quiet.end(), got.begin(), got.end());
  }
  for (const Window& w : burst_windows) {
    std::vector<double> got = others.between(w.from, w.to);
    busy.insert(busy.end(), got.begin(), got.end());
  }
  const bool sound = logged_on == kRounds * kBurst && others.failed() == 0 &&
                     !quiet.empty() && !busy.empty();
  std::printf(
      "ssh burst: %d of %d SSH logons, %.2f s per burst of %d; the "
      "others' lines: %zu quiet, %zu during bursts\n",
      logged_on, kRounds * kBurst, burst_seconds / kRounds, kBurst,
      quiet.size(), busy.size());
  record_figure({.group = "ssh",
                 .name = "others' p99 during a burst of 100 SSH logons",
                 .value = sound ? p99(busy) : kFailed,
                 .reference = p99(quiet),
                 .unit = "us",
                 .target = Target::kRatioAtMost,
                 .bound = 3,
                 .reference_name = "their p99 without SSH logons"});
  record_figure({.group = "ssh",
                 .name = "SSH logons per second in a burst of 100",
                 .value = sound ? kBurst / (burst_seconds / kRounds) : kFailed,
                 .reference = 0,
                 .unit = "logons/s",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "-"});
  return sound ? 0 : 1;
}

}  // namespace
}  // namespace quillmere::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ssh_burst_bench <bin folder>\n");
    return 2;
  }
  return quillmere::bench::run(std::filesystem::absolute(argv[1]));
}
