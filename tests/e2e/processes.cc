// Processes for the end-to-end tests.
#include "tests/e2e/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// Starts child processes, watches them by polling and ends them. spawn forks and runs a program
// with its output in a file; wait_exit collects the exit code and kills the child after the limit.
// ServerProcess builds on both: the server picks its own ports, so the constructor reads them back
// from the log, and wait_for_output rereads that file until a text appears. pid_ is positive while
// the child has not been collected and -1 afterwards, which keeps stop and kill_hard from
// signalling a process that is gone.
extern char** environ;

namespace quillmere::testing {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

// The pointers lead into the strings of `texts`, so that vector must stay alive and unchanged
// while they are used; the closing null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& args,
            const std::filesystem::path& output,
            const std::vector<std::string>& env) {
  std::vector<std::string> argv = args;
  std::vector<std::string> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.emplace_back(*e);
  envp.insert(envp.end(), env.begin(), env.end());
  // Both arrays are built before fork, so the child has no memory to allocate between fork and
  // execve.
  std::vector<char*> argv_p = pointers(argv);
  std::vector<char*> envp_p = pointers(envp);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    if (null >= 0) ::dup2(null, 0);
    ::setpgid(0, 0);  // its own group: a stop reaches its children too
    ::execve(argv_p[0], argv_p.data(), envp_p.data());
    ::_exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    // The negative pid reaches the whole group that spawn set up; the second kill covers a child
    // that has not yet made its group.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ServerProcess::ServerProcess(const std::filesystem::path& home,
                             const std::vector<std::string>& env)
    : output_(home.parent_path() / (home.filename().string() + ".server.log")) {
  std::string program = std::string(QUILLMERE_BINARY_DIR) + "/bin/quillmere";
  // An earlier server's log must not be read for this one's port.
  std::error_code ignored;
  std::filesystem::remove(output_, ignored);
  pid_ = spawn(
      {program, "serve", "--home", home.string(), "--listen", "127.0.0.1:0",
       "--ssh-listen", "127.0.0.1:0", "--web-listen", "127.0.0.1:0"},
      output_, env);
  if (!wait_for_output("Listening on 127.0.0.1:")) return;
  std::smatch match;
  std::string text = output();
  static const std::regex kListening("Listening on 127\\.0\\.0\\.1:([0-9]+)");
  if (std::regex_search(text, match, kListening)) port_ = std::stoi(match[1]);
  static const std::regex kSshListening(
      "SSH listening on 127\\.0\\.0\\.1:([0-9]+)");
  if (std::regex_search(text, match, kSshListening)) {
    ssh_port_ = std::stoi(match[1]);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
}

bool ServerProcess::wait_for_output(const std::string& text,
                                    std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A server that has ended writes no more, so waiting out the limit is pointless; the output is
    // read once more for a text written just before the end.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it ended
      return output().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int code = wait_exit(pid_, std::chrono::seconds(30));
  pid_ = -1;
  return code;
}

void ServerProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int run_expect(const std::string& script, const std::vector<std::string>& args,
               const std::filesystem::path& transcript) {
  std::vector<std::string> argv = {
      "/usr/bin/expect", "-f",
      std::string(QUILLMERE_SOURCE_DIR) + "/tests/e2e/scripts/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, transcript);
  return wait_exit(pid, std::chrono::seconds(120));
}

}  // namespace quillmere::testing
