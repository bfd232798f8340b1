// The in-memory account store and the user id rules.
#include "host/core/account_store.h"

#include "module/host/text.h"

namespace quillmere::core {

// Makes the keys of by_folded_id_. Every search, insertion and removal must fold the id first, or
// ids differing only in case would count as different accounts.
std::string fold_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = host::to_upper(c);
  return folded;
}

std::string password_lengths() {
  return std::to_string(kPasswordShortest) + " to " +
         std::to_string(kPasswordLongest);
}

bool valid_user_id(std::string_view user_id) {
  // The length test comes first because front() and back() below are undefined on an empty view.
  if (user_id.size() < kUserIdShortest || user_id.size() > kUserIdLongest)
    return false;
  if (user_id.front() == ' ' || user_id.back() == ' ') return false;
  if (user_id.find("  ") != std::string_view::npos) return false;
  for (char c : user_id) {
    // Plain range comparisons keep the rule independent of the locale and refuse bytes above 0x7F,
    // whether char is signed or not.
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != ' ') return false;
  }
  return true;
}

std::optional<Account> MemoryAccountStore::find(
    std::string_view user_id) const {
  auto it = by_folded_id_.find(fold_case(user_id));
  if (it == by_folded_id_.end()) return std::nullopt;
  return it->second;
}

std::vector<Account> MemoryAccountStore::with_prefix(std::string_view prefix,
                                                     std::size_t limit) const {
  std::vector<Account> found;
  std::string folded = fold_case(prefix);
  // Keys sharing a prefix are neighbours in the sorted map, so the first one that differs ends the
  // search. With AL, ANN, ANTON and BOB stored, "an" starts at ANN and stops at BOB; an empty
  // prefix matches every account up to the limit.
  for (auto it = by_folded_id_.lower_bound(folded);
       it != by_folded_id_.end() && found.size() < limit; ++it) {
    if (it->first.compare(0, folded.size(), folded) != 0) break;
    found.push_back(it->second);
  }
  return found;
}

bool MemoryAccountStore::add(const Account& account) {
  if (!valid_user_id(account.user_id)) return false;
  // emplace() leaves an existing entry untouched and reports false, so adding "Ann" when "ANN" is
  // stored changes nothing.
  return by_folded_id_.emplace(fold_case(account.user_id), account).second;
}

bool MemoryAccountStore::update(const Account& account) {
  auto it = by_folded_id_.find(fold_case(account.user_id));
  if (it == by_folded_id_.end()) return false;
  // The key stays correct although the whole account is replaced, since the new id can differ from
  // the old only in case.
  it->second = account;
  return true;
}

bool MemoryAccountStore::remove(std::string_view user_id) {
  return by_folded_id_.erase(fold_case(user_id)) > 0;
}

bool MemoryAccountStore::add_caller(const Caller& caller) {
  callers_.insert(callers_.begin(), caller);
  // An eleventh logon briefly makes eleven entries; the cut drops the last, which is the oldest.
  if (callers_.size() > kLastCallersKept) callers_.resize(kLastCallersKept);
  return true;
}

std::vector<Caller> MemoryAccountStore::last_callers() const {
  return callers_;
}

}  // namespace quillmere::core
