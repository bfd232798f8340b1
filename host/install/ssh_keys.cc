// Host key and public keys: see ssh_keys.h.
#include "host/install/ssh_keys.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::install {
namespace {

namespace fs = std::filesystem;

// A string libssh allocated.
struct CharFree {
  // Memory from libssh goes back through libssh's own function. unique_ptr does not call this for
  // a null pointer.
  void operator()(char* text) const { ssh_string_free_char(text); }
};
using LibText = std::unique_ptr<char, CharFree>;

// Writes `text` to a new file at `path` that only its owner may read; the
// reason on failure (and no file left behind).
std::string write_private_file(const fs::path& path, std::string_view text) {
  // O_EXCL refuses any existing name, a symbolic link included, so no earlier key is overwritten.
  // The mode is given at creation, so the file is at no moment open to others.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return path.string() + ": cannot be made: " + std::strerror(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A signal may interrupt a write before any byte went out; that is retried. A short write just
    // advances `written`, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  bool ok = written == text.size() && ::fsync(fd) == 0;
  // close() stands first so that it runs even when `ok` is already false.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    // A partial file left here would be found at the next start and refused as unparsable, instead
    // of a new key being made.
    fs::remove(path, ignored);
    return path.string() + ": cannot be written";
  }
  return std::string();
}

HostKey make_host_key(const fs::path& path) {
  HostKey result;
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) {
    result.error = path.string() + ": an Ed25519 key could not be made";
    return result;
  }
  Key key(made);
  char* exported = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr,
                                    &exported) != SSH_OK) {
    result.error = path.string() + ": the new key could not be written out";
    return result;
  }
  std::string text(exported);
  // The private key's text is wiped before its memory is given back; the copy in `text` is wiped
  // below, ahead of the error return, so both outcomes pass through it.
  sodium_memzero(exported, text.size());
  ssh_string_free_char(exported);
  if (text.empty() || text.back() != '\n') text += '\n';
  result.error = write_private_file(path, text);
  sodium_memzero(text.data(), text.size());
  if (!result.error.empty()) return result;
  // Taken before the move, which leaves `key` empty.
  result.fingerprint = fingerprint(key.get());
  result.key = std::move(key);
  result.made = true;
  return result;
}

}  // namespace

void KeyFree::operator()(ssh_key_struct* key) const { ssh_key_free(key); }

HostKey load_or_make_host_key(const fs::path& path) {
  std::error_code error;
  // Looks at the name itself without following links. A dangling link is therefore not "not
  // found": it is refused below as not a plain file, and no key is made in its place.
  fs::file_status status = fs::symlink_status(path, error);
  // Tested before `error`, which may be set for a missing file as well. Only a missing file leads
  // to a new key; any other trouble is reported, so an existing host key is not silently replaced.
  if (status.type() == fs::file_type::not_found) return make_host_key(path);
  HostKey result;
  if (error) {
    result.error = path.string() + ": " + error.message();
    return result;
  }
  if (status.type() != fs::file_type::regular) {
    result.error = path.string() + ": the SSH host key is not a plain file";
    return result;
  }
  // Asked separately to give the system's reason, such as a permission refused, which the import
  // below would report only as a general failure.
  if (::access(path.c_str(), R_OK) != 0) {
    result.error = path.string() +
                   ": the SSH host key cannot be read: " + std::strerror(errno);
    return result;
  }
  ssh_key loaded = nullptr;
  // No passphrase and no callback to ask for one are given, so an encrypted key fails here.
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr,
                                  &loaded) != SSH_OK ||
      loaded == nullptr) {
    result.error = path.string() +
                   ": the SSH host key cannot be parsed (an unencrypted "
                   "OpenSSH private key is expected)";
    return result;
  }
  Key key(loaded);
  if (ssh_key_type(key.get()) != SSH_KEYTYPE_ED25519) {
    result.error = path.string() + ": the SSH host key is not an Ed25519 key";
    return result;
  }
  result.fingerprint = fingerprint(key.get());
  result.key = std::move(key);
  return result;
}

// Returns the SHA-256 fingerprint in libssh's text form, or the empty string on failure. The casts
// are there because libssh takes non-const keys.
std::string fingerprint(const ssh_key_struct* key) {
  unsigned char* hash = nullptr;
  std::size_t size = 0;
  if (ssh_get_publickey_hash(const_cast<ssh_key>(key),
                             SSH_PUBLICKEY_HASH_SHA256, &hash,
                             &size) != SSH_OK) {
    return std::string();
  }
  LibText text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size));
  // The text is built from the hash, so the hash is released only after it, and on the path where
  // `text` is null too.
  ssh_clean_pubkey_hash(&hash);
  return text ? std::string(text.get()) : std::string();
}

// Imports the key and writes it out again, so the result has one space between type and data and
// no comment. Lines that differ only in spacing or comment give the same text.
std::optional<std::string> normalized_public_key(std::string_view line,
                                                 std::string& error) {
  // Takes the next word off the front of `line`, or returns the empty string when only blanks
  // remain. From "ssh-ed25519 AAAA me" the two calls take the type and the data; " me" stays
  // behind unused.
  auto next_word = [&line]() {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::string();
    line.remove_prefix(start);
    std::size_t end = line.find_first_of(" \t");
    std::string word(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return word;
  };
  std::string type = next_word();
  std::string data = next_word();
  enum ssh_keytypes_e key_type = ssh_key_type_from_name(type.c_str());
  if (type.empty() || data.empty() || key_type == SSH_KEYTYPE_UNKNOWN) {
    error =
        "an SSH public key is \"type base64 [comment]\", for example "
        "\"ssh-ed25519 AAAAC3Nza...\"";
    return std::nullopt;
  }
  ssh_key imported = nullptr;
  if (ssh_pki_import_pubkey_base64(data.c_str(), key_type, &imported) !=
          SSH_OK ||
      imported == nullptr) {
    error = "the SSH public key's data is not a " + type + " key";
    return std::nullopt;
  }
  Key key(imported);
  std::string text = public_key_text(key.get());
  // The type name of the imported key, up to the first space, must equal the one typed, so a key
  // is not accepted under another type's label.
  if (text.empty() || text.substr(0, text.find(' ')) != type) {
    error = "the SSH public key's data is not a " + type + " key";
    return std::nullopt;
  }
  return text;
}

std::string public_key_text(const ssh_key_struct* key) {
  char* data = nullptr;
  if (ssh_pki_export_pubkey_base64(const_cast<ssh_key>(key), &data) != SSH_OK)
    return std::string();
  // Owned at once, so the return for an unnamed type below frees it too.
  LibText owned(data);
  const char* type =
      ssh_key_type_to_char(ssh_key_type(const_cast<ssh_key>(key)));
  if (type == nullptr) return std::string();
  return std::string(type) + " " + owned.get();
}

}  // namespace quillmere::install
