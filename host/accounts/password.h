// Passwords: Argon2id hashes through libsodium, their check, the rules a
// new password must meet, and generated passwords for the sysop account.
//
// A hash is libsodium's self-describing string (algorithm, limits, salt and
// digest), so the limits can be raised later without breaking stored
// hashes. Hashing takes the interactive limits: tens of milliseconds and 64
// MiB for the moment it runs. No function here keeps, logs or prints a
// password; callers must not either.
#ifndef QUILLMERE_HOST_ACCOUNTS_PASSWORD_H_
#define QUILLMERE_HOST_ACCOUNTS_PASSWORD_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/account_store.h"

namespace quillmere::accounts {

// The lengths a password may have (in host/core so the settings' help can
// quote them), and "6 to 100" for messages.
using core::kPasswordLongest;
using core::kPasswordShortest;
using core::password_lengths;

// Whether `password` may be chosen: kPasswordShortest to kPasswordLongest
// printable ASCII characters (a line the host accepts holds no others).
bool valid_password(std::string_view password);

// The cost of an Argon2id hash: passes over its memory, and the memory.
struct PasswordLimits {
  unsigned long long passes;
  std::size_t memory_bytes;
};

// The limits every new hash is made with (libsodium's interactive ones).
PasswordLimits shipped_limits();

// The Argon2id hash string of `password` made with `limits`; nothing when
// libsodium cannot be started or runs out of memory.
[[nodiscard]] std::optional<std::string> hash_password(
    std::string_view password, PasswordLimits limits = shipped_limits());

// The memory a check against `hash` takes (its m= parameter); nothing for a
// hash that does not name it.
std::optional<std::size_t> hash_memory(std::string_view hash);

// A hash made once per process with the shipped limits from a random
// password nobody knows, so that a logon under an unknown id costs the same
// check as one under a real id. Thread-safe; the first call makes it.
const std::string& dummy_hash();

// Whether `password` matches `hash` (a string made by hash_password). False
// for an empty or malformed hash.
[[nodiscard]] bool password_matches(std::string_view hash,
                                    std::string_view password);

// A new random password of `length` letters and digits, without those that
// are easily mistaken for one another (0/O, 1/l/I).
std::string generate_password(std::size_t length = 16);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_PASSWORD_H_
