// The host dialogue's shared text work: see dialogue_text.h.
#include "host/accounts/dialogue_text.h"

#include <sodium.h>

namespace quillmere::accounts {

// Strips blanks only, so a tab stays. The result points into `text` and must not outlive it.
std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Cannot fail, as a non-blank was found above.
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string_view first_word(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::size_t end = line.find(' ', start);
  // Without a later blank, npos takes the rest of the line.
  return line.substr(start, end == std::string_view::npos ? end : end - start);
}

bool is_letter(std::string_view word, char letter) {
  // In ASCII the lower-case letter lies 32 above: 'N' is 78, 'n' 110.
  return word.size() == 1 && (word[0] == letter || word[0] == letter + 32);
}

void wipe(std::string& secret) {
  // Comes before clear(), which would leave the bytes in memory.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

std::string user_of(core::Host& host, int channel) {
  const core::Channel* ch = host.channel(channel);
  return ch != nullptr ? std::string(ch->account.user_id) : std::string();
}

}  // namespace quillmere::accounts
