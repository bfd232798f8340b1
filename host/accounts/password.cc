// Argon2id password hashes through libsodium.
#include "host/accounts/password.h"

#include <sodium.h>

#include <string_view>

namespace quillmere::accounts {
namespace {

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure. The static runs it once, even with several threads calling.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// 57 characters, so the default length of 16 gives about 93 bits of randomness.
constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

}  // namespace

bool valid_password(std::string_view password) {
  if (password.size() < kPasswordShortest ||
      password.size() > kPasswordLongest) {
    return false;
  }
  for (char c : password) {
    unsigned char u = static_cast<unsigned char>(c);
    // Accepts space (0x20) to tilde (0x7E). Control characters, DEL and every byte of a multi-byte
    // UTF-8 character are refused.
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

PasswordLimits shipped_limits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE,
          crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::optional<std::string> hash_password(std::string_view password,
                                         PasswordLimits limits) {
  if (!sodium_ready()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  // Each call draws a fresh salt, so the same password gives a different string each time. Compare
  // through password_matches, never by string equality.
  if (crypto_pwhash_str(hash, password.data(), password.size(), limits.passes,
                        limits.memory_bytes) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

// The hash reads "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$salt$digest".
std::optional<std::size_t> hash_memory(std::string_view hash) {
  std::size_t at = hash.find("$m=");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t kib = 0;
  bool any = false;
  // The bound is tested before each digit, so kib stays below 10 x 2^40 + 10 and the final
  // multiplication fits in 64 bits. For "m=65536" the result is 67108864 bytes, or 64 MiB.
  for (std::size_t i = at + 3; i < hash.size() && hash[i] >= '0' &&
                               hash[i] <= '9' && kib < (std::size_t{1} << 40);
       ++i) {
    kib = kib * 10 + static_cast<std::size_t>(hash[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return kib * 1024;
}

const std::string& dummy_hash() {
  static const std::string hash = [] {
    std::string secret = generate_password(32);
    std::optional<std::string> made = hash_password(secret);
    // The string's destructor would free the text without clearing it.
    sodium_memzero(secret.data(), secret.size());
    return made.value_or(std::string());
  }();
  return hash;
}

bool password_matches(std::string_view hash, std::string_view password) {
  // The size limit leaves room for at least one zero byte after the copy.
  if (!sodium_ready() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
    return false;
  // The hash must be NUL-terminated for libsodium.
  char terminated[crypto_pwhash_STRBYTES] = {};
  hash.copy(terminated, hash.size());
  return crypto_pwhash_str_verify(terminated, password.data(),
                                  password.size()) == 0;
}

std::string generate_password(std::size_t length) {
  std::string password;
  if (!sodium_ready()) return password;
  password.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    // randombytes_uniform avoids the bias that a plain remainder would give towards the first
    // letters.
    uint32_t pick =
        randombytes_uniform(static_cast<uint32_t>(kPasswordAlphabet.size()));
    password.push_back(kPasswordAlphabet[pick]);
  }
  return password;
}

}  // namespace quillmere::accounts
