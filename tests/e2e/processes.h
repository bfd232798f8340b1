// Processes for the end-to-end tests: the real server (quillmere serve on
// an ephemeral port of 127.0.0.1) and expect scripts that drive the real
// telnet client against it. Every wait is bounded; a child that outlives
// its bound is killed.
#ifndef QUILLMERE_TESTS_E2E_PROCESSES_H_
#define QUILLMERE_TESTS_E2E_PROCESSES_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::testing {

// Starts `args` (argv[0] is a path) with standard output and error going to
// `output`, and the environment plus `env` ("NAME=value"); the process id.
pid_t spawn(const std::vector<std::string>& args,
            const std::filesystem::path& output,
            const std::vector<std::string>& env = {});

// Waits for `pid` at most `limit`, then kills it; its exit code, or -1
// when it did not exit normally.
int wait_exit(pid_t pid, std::chrono::seconds limit);

std::string read_file(const std::filesystem::path& path);

// The quillmere server of this build on a home.
class ServerProcess {
 public:
  // Starts `quillmere serve --home home --listen 127.0.0.1:0 --ssh-listen
  // 127.0.0.1:0 --web-listen 127.0.0.1:0` and waits for its "Listening on" line
  // (port() is 0 when it never came; ssh_port() when SSH did not listen).
  ServerProcess(const std::filesystem::path& home,
                const std::vector<std::string>& env = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  int ssh_port() const { return ssh_port_; }
  // Everything the server wrote (log on standard error, the generated
  // password on standard output).
  std::string output() const { return read_file(output_); }
  // Waits until the output holds `text`; whether it came within `limit`.
  bool wait_for_output(const std::string& text,
                       std::chrono::seconds limit = std::chrono::seconds(20));
  // SIGTERM, then the exit code (bounded).
  int stop();
  // SIGKILL, as a crash would end it; waits until it is gone.
  void kill_hard();

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int port_ = 0;
  int ssh_port_ = 0;
};

// Runs tests/e2e/scripts/<script> with expect, its arguments after it;
// the exit code (0: every step of the script was seen). The transcript is
// left in `transcript`.
int run_expect(const std::string& script, const std::vector<std::string>& args,
               const std::filesystem::path& transcript);

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_E2E_PROCESSES_H_
