// `quillmere user add | list | delete | set`: the accounts of a home.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/password.h"
#include "host/core/account_store.h"
#include "host/install/home_lock.h"
#include "host/install/ssh_keys.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// One instance serves the user subcommands, each filling and reading the fields of its own
// options. The optional fields keep an option that was not typed, which leaves the account's value
// as it is, apart from one typed with a value such as 0.
struct UserOptions {
  fs::path home;
  std::string name;
  bool sysop = false;
  bool no_sysop = false;
  std::vector<std::string> keys;
  bool no_keys = false;
  bool password_stdin = false;
  std::optional<int> posting_restriction;
  std::vector<std::string> ssh_keys;
  bool no_ssh_keys = false;
  // The terminal settings, as typed (checked by change_terminal).
  std::optional<std::string> charset;
  std::optional<std::string> rows;
  std::optional<std::string> colour;
  std::optional<std::string> editor;
};

// The account's terminal settings after --charset, --rows, --colour and
// --editor; the reason when a value is not one the setting takes.
std::string change_terminal(const UserOptions& o, core::Account& account) {
  // The settings are changed one by one in the caller's copy of the account, so a bad --editor is
  // found after a good --charset has been applied. The caller must drop the copy when a reason
  // comes back; run_set does so by returning before it updates the file.
  core::TerminalSettings& t = account.terminal;
  if (o.charset) {
    auto charset = core::parse_charset(*o.charset);
    if (!charset) return "--charset takes auto, utf-8 or cp437";
    t.charset = *charset;
  }
  if (o.rows) {
    auto rows = core::parse_rows(*o.rows);
    if (!rows) {
      return "--rows takes auto, 0 (no pauses) or " +
             std::to_string(core::kRowsLeast) + " to " +
             std::to_string(core::kRowsMost);
    }
    t.rows = *rows;
  }
  if (o.colour) {
    auto colour = core::parse_colour(*o.colour);
    if (!colour) return "--colour takes on or off";
    t.colour = *colour;
  }
  if (o.editor) {
    auto editor = core::parse_editor(*o.editor);
    if (!editor) return "--editor takes line or full-screen";
    t.editor = *editor;
  }
  return std::string();
}

// The account's SSH keys after --no-ssh-keys (all taken away first) and
// each --ssh-key (added unless held); the reason when a key is not one.
std::string change_ssh_keys(const UserOptions& o, core::Account& account) {
  // Clearing first lets both options be used together to replace the keys: an account holding A
  // and B, given --no-ssh-keys and --ssh-key C, ends with C alone. Without --no-ssh-keys it ends
  // with A, B and C.
  if (o.no_ssh_keys) account.ssh_keys.clear();
  for (const std::string& line : o.ssh_keys) {
    std::string error;
    std::optional<std::string> key =
        install::normalized_public_key(line, error);
    if (!key) return "--ssh-key: " + error;
    bool held = false;
    // Keys are compared in their normalized form, so a key typed twice in one command is also
    // stored once.
    for (const std::string& have : account.ssh_keys) held |= have == *key;
    if (!held) account.ssh_keys.push_back(std::move(*key));
  }
  return std::string();
}

bool is_key_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    // The ranges are spelled out so that the answer does not depend on the locale, as isalnum
    // would. Bytes outside ASCII are refused.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// `keys` with `more` added, each name once (ignoring case).
std::vector<std::string> merged_keys(std::vector<std::string> keys,
                                     const std::vector<std::string>& more) {
  for (const std::string& key : more) {
    bool present = false;
    // The search covers the names added so far, so repeats within `more` are dropped as well:
    // "Staff" with "staff" and "OPS" added gives "Staff" and "OPS", the first spelling staying.
    // Names already in `keys` are not compared with each other, which is why run_set starts from
    // an empty list.
    for (const std::string& have : keys)
      present = present || core::fold_case(have) == core::fold_case(key);
    if (!present) keys.push_back(key);
  }
  return keys;
}

std::string bad_key(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (!is_key_name(key)) return key;
  }
  return std::string();
}

