// Child processes of the load benchmark.
#include "bench/load/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;

// Port and address are stored in network byte order, hence htons and htonl. Port 0, as free_port
// passes it, leaves the choice to bind.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Probes with a real connection that is closed at once, so a server that comes up sees one brief
// caller that sends nothing.
bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// In the child: the working folder, the environment, the log as stdout
// and stderr, `input_fd` (or /dev/null) as stdin; then exec. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const fs::path& directory,
                             const std::vector<std::string>& environment,
                             const fs::path& log, int input_fd) {
  // A server left behind by a benchmark that died would hold its port and
  // folder: it goes with the benchmark.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Done before the log is opened and the program run, so relative paths for either are resolved
  // in `directory`. Set-up failures exit with 126, a failed exec with 127; _exit leaves the
  // parent's copied stdio buffers unflushed.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  // putenv keeps the pointer, not a copy: the strings must stay alive until execv.
  for (const std::string& entry : environment) {
    ::putenv(const_cast<char*>(entry.c_str()));
  }
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (input_fd < 0) input_fd = ::open("/dev/null", O_RDONLY);
  if (out < 0 || input_fd < 0) ::_exit(126);
  ::dup2(input_fd, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// A child killed by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143.
int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The socket is closed before returning, so the number is not reserved for the caller. Returns 0
// when any step fails.
uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 &&
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv,
                             const fs::path& directory,
                             const std::vector<std::string>& environment,
                             const fs::path& log, uint16_t port)
    : port_(port) {
  pid_ = ::fork();
  if (pid_ == 0) exec_child(argv, directory, environment, log, -1);
  if (pid_ < 0) return;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Each round looks for an exit before it tries to connect, so a server that dies at start does
  // not cost the whole minute. After a time-out pid_ stays set with ready_ false, and stop() still
  // ends the child.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped and its number may be reused, so stop() must not signal it.
      pid_ = -1;  // it stopped: see the log
      return;
    }
    if (accepts(port_)) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ServerProcess::~ServerProcess() { stop(); }

long ServerProcess::resident_kib() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the blanks and stops at the unit: "VmRSS:   20480 kB" gives 20480.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Clearing pid_ at the end makes a second call, such as the destructor's, return -1 without
// signalling.
int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With WNOHANG, 0 means still running; once the child has ended, the call reaps it and fills
  // `status`.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  ready_ = false;
  return exit_status(status);
}

int run_program(const std::vector<std::string>& argv, const fs::path& directory,
                const std::vector<std::string>& environment,
                const std::string& input, const fs::path& log) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  // The child drops its copy of the write end first; holding it, it would never see its input end.
  if (pid == 0) {
    ::close(pipe_fds[1]);
    exec_child(argv, directory, environment, log, pipe_fds[0]);
  }
  ::close(pipe_fds[0]);
  if (pid < 0) {
    ::close(pipe_fds[1]);
    return -1;
  }
  const char* data = input.data();
  std::size_t left = input.size();
  // A write may take only part of the data, so the rest is offered again from where it stopped.
  while (left > 0) {
    const ssize_t n = ::write(pipe_fds[1], data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[1]);
  // The write end is closed before this wait: a program reading to end of file would otherwise
  // never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return exit_status(status);
}

}  // namespace quillmere::bench
