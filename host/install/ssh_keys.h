// The SSH front's keys: the installation's host key and the public keys
// callers log on with.
//
// The host key is an Ed25519 key in OpenSSH's private key format, in the
// installation folder as kHostKeyFileName, readable by its owner only. It
// is made when missing (by `quillmere init`, and by `serve` when the file
// is gone); one that exists but cannot be read or parsed is an error that
// names the file, never replaced, since replacing it would make every
// caller's client warn of a changed host.
#ifndef QUILLMERE_HOST_INSTALL_SSH_KEYS_H_
#define QUILLMERE_HOST_INSTALL_SSH_KEYS_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssh_key_struct;

namespace quillmere::install {

inline constexpr const char* kHostKeyFileName = "ssh_host_ed25519_key";

// An owned libssh key.
struct KeyFree {
  void operator()(ssh_key_struct* key) const;
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

struct HostKey {
  Key key;                  // null on failure
  std::string fingerprint;  // "SHA256:..." as OpenSSH shows it
  bool made = false;        // the file was made by this call
  std::string error;        // names the file; empty on success
};

// Reads the host key at `path`, or makes it (mode 0600) when there is no
// file there.
HostKey load_or_make_host_key(const std::filesystem::path& path);

// The fingerprint of `key` as OpenSSH shows it ("SHA256:..."); empty when
// it cannot be made.
std::string fingerprint(const ssh_key_struct* key);

// A public key line as in authorized_keys ("ssh-ed25519 AAAA... comment")
// reduced to "type base64" (the comment dropped); nothing, with the reason
// in `error`, when it is not a public key libssh can read or its type does
// not match its data.
std::optional<std::string> normalized_public_key(std::string_view line,
                                                 std::string& error);

// "type base64" of a key a caller offered.
std::string public_key_text(const ssh_key_struct* key);

}  // namespace quillmere::install

#endif  // QUILLMERE_HOST_INSTALL_SSH_KEYS_H_
