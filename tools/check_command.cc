// `quillmere check --home DIR [--repair]`: the settings, the message file
// against the module's declaration of its messages and options, each record
// file's format, key definitions, record length and integrity, and the
// sub-board table against the stored messages (board_check.h), read
// without changing anything (it works while a server runs). One line per
// file, and one per problem; one line per sub-board whose table entry
// differs from its messages, beginning "sub-board N:".
//
// --repair mends the table from the messages. It writes, so it takes the
// home's lock and refuses while a server (or another writing tool) runs.
#include <iostream>
#include <map>
#include <memory>

#include "host/accounts/account_file.h"
#include "host/catalogue/message_file.h"
#include "host/install/home_lock.h"
#include "host/records/record_key.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"
#include "module/layouts/board_table.h"
#include "module/layouts/file_names.h"
#include "module/layouts/message_record.h"
#include "module/layouts/user_record.h"
#include "module/messages/catalogue.h"
#include "tools/board_check.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// Checks a home one part after another and prints a line for each result. run_check leads: it
// reads the settings first, as a record length depends on them, then goes through the message
// file, the record files, the sub-board table and the accounts. All the checks report to one
// Findings object, whose count of problems decides both whether the table is compared at all and
// how the command ends. With --repair the home's lock is taken before the first check and held
// until the end.
struct CheckOptions {
  fs::path home;
  bool repair = false;
};

// What a record file must be: its keys, and the longest record it may hold.
struct RecordFileRule {
  const char* name;
  const host::RecordLayout* layout;
  int64_t record_length;
};

// Only problem() raises the count, and so makes the command fail. ok() and note() just print,
// which is why files not made yet and differences about to be repaired go through note().
class Findings {
 public:
  void ok(std::string_view what) { std::cout << what << ": ok\n"; }
  void problem(std::string_view line) {
    std::cout << line << "\n";
    ++problems_;
  }
  void note(std::string_view line) { std::cout << line << "\n"; }
  int problems() const { return problems_; }

 private:
  int problems_ = 0;
};

using Meta = std::map<std::string, std::string, std::less<>>;

std::optional<Meta> read_meta(RecordSource& source) {
  auto rows = source.db.prepare(source.meta);
  if (!rows.ok()) return std::nullopt;
  // The query takes a file name as its parameter only when the source gives one; otherwise there
  // is nothing to bind.
  if (!source.meta_file.empty() && !rows->bind_text(1, source.meta_file).ok())
    return std::nullopt;
  Meta meta;
  for (;;) {
    records::Status step = rows->step();
    // A read that breaks off gives nothing rather than half a map, which would look like missing
    // definitions.
    if (!step.ok()) return std::nullopt;
    if (!step.has_row()) return meta;
    meta.emplace(rows->column_text(0), rows->column_text(1));
  }
}

std::optional<int64_t> single_number(records::Database& db,
                                     std::string_view sql) {
  auto rows = db.prepare(sql);
  // A failed query and an empty answer look the same to the caller: no number.
  if (!rows.ok() || !rows->step().has_row()) return std::nullopt;
  return rows->column_int64(0);
}

// PRAGMA quick_check: "ok", or the first thing wrong.
std::string integrity(records::Database& db) {
  auto rows = db.prepare("PRAGMA quick_check");
  if (!rows.ok()) return rows.status().message();
  if (!rows->step().has_row()) return "no answer";
  return std::string(rows->column_text(0));
}

std::string meta_of(const Meta& meta, const std::string& name) {
  auto found = meta.find(name);
  return found == meta.end() ? std::string("(none)") : found->second;
}

void check_keys(const RecordFileRule& rule, const Meta& meta,
                Findings& findings) {
  const host::RecordLayout& layout = *rule.layout;
  std::string name = rule.name;
  if (meta_of(meta, "key_count") != std::to_string(layout.key_count)) {
    findings.problem(name + ": holds " + meta_of(meta, "key_count") +
                     " keys, the module defines " +
                     std::to_string(layout.key_count));
    // With a different number of keys, comparing them one by one would only repeat the same fault
    // in other words.
    return;
  }
  for (int k = 0; k < layout.key_count; ++k) {
    // The entries are named key0, key1 and so on. Every key that differs gets its own line.
    std::string stored = meta_of(meta, "key" + std::to_string(k));
    std::string wanted = records::describe_key(layout.keys[k]);
    if (stored != wanted) {
      findings.problem(name + ": key " + std::to_string(k) + " is \"" + stored +
                       "\", the module defines \"" + wanted + "\"");
    }
  }
}

