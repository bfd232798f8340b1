// Argon2id password hashes through libsodium.
#include "host/accounts/password.h"

#include <sodium.h>

#include <string_view>

namespace quillmere::accounts {
namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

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
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

std::optional<std::string> hash_password(std::string_view password) {
  if (!sodium_ready()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

bool password_matches(std::string_view hash, std::string_view password) {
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
    uint32_t pick =
        randombytes_uniform(static_cast<uint32_t>(kPasswordAlphabet.size()));
    password.push_back(kPasswordAlphabet[pick]);
  }
  return password;
}

}  // namespace quillmere::accounts
