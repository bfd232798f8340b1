// What every fuzz target shares: a check that stops the run with a message
// (a failed check is a finding, like a sanitizer report), and a reader that
// takes a structured input apart.
//
// A target is one function, LLVMFuzzerTestOneInput, built twice: linked with
// libFuzzer under clang by `make fuzz`, and linked with replay_main.cc by the
// ordinary test build, which feeds it every file of the target's corpus.
#ifndef QUILLMERE_TESTS_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
#define QUILLMERE_TESTS_FUZZ_SUPPORT_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The entry point libFuzzer calls, and the replay driver too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace quillmere::fuzz {

// Ends the run: abort() makes libFuzzer keep the input as a crash and makes
// the replay test fail.
[[noreturn]] inline void fail(const char* file, int line,
                              const std::string& what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line,
               what.c_str());
  std::abort();
}

// Takes the leading bytes of an input as settings and leaves the rest as
// the payload. Reading past the end gives zeros, so every input is valid.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // Eight bytes, little-endian first.
  uint64_t u64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(byte()) << (8 * i);
    return value;
  }

  // A length byte, then up to that many bytes.
  std::string_view text() {
    const std::size_t wanted = byte();
    const std::string_view taken = rest_.substr(0, wanted);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  // Everything not read yet.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Bytes shown in a failure message: printable ASCII as it is, others \xHH.
inline std::string shown(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += char(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace quillmere::fuzz

// Stops the run with `what` (a std::string expression) unless `condition`.
#define FUZZ_CHECK(condition, what)                                   \
  do {                                                                \
    if (!(condition))                                                 \
      ::quillmere::fuzz::fail(__FILE__, __LINE__, std::string(what)); \
  } while (false)

#endif  // QUILLMERE_TESTS_FUZZ_SUPPORT_FUZZ_SUPPORT_H_
