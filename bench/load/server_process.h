// A server under test, run as a child process: started from an argument
// list with its output going to a log file, ready once it accepts a
// connection on 127.0.0.1, stopped with SIGTERM. Its resident memory is
// read from /proc.
#ifndef QUILLMERE_BENCH_LOAD_SERVER_PROCESS_H_
#define QUILLMERE_BENCH_LOAD_SERVER_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::bench {

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t free_port();

class ServerProcess {
 public:
  // Starts `argv` (argv[0] a path) in `directory` with `environment`
  // ("NAME=value") added, and waits up to a minute for it to accept on
  // `port`. ready() tells whether it did.
  ServerProcess(const std::vector<std::string>& argv,
                const std::filesystem::path& directory,
                const std::vector<std::string>& environment,
                const std::filesystem::path& log, uint16_t port);
  // Stops the server if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  // Resident memory (VmRSS) in KiB; 0 when it cannot be read.
  long resident_kib() const;
  // SIGTERM, then SIGKILL after 20 seconds; the exit status (128 + signal
  // when killed by one), -1 when not running.
  int stop();

 private:
  pid_t pid_ = -1;
  uint16_t port_;
  bool ready_ = false;
};

// Runs `argv` to completion with `input` on its standard input and its
// output appended to `log`; its exit status (-1 when it cannot run).
int run_program(const std::vector<std::string>& argv,
                const std::filesystem::path& directory,
                const std::vector<std::string>& environment,
                const std::string& input, const std::filesystem::path& log);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_SERVER_PROCESS_H_