// The password from standard input, checked; the reason in `error`.
std::optional<std::string> password_from_input(const ToolContext& context,
                                               std::string& error) {
  std::optional<std::string> password = input_line(context);
  if (!password) {
    error = "no password on standard input";
  } else if (!accounts::valid_password(*password)) {
    error = "a password has " + accounts::password_lengths() +
            " printable characters";
    // Emptying the result makes a refused password look the same to callers as a missing one: they
    // test the optional and print `error`.
    password.reset();
  }
  return password;
}

// The accounts file a writing command works on: the running server's, or
// that of a home not in use, held locked for as long as this lives.
class WritableAccounts {
 public:
  // Null, with the reason in `error`, when the home's settings cannot be
  // read or the home is in use or its accounts file cannot be opened.
  static std::unique_ptr<WritableAccounts> open(const ToolContext& context,
                                                const fs::path& home,
                                                std::string& error) {
    auto opened = std::unique_ptr<WritableAccounts>(new WritableAccounts());
    if (context.live != nullptr) {
      // Inside the server the command works on the accounts the board has open. No lock is taken
      // and owned_ stays empty, so this object's end closes nothing.
      opened->file_ = &context.live->accounts();
      return opened;
    }
    // The settings themselves are not needed; reading them is a check that the folder is a usable
    // home before it is locked and its accounts file opened.
    if (!home_settings(home, error)) return nullptr;
    // The lock must be held before the file is opened, so that no other holder of it can change
    // the accounts between reading and writing them.
    opened->lock_ = install::HomeLock::acquire(home, error);
    if (opened->lock_ == nullptr) return nullptr;
    auto file = accounts::AccountFile::open(home / accounts::kAccountsFileName);
    if (!file.ok()) {
      error = file.status().message();
      return nullptr;
    }
    opened->owned_ = std::move(file.value());
    opened->file_ = opened->owned_.get();
    return opened;
  }

  accounts::AccountFile& file() { return *file_; }

 private:
  WritableAccounts() = default;

  // Members are destroyed in reverse order, so owned_ closes the file while the lock is still
  // held. Swapping the two would free the home too early.
  std::unique_ptr<install::HomeLock> lock_;
  std::unique_ptr<accounts::AccountFile> owned_;
  // Points either at the live board's accounts or at owned_. It is set on both paths that return
  // an object, so file() never meets null.
  accounts::AccountFile* file_ = nullptr;
};

// The settings of the command's home: the running server's inside it.
std::optional<core::Settings> settings_of(const ToolContext& context,
                                          const fs::path& home,
                                          std::string& error) {
  if (context.live != nullptr) return context.live->settings();
  return home_settings(home, error);
}

int run_add(const ToolContext& context, const UserOptions& o) {
  // Forwarding comes before the checks, so a server that answers makes them itself and its
  // messages come back through the context. The checks below then run inside the server, or here
  // when none answered.
  if (auto forwarded = forward_to_server(context, o.home, o.password_stdin))
    return *forwarded;
  if (!o.password_stdin)
    return fail(context,
                "user add needs --password-stdin (the password is read "
                "from standard input, one line)");
  if (!core::valid_user_id(o.name))
    return fail(context,
                "a user id has 3 to 29 letters, digits and single blanks");
  if (std::string key = bad_key(o.keys); !key.empty())
    return fail(context, "key name \"" + key +
                             "\" may hold only letters, digits, _ and -");
  std::string error;
  std::optional<core::Settings> settings = settings_of(context, o.home, error);
  if (!settings) return fail(context, error);
  // Kept until the function returns: outside the server it holds the home's lock, so the id found
  // free below is still free when the account is added.
  auto accounts = WritableAccounts::open(context, o.home, error);
  if (accounts == nullptr) return fail(context, error);
  accounts::AccountFile& file = accounts->file();
  if (file.find(o.name))
    return fail(context, "the user id " + o.name + " is taken");
  // The password is read only after the id has proved usable, so a taken id is reported even when
  // standard input is empty.
  std::optional<std::string> password = password_from_input(context, error);
  if (!password) return fail(context, error);
  core::Account account;
  account.user_id = o.name;
  std::optional<std::string> hash = accounts::hash_password(*password);
  if (!hash) return fail(context, "the password could not be hashed");
  account.password_hash = std::move(*hash);
  account.flags = o.sysop ? core::kAccountSysop : 0;
  // The settings' keys come first and keep their spelling; a --key that repeats one of them in
  // another case adds nothing.
  account.keys = merged_keys(settings->new_account_keys, o.keys);
  core::SystemClock clock;
  // The date is taken from the system clock, also inside the server, and not from the host's
  // clock.
  account.created_date = core::packed_today(clock);
  if (!file.add(account))
    return fail(context, "the account could not be stored");
  context.out << "Added " << account.user_id << (o.sysop ? " (sysop)" : "")
              << "\n";
  return 0;
}

