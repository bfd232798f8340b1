// What the SSH front needs of the board to log a caller on before any
// channel exists: SSH authenticates first and opens the session after.
#ifndef QUILLMERE_HOST_SSH_SSH_LOGON_H_
#define QUILLMERE_HOST_SSH_SSH_LOGON_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::ssh {

class SshLogon {
 public:
  // The account's User-ID as stored on a match; nothing otherwise.
  using Checked = std::function<void(std::optional<std::string> user_id)>;

  // Checks `password` for `user_id` from `address` as the logon dialogue
  // does (the same throttle, hashing off the loop, the same log lines). An
  // unknown User-ID, a wrong password and a throttled attempt are refused
  // alike. `done` runs on the loop thread, later or at once.
  virtual void check_password(const std::string& user_id, std::string password,
                              const std::string& address, Checked done) = 0;
  // The User-ID of the account `user_id` when it holds the public key
  // `key` ("type base64"); nothing otherwise.
  virtual std::optional<std::string> key_owner(const std::string& user_id,
                                               std::string_view key) = 0;

 protected:
  ~SshLogon() = default;
};

}  // namespace quillmere::ssh

#endif  // QUILLMERE_HOST_SSH_SSH_LOGON_H_
