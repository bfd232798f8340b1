// Runs the quillmere program as a child process for the tool tests: its
// arguments, what it reads on standard input, and what it printed and
// returned. The child is killed when it runs past a generous limit, so a
// hanging tool fails its test instead of stopping the run.
#ifndef QUILLMERE_TESTS_TOOLS_CHILD_PROCESS_H_
#define QUILLMERE_TESTS_TOOLS_CHILD_PROCESS_H_

#include <string>
#include <vector>

namespace quillmere::testing {

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// The quillmere program of this build.
std::string quillmere_program();

// Runs `program` with `args`, `input` on its standard input.
ChildResult run_child(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& input = "");

// run_child of quillmere_program().
ChildResult run_quillmere(const std::vector<std::string>& args,
                          const std::string& input = "");

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_TOOLS_CHILD_PROCESS_H_
