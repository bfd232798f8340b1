// A message file for tests, made from the module's own declaration: every
// message n the module uses reads "M<n>", then one "|%s" or "|%d" for each
// argument it is printed with, then its ending (a blank unless the test
// gives another). A test can therefore tell exactly which message was
// printed with which arguments, and choose per message whether a prompt
// has a hidden default answer (a visible last character) or none.
//
// Options: the numbers get small values within their ranges, keys are
// empty (held by everybody), texts read "KW<n>". A test may replace any
// message's whole text or any option's value.
#ifndef QUILLMERE_TESTS_SUPPORT_FIXTURE_MESSAGES_H_
#define QUILLMERE_TESTS_SUPPORT_FIXTURE_MESSAGES_H_

#include <cstdio>
#include <map>
#include <string>

#include "module/host/catalogue.h"
#include "module/messages/catalogue.h"

namespace quimet::testing {

struct FixtureMessages {
  // Text after "M<n>" and its conversions; " " when not given.
  std::map<int, std::string> endings;
  // Whole texts that replace the generated ones (as the module sees them:
  // "\r" is a carriage return, "%s" a conversion).
  std::map<int, std::string> texts;
  // Option values that replace the defaults.
  std::map<int, std::string> options;
};

// The text between the braces of a message file entry for `text`.
inline std::string escape_message_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "M<n>" and one conversion per declared argument.
inline std::string fixture_message_text(const host::MessageSignature& m) {
  std::string text = "M" + std::to_string(m.number);
  for (int i = 0; i < m.arg_count; ++i) {
    text += m.args[i] == host::ArgKind::kText ? "|%s" : "|%d";
  }
  return text;
}

inline std::string default_option_value(const host::OptionDeclaration& o) {
  switch (o.kind) {
    case host::OptionKind::kNumber:
      return o.number == kMaxTotalMessagesOption ? "500"
                                                 : std::to_string(o.number);
    case host::OptionKind::kKey:
      return "";
    case host::OptionKind::kText:
      return "KW" + std::to_string(o.number);
  }
  return "";
}

inline const char* option_kind_word(host::OptionKind kind) {
  switch (kind) {
    case host::OptionKind::kNumber:
      return "number";
    case host::OptionKind::kKey:
      return "key";
    case host::OptionKind::kText:
      return "text";
  }
  return "text";
}

// The whole file.
inline std::string fixture_message_file(const FixtureMessages& fixture = {}) {
  const host::MessageCatalogue& catalogue = message_catalogue();
  std::string file = "# generated for tests\n";
  for (const host::MessageSignature& m : catalogue.messages) {
    std::string text;
    if (auto given = fixture.texts.find(m.number);
        given != fixture.texts.end()) {
      text = given->second;
    } else {
      auto ending = fixture.endings.find(m.number);
      text = fixture_message_text(m) +
             (ending != fixture.endings.end() ? ending->second : " ");
    }
    file += "message " + std::to_string(m.number) + " {" +
            escape_message_text(text) + "}\n";
  }
  for (const host::OptionDeclaration& o : catalogue.options) {
    auto given = fixture.options.find(o.number);
    const std::string value = given != fixture.options.end()
                                  ? given->second
                                  : default_option_value(o);
    file += "option " + std::to_string(o.number) + " " +
            option_kind_word(o.kind) + " {" + escape_message_text(value) +
            "}\n";
  }
  return file;
}

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_SUPPORT_FIXTURE_MESSAGES_H_