int run_list(const ToolContext&, const UserOptions& o) {
  std::string error;
  // Only a check that the home can be read, so a wrong folder gives an error and not an empty
  // list.
  if (!home_settings(o.home, error)) return fail(error);
  fs::path path = o.home / accounts::kAccountsFileName;
  std::error_code missing;
  if (!fs::exists(path, missing)) return 0;  // no account yet
  // Opened read-only and without the home's lock, so the list also works while a server is
  // running.
  auto file = accounts::AccountFile::open(
      path, accounts::AccountFile::Access::kReadOnly);
  if (!file.ok()) return fail(file.status().message());
  for (const core::Account& a : file.value()->all()) {
    std::cout << fmt::format(
        "{:<29}  {:<5}  created {:<10}  last logon {:<10}  {}  keys {}\n",
        a.user_id, (a.flags & core::kAccountSysop) ? "sysop" : "-",
        date_text(a.created_date), date_text(a.last_date),
        core::describe(a.terminal),
        a.keys.empty() ? "-" : accounts::join_keys(a.keys));
  }
  return 0;
}

// Deletes `account` from `file` and runs the modules' deletion routines
// on `host`; the failure, if any.
std::optional<std::string> delete_account(accounts::AccountFile& file,
                                          core::Host& host,
                                          const core::Account& account) {
  // The file comes first: if the account cannot be removed, the modules' deletion routines do not
  // run and their records of the user stay.
  if (!file.remove(account.user_id)) return "the account could not be deleted";
  host.delete_account(account.user_id);
  return std::nullopt;
}

// Inside the server: a user who is on is logged off first (their hang-up
// routines save what they were doing), then the account goes.
int run_delete_live(const ToolContext& context, const UserOptions& o) {
  control::LiveBoard& live = *context.live;
  // This is a copy, so the id can still be used for the log-off, the modules' routines and the
  // message after the account has left the file.
  std::optional<core::Account> account = live.accounts().find(o.name);
  if (!account) return fail(context, "there is no user " + o.name);
  // A result of false only means there was nobody to log off; the deletion goes on either way.
  if (live.log_off(account->user_id,
                   "Your account has been deleted by the sysop.",
                   "account deleted by the sysop")) {
    spdlog::info("{} logged off: the account is being deleted",
                 account->user_id);
  }
  if (auto failed = delete_account(live.accounts(), live.host(), *account))
    return fail(context, *failed);
  context.out << "Deleted " << account->user_id << "\n";
  return 0;
}

int run_delete(const ToolContext& context, const UserOptions& o) {
  if (auto forwarded = forward_to_server(context, o.home, false))
    return *forwarded;
  if (context.live != nullptr) return run_delete_live(context, o);
  std::string error;
  // A whole host is started, and not just the accounts file opened, because the modules' deletion
  // routines have to run. It takes the home's lock itself, so WritableAccounts is not used here.
  std::unique_ptr<OfflineHost> offline =
      OfflineHost::start(o.home, std::nullopt, error);
  if (offline == nullptr) return fail(context, error);
  std::optional<core::Account> account = offline->accounts().find(o.name);
  if (!account) return fail(context, "there is no user " + o.name);
  if (auto failed =
          delete_account(offline->accounts(), offline->host(), *account))
    return fail(context, *failed);
  // The modules shut down before success is printed. On the failure returns above, the destructor
  // does the stopping.
  offline->stop();
  context.out << "Deleted " << account->user_id << "\n";
  return 0;
}

