// Terminal facts as text: see connection.h.
#include "host/fronts/connection.h"

namespace quillmere::fronts {

std::string describe(const TerminalFacts& facts) {
  std::string text = facts.type.empty() ? "?" : facts.type;
  text += ' ';
  text += facts.columns > 0 ? std::to_string(facts.columns) : "?";
  text += 'x';
  text += facts.rows > 0 ? std::to_string(facts.rows) : "?";
  switch (facts.utf8) {
    case Utf8Support::kUnknown:
      text += " charset ?";
      break;
    case Utf8Support::kNo:
      text += " not UTF-8";
      break;
    case Utf8Support::kYes:
      text += " UTF-8";
      break;
  }
  return text;
}

}  // namespace quillmere::fronts
