// The reserved user ids, compared in one folded form: upper case, blanks
// removed.
#include "host/accounts/reserved_ids.h"

#include <array>
#include <string>

#include "host/core/account_store.h"

namespace quillmere::accounts {
namespace {

constexpr std::array<std::string_view, 3> kReservedFolded = {
    "SYSOP",
    "ANONYMOUS",
    "ALLUSERS",
};

std::string folded_without_blanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\t') kept += c;
  }
  return core::fold_case(kept);
}

}  // namespace

bool is_reserved_user_id(std::string_view user_id) {
  const std::string folded = folded_without_blanks(user_id);
  for (std::string_view reserved : kReservedFolded) {
    if (folded == reserved) return true;
  }
  return false;
}

}  // namespace quillmere::accounts