// A user who is on gets the changed flags, keys, restriction and terminal
// settings at once, as a new logon would give them.
void apply_to_session(const ToolContext& context,
                      const core::Account& account) {
  if (context.live == nullptr) return;
  core::Host& host = context.live->host();
  core::Channel* ch = host.channel(host.channel_of(account.user_id));
  // Nothing to do for a user who is not on, or whose channel has not finished logging on.
  if (ch == nullptr || !ch->logged_on) return;
  ch->account.flags = account.flags;
  ch->keys = account.keys;
  ch->gate_word = account.gate_word;
  // Replaces one bit and keeps the user's other flags: the old sysop bit is masked out and the
  // account's put in. This relies on kUserSysop being the same bit in account.flags as the
  // kAccountSysop that run_set changes.
  ch->user.flags =
      (ch->user.flags & ~host::kUserSysop) | (account.flags & host::kUserSysop);
  ch->user.user_gate_word = account.gate_word;
  ch->full_screen_editor = core::uses_full_screen_editor(account.terminal);
  // The terminal settings go through the live board, which takes the channel's number; the fields
  // above are set directly on the channel.
  context.live->apply_terminal_settings(ch->number, account.terminal);
}

int run_set(const ToolContext& context, const UserOptions& o) {
  if (auto forwarded = forward_to_server(context, o.home, o.password_stdin))
    return *forwarded;
  if (o.sysop && o.no_sysop)
    return fail(context, "--sysop and --no-sysop exclude each other");
  // Here --key already replaces the old keys, so --no-keys beside it would contradict it. The SSH
  // options differ: --ssh-key adds, so --no-ssh-keys may go with it.
  if (o.no_keys && !o.keys.empty())
    return fail(context, "--key and --no-keys exclude each other");
  if (std::string key = bad_key(o.keys); !key.empty())
    return fail(context, "key name \"" + key +
                             "\" may hold only letters, digits, _ and -");
  std::string error;
  auto accounts = WritableAccounts::open(context, o.home, error);
  if (accounts == nullptr) return fail(context, error);
  accounts::AccountFile& file = accounts->file();
  // A copy of the stored account. The steps below change only this copy, and file.update writes it
  // once they have all succeeded, so a bad value in a later option leaves the stored account
  // untouched.
  std::optional<core::Account> account = file.find(o.name);
  if (!account) return fail(context, "there is no user " + o.name);
  if (o.sysop) account->flags |= core::kAccountSysop;
  // Clears this bit alone and leaves the account's other flags set.
  if (o.no_sysop) account->flags &= ~core::kAccountSysop;
  if (o.no_keys) account->keys.clear();
  // Starting from an empty list replaces the old keys and drops repeats: an account with "A",
  // given --key B --key b, ends with "B" alone. Without --key the list is left as it is.
  if (!o.keys.empty()) account->keys = merged_keys({}, o.keys);
  if (o.posting_restriction) {
    // The option's range check allows 0 to 65535, so the cast loses nothing. Widening that range
    // would let 65536 be stored as 0, which lifts the restriction.
    account->gate_word = static_cast<uint16_t>(*o.posting_restriction);
  }
  if (std::string bad = change_ssh_keys(o, *account); !bad.empty()) {
    return fail(context, bad);
  }
  if (std::string bad = change_terminal(o, *account); !bad.empty()) {
    return fail(context, bad);
  }
  // The password comes last, so a mistake in another option is reported before standard input is
  // looked at. Without the option the stored hash stays as it was.
  if (o.password_stdin) {
    std::optional<std::string> password = password_from_input(context, error);
    if (!password) return fail(context, error);
    std::optional<std::string> hash = accounts::hash_password(*password);
    if (!hash) return fail(context, "the password could not be hashed");
    account->password_hash = std::move(*hash);
  }
  if (!file.update(*account))
    return fail(context, "the account could not be stored");
  // Only after the file has taken the change, so a session does not get settings that failed to be
  // stored.
  apply_to_session(context, *account);
  context.out << "Updated " << account->user_id << ": "
              << ((account->flags & core::kAccountSysop) ? "sysop"
                                                         : "not sysop")
              << ", keys "
              << (account->keys.empty() ? "-"
                                        : accounts::join_keys(account->keys))
              << ", posting restriction " << account->gate_word << ", SSH keys "
              << account->ssh_keys.size() << ", "
              << core::describe(account->terminal)
              << (o.password_stdin ? ", new password" : "") << "\n";
  return 0;
}