void check_record_file(const fs::path& home, const RecordFileRule& rule,
                       Findings& findings) {
  std::string name = rule.name;
  std::string error;
  std::optional<RecordSource> source = open_record_source(home, name, error);
  if (!source) {
    // A missing file is told from a broken one by the end of the error text, so this wording must
    // stay the same as the one open_record_source gives. A new home thus passes the check.
    if (error.ends_with("no such record file")) {
      findings.note(name + ": not made yet (the first start makes it)");
    } else {
      findings.problem(name + ": " + error);
    }
    return;
  }
  records::Database& db = source->db;
  std::optional<Meta> meta = read_meta(*source);
  // Comes before the other checks, since the key entries and lengths mean nothing in a file of
  // another format.
  if (!meta || meta_of(*meta, "format") != std::to_string(records::kFileFormat))
    return findings.problem(name + ": not a record file of this host");
  // Remembered so that the "ok" line below depends on this file alone, not on problems found in
  // earlier ones.
  int before = findings.problems();
  check_keys(rule, *meta, findings);
  // In an empty table max() is NULL, which SQLite reads as 0, so a file without records passes the
  // length test.
  std::optional<int64_t> longest =
      single_number(db, "SELECT max(length(data)) FROM " + source->table);
  if (longest && *longest > rule.record_length) {
    findings.problem(name + ": holds a record of " + std::to_string(*longest) +
                     " bytes, longer than " +
                     std::to_string(rule.record_length));
  }
  std::optional<int64_t> count =
      single_number(db, "SELECT count(*) FROM " + source->table);
  // Only the table file is held to a single record; the others may have any number.
  if (name == quimet::kTableFileName && count && *count > 1) {
    findings.problem(name + ": holds " + std::to_string(*count) +
                     " records instead of one");
  }
  std::string health = integrity(db);
  if (health != "ok") findings.problem(name + ": damaged: " + health);
  if (findings.problems() == before) {
    findings.note(name + ": ok (" + std::to_string(count.value_or(0)) +
                  " records)");
  }
}

void check_message_file(const fs::path& home, Findings& findings) {
  catalogue::LoadResult loaded = catalogue::load_message_path(
      home / quimet::kMessageFileName, quimet::message_catalogue());
  if (loaded.ok()) return findings.ok(quimet::kMessageFileName);
  for (const std::string& error : loaded.errors) findings.problem(error);
}

void check_accounts(const fs::path& home, Findings& findings) {
  fs::path path = home / accounts::kAccountsFileName;
  std::error_code error;
  // The overload with an error code does not throw when the path cannot be examined.
  if (!fs::exists(path, error)) {
    findings.note(std::string(accounts::kAccountsFileName) +
                  ": not made yet (the first start makes it)");
    return;
  }
  auto db = records::Database::open(path, records::Database::Mode::kReadOnly);
  // A file that cannot be opened puts its error in the same variable as the integrity result, so
  // both faults are reported by the one line below.
  std::string health = db.ok() ? integrity(db.value()) : db.status().message();
  if (health == "ok") return findings.ok(accounts::kAccountsFileName);
  findings.problem(std::string(accounts::kAccountsFileName) + ": " + health);
}

