// A small module of the tests' own, registered through the host interface
// as a real module is, to drive the host's routing, areas, events and
// lifecycle. Each routine records what it saw in log(); input lines are
// commands (see test_module.cc) so a test can make the module call any
// host operation at a known moment.
#ifndef QUILLMERE_TESTS_HOST_CORE_TEST_MODULE_H_
#define QUILLMERE_TESTS_HOST_CORE_TEST_MODULE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace quillmere::testing::test_module {

// The message file the module opens (QUIMET.MCV of the harness home).
inline constexpr const char* kMessageFile =
    "message 1 {Hello %s\\r}\n"
    "option 4 key {GOLD}\n"
    "option 5 key {}\n";

// The size of the module area it declares.
inline constexpr std::size_t kAreaSize = 100;

// The module's start-up entry, for Harness::load_module.
void start_up();

// Harness options for a host running only this module: the boards are not
// loaded, the home holds kMessageFile.
HarnessOptions harness_options(int channels = 4);

// Events seen since the last clear, as "<routine> <details>".
std::vector<std::string>& log();
int module_number();

}  // namespace quillmere::testing::test_module

#endif  // QUILLMERE_TESTS_HOST_CORE_TEST_MODULE_H_
