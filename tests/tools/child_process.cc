// Child processes for the tool tests.
#include "tests/tools/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quillmere::testing {
namespace {

// Starts a program with its three standard streams on pipes, feeds and drains them from one poll
// loop, then collects the exit status. The loop runs until both outputs are closed, and the limit
// here bounds it: past 120 seconds the child is killed.
constexpr auto kChildLimit = std::chrono::seconds(120);

// Leaves -1 behind, which poll skips and a second close_fd ignores, so the closing calls after the
// loop are harmless for ends already closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Feeds `input` and reads both outputs until the child closes them.
void exchange(int in, int out, int err, const std::string& input,
              ChildResult& result, pid_t pid) {
  std::size_t written = 0;
  if (input.empty()) close_fd(in);
  auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (out >= 0 || err >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    // The 100 ms timeout brings the loop back to the deadline check even when the child stays
    // silent.
    if (::poll(fds, 3, 100) < 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out : err;
      if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close_fd(fd);
      } else {
        (i == 0 ? result.out : result.err).append(buffer, got);
      }
    }
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t put = ::write(in, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Closing the input tells the child that it has read everything; a failed write means it
      // stopped reading, and its output is still collected.
      if (put <= 0 || written == input.size()) close_fd(in);
    }
  }
  close_fd(in);
  close_fd(out);
  close_fd(err);
}

}  // namespace

std::string quillmere_program() {
  return std::string(QUILLMERE_BINARY_DIR) + "/bin/quillmere";
}

ChildResult run_child(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& input) {
  ChildResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC drops the original pipe ends at exec, while the copies dup2 makes stay open. Without
  // it the child would hold a write end of its own input and never see its end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);  // a child that reads no input
  exchange(in[1], out[0], err[0], input, result, pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed at the limit gives -1, one whose execv failed gives 127.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildResult run_quillmere(const std::vector<std::string>& args,
                          const std::string& input) {
  return run_child(quillmere_program(), args, input);
}

}  // namespace quillmere::testing