std::string records_text(int64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

void report_misplaced(const StoredMessages& stored, Findings& findings) {
  const std::string name = quimet::kMessagesFileName;
  // These stay problems under --repair as well: the repair works from the tally of each sub-board,
  // and such records belong to none. The command then fails even if the table was mended.
  if (stored.misplaced > 0) {
    findings.problem(name + ": " + records_text(stored.misplaced) +
                     " of no sub-board 1 to 20, or numbered below 0");
  }
  if (stored.unreadable > 0) {
    findings.problem(name + ": " + records_text(stored.unreadable) +
                     " shorter than a message header");
  }
}

// The sub-board table against the stored messages; with `repair`, the
// differences are mended instead of reported as problems.
void check_board_table(const fs::path& home, bool repair, Findings& findings) {
  std::string error;
  std::optional<BoardFiles> files = read_board_files(home, error);
  if (!files) return findings.problem(error);
  report_misplaced(files->messages, findings);
  const std::vector<std::string> differences =
      table_differences(files->table, files->messages);
  // Returns before the repair, so a table that already agrees is not rewritten.
  if (differences.empty()) {
    return findings.note(
        "QUIMETMC.DAT: the sub-board table agrees with the stored messages");
  }
  if (!repair) {
    for (const std::string& line : differences) findings.problem(line);
    return;
  }
  // Printed as notes, because a repair that succeeds must let the command end with 0.
  for (const std::string& line : differences) findings.note(line);
  const std::vector<BoardRepair> repairs =
      repair_table(files->table, files->messages);
  // The repair changed only the copy in memory. The "repaired" lines follow after the write has
  // succeeded, so a failed write does not claim them.
  if (!write_board_table(home, files->table, error)) {
    return findings.problem(error);
  }
  for (const BoardRepair& r : repairs) findings.note("repaired " + r.line);
  findings.note(
      "QUIMETMC.DAT: the sub-board table is repaired from the stored messages");
}

bool both_board_files_exist(const fs::path& home) {
  // The reason is dropped: check_record_file has already reported each file that could not be
  // opened.
  std::string error;
  return open_record_source(home, quimet::kTableFileName, error) &&
         open_record_source(home, quimet::kMessagesFileName, error);
}

int run_check(const CheckOptions& o) {
  std::string error;
  std::optional<core::Settings> settings = home_settings(o.home, error);
  if (!settings) return fail(error);
  // Declared outside the branch so that the lock lives until the function returns. Within the
  // branch it would be released before the table is read, and a server could change the files
  // between the read and the write.
  std::unique_ptr<install::HomeLock> lock;
  if (o.repair) {
    lock = install::HomeLock::acquire(o.home, error);
    if (lock == nullptr) {
      return fail(
          "check --repair changes the files and works only while "
          "no server runs: " +
          error);
    }
  }
  Findings findings;
  findings.ok(core::kSettingsFileName);
  check_message_file(o.home, findings);
  // The limit for messages follows this home's settings: with a longest_text of 1000, a record may
  // be 1001 bytes plus the header.
  const RecordFileRule rules[] = {
      {quimet::kMessagesFileName, &quimet::kMessageFileLayout,
       settings->longest_text + 1 + quimet::kMessageHeaderSize},
      {quimet::kUsersFileName, &quimet::kUserFileLayout,
       quimet::kUserRecordSize},
      {quimet::kTableFileName, &quimet::kBoardTableLayout,
       quimet::kBoardTableSize},
  };
  for (const RecordFileRule& rule : rules)
    check_record_file(o.home, rule, findings);
  // The table and the messages are compared only in files that are sound.
  if (findings.problems() == 0 && both_board_files_exist(o.home)) {
    // Reached only when nothing has been counted as a problem so far, the message file included.
    check_board_table(o.home, o.repair, findings);
  }
  // Comes after the table, so a damaged accounts file does not hold back a repair.
  check_accounts(o.home, findings);
  if (findings.problems() == 0) return 0;
  return fail("check found " + std::to_string(findings.problems()) +
              (findings.problems() == 1 ? " problem" : " problems"));
}

}  // namespace

void add_check_command(CLI::App& app, std::function<int()>& chosen) {
  // Shared, because the parser fills the options and the chosen command reads them after this
  // function has returned.
  auto o = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check", "check the message file and the record files of a home");
  check->add_option("--home", o->home, "the installation folder")->required();
  check->add_flag("--repair", o->repair,
                  "mend the sub-board table from the stored messages (only "
                  "while no server runs)");
  // Parsing only stores the run in `chosen`; nothing is checked until the caller invokes it.
  // `chosen` is held by reference, so it must outlive the parsing.
  check->callback([o, &chosen] { chosen = [o] { return run_check(*o); }; });
}

}  // namespace quillmere::tools
