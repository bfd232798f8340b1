// Small declarations for the catalogue tests: a module's message catalogue
// built from lists, owning its storage.
#ifndef QUILLMERE_TESTS_HOST_CATALOGUE_CATALOGUE_FIXTURES_H_
#define QUILLMERE_TESTS_HOST_CATALOGUE_CATALOGUE_FIXTURES_H_

#include <initializer_list>
#include <vector>

#include "module/host/catalogue.h"

namespace quillmere::catalogue::testing {

inline constexpr host::ArgKind T = host::ArgKind::kText;
inline constexpr host::ArgKind N = host::ArgKind::kNumber;

inline host::MessageSignature signature(
    uint16_t number, std::initializer_list<host::ArgKind> args) {
  host::MessageSignature s{};
  s.number = number;
  for (host::ArgKind kind : args) s.args[s.arg_count++] = kind;
  return s;
}

// A declaration; catalogue() views its vectors, so it must outlive the
// catalogue it returns.
struct Declaration {
  std::vector<host::MessageSignature> messages;
  std::vector<host::OptionDeclaration> options;

  host::MessageCatalogue catalogue() const { return {messages, options}; }
};

}  // namespace quillmere::catalogue::testing

#endif  // QUILLMERE_TESTS_HOST_CATALOGUE_CATALOGUE_FIXTURES_H_