// Binds --home to the shared options and hands the command back, so the call can wrap
// add_subcommand.
CLI::App* add_home(CLI::App* command, UserOptions& o) {
  command->add_option("--home", o.home, "the installation folder")->required();
  return command;
}

}  // namespace

void add_user_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context) {
  CLI::App* user = app.add_subcommand("user", "the accounts of a home");
  // Exactly one subcommand is taken. Several of them bind options to the same fields, such as
  // --sysop of add and set, so two in one command line would mix their values.
  user->require_subcommand(1);
  // The parser keeps references to these fields and fills them after this function has returned.
  // The callbacks below hold the shared pointer, which keeps the fields alive until the command
  // has run.
  auto o = std::make_shared<UserOptions>();
  auto choose = [&chosen, &context,
                 o](int (*run)(const ToolContext&, const UserOptions&)) {
    // Two steps: parsing calls this outer function, which only stores the command in `chosen`; the
    // caller runs it afterwards. `chosen` and `context` are held by reference and so must outlive
    // the parser, while `o` and `run` are copied.
    return [&chosen, &context, o, run] {
      chosen = [&context, o, run] { return run(context, *o); };
    };
  };

  CLI::App* add = add_home(user->add_subcommand("add", "add an account"), *o);
  add->add_option("NAME", o->name, "the user id")->required();
  add->add_flag("--sysop", o->sysop, "with the sysop flag");
  add->add_option("--key", o->keys,
                  "a key (repeatable), besides the "
                  "settings' new_account_keys");
  add->add_flag("--password-stdin", o->password_stdin,
                "read the password from standard input (required)");
  add->callback(choose(run_add));

  // run_list writes to the process's own standard output and not to the context, so inside the
  // server its lines would not reach the answer. There the subcommand does not exist at all.
  if (context.live == nullptr) {  // reads the file: runs anywhere, any time
    CLI::App* list =
        add_home(user->add_subcommand("list", "list the accounts"), *o);
    list->callback(choose(run_list));
  }

  CLI::App* del = add_home(
      user->add_subcommand("delete", "delete an account and its board record"),
      *o);
  del->add_option("NAME", o->name, "the user id")->required();
  del->callback(choose(run_delete));

  CLI::App* set =
      add_home(user->add_subcommand("set", "change an account"), *o);
  set->add_option("NAME", o->name, "the user id")->required();
  set->add_flag("--sysop", o->sysop, "give the sysop flag");
  set->add_flag("--no-sysop", o->no_sysop, "take the sysop flag away");
  // Unlike in add, where the keys are joined to those from the settings, the names given here
  // become the whole list.
  set->add_option("--key", o->keys,
                  "the account's keys (repeatable; they "
                  "replace the keys it had)");
  set->add_flag("--no-keys", o->no_keys, "take every key away");
  // Bound to an optional, so leaving the option out keeps the stored value, while an explicit 0 is
  // applied.
  set->add_option("--posting-restriction", o->posting_restriction,
                  "0 lets the account name any addressee; above 7 it may "
                  "only post to the addressee shown (usually All users); "
                  "above 12 the host answers for it")
      ->check(CLI::Range(0, 65535));
  set->add_flag("--password-stdin", o->password_stdin,
                "set a new password, read from standard input");
  set->add_option("--ssh-key", o->ssh_keys,
                  "add an SSH public key the account logs on with, "
                  "\"ssh-ed25519 AAAA...\" (repeatable)");
  set->add_flag("--no-ssh-keys", o->no_ssh_keys,
                "take every SSH key away (before any --ssh-key is added)");
  set->add_option("--charset", o->charset,
                  "the character set: auto (the terminal's), utf-8 or cp437");
  set->add_option("--rows", o->rows,
                  "the screen's rows for the pager: auto (the terminal's), 0 "
                  "(no pauses) or 10 to 200");
  set->add_option("--colour", o->colour,
                  "on, or off (the host takes colour and cursor codes out)");
  set->add_option("--editor", o->editor,
                  "line, or full-screen (on ANSI terminals; the line editor "
                  "elsewhere)");
  set->callback(choose(run_set));
}

}  // namespace quillmere::tools
