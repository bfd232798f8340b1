// The accounts file: the user id rules, uniqueness ignoring case, every
// field stored and read back across a reopen, files of older layouts, the
// last-callers list, and the read-only access the sysop's listing uses.
#include "host/accounts/account_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace quillmere::accounts {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Builds an account from fixed sample values, which StoresEveryFieldAcrossAReopen repeats as
// literals, so a value changed here has to change there too. Nothing checks the id at this point;
// add() does that, which is how IdsAreUniqueIgnoringCase can pass it a bad one.
core::Account make_account(std::string id, uint32_t flags = 0) {
  core::Account account;
  account.user_id = std::move(id);
  account.password_hash = "$argon2id$stand-in";
  account.flags = flags;
  // Mixed case on purpose for the round trip: the matcher that reads these back is sensitive to
  // both case and order, so neither may be folded or sorted in storage.
  account.keys = {"GOLD", "silver"};
  account.gate_word = 2;
  account.created_date = 0x5C6E;
  account.last_date = 0x5C70;
  // Two entries, each with a blank inside, so the read-back also shows that the boundary between
  // keys survives and that a blank is not taken for one.
  account.ssh_keys = {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOne",
                      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAITwo"};
  account.calls = 41;
  account.last_logon_time = 1773482400;
  account.last_front = "telnet";
  // Colour is off here while the default is on. UnknownTerminalSettingsReadAsTheDefaults needs
  // that difference to tell a stored value from a fallback.
  account.terminal = {core::CharsetSetting::kCp437, 30, false,
                      core::EditorSetting::kFullScreen};
  return account;
}

// Keeps the order it is given, so ElementsAre on the result checks the sorting of a listing as
// well as its contents.
std::vector<std::string> ids(const std::vector<core::Account>& accounts) {
  std::vector<std::string> out;
  for (const auto& a : accounts) out.push_back(a.user_id);
  return out;
}

// Gives each test a directory and an accounts file of its own, already open for writing. Tests
// change the file through file_, call Reopen() and look again, so that what they check has been
// through the disk.
class AccountFileTest : public ::testing::Test {
 protected:
  AccountFileTest() {
    // mkdtemp writes the unique name over the X's in place, so it needs a writable string, not a
    // literal.
    std::string pattern = ::testing::TempDir() + "accounts-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    path_ = dir_ / kAccountsFileName;
    Reopen();
  }
  ~AccountFileTest() override {
    // Closed by hand because members are destroyed after this body has run, which would be after
    // the directory is gone.
    file_.reset();
    fs::remove_all(dir_);
  }

  // Swaps file_ for a fresh handle on the same path. The ASSERT returns from a void function on
  // failure, so it can stand here but not in the constructor, which calls this instead.
  void Reopen(AccountFile::Access access = AccountFile::Access::kReadWrite) {
    // The old handle goes first, so the two are not open on the path at the same time.
    file_.reset();
    auto opened = AccountFile::open(path_, access);
    ASSERT_TRUE(opened.ok()) << opened.status().to_string();
    file_ = std::move(opened.value());
  }

  fs::path dir_, path_;
  std::unique_ptr<AccountFile> file_;
};

// Pins both ends of the length rule: "Bob" with 3 characters passes and "Al" with 2 fails; 26
// letters and 3 digits make 29 and pass, one more digit makes 30 and fails. The other rows show
// that a blank may stand only singly between words, and that a tab, punctuation and bytes outside
// ASCII are refused.
TEST(UserIdRulesTest, LettersDigitsAndSingleBlanks) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {"Bob", true},
      {"Mary Ann", true},
      {"R2D2 unit 7", true},
      {"Al", false},                              // too short
      {"abcdefghijklmnopqrstuvwxyz123", true},    // 29
      {"abcdefghijklmnopqrstuvwxyz1234", false},  // 30
      {" Bob", false},
      {"Bob ", false},
      {"Mary  Ann", false},  // two blanks in a row
      {"bob_smith", false},
      {"o'Neil", false},
      {"tab\tin", false},
      {"J\xc3\xbcrgen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(core::valid_user_id(c.id), c.valid);
  }
}

// The account is looked up in capitals though it was added as "Mary Ann", so this covers the
// case-blind lookup as well as the storage. A field newly added to the account needs a value in
// make_account and an expectation here.
TEST_F(AccountFileTest, StoresEveryFieldAcrossAReopen) {
  ASSERT_TRUE(file_->add(make_account("Mary Ann", core::kAccountSysop)));
  Reopen();
  std::optional<core::Account> found = file_->find("MARY ANN");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->user_id, "Mary Ann");  // the spelling it was made with
  EXPECT_EQ(found->password_hash, "$argon2id$stand-in");
  EXPECT_EQ(found->flags, core::kAccountSysop);
  EXPECT_THAT(found->keys, ElementsAre("GOLD", "silver"));
  EXPECT_EQ(found->gate_word, 2);
  EXPECT_EQ(found->created_date, 0x5C6E);
  EXPECT_EQ(found->last_date, 0x5C70);
  EXPECT_THAT(found->ssh_keys,
              ElementsAre("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOne",
                          "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAITwo"));
  EXPECT_EQ(found->calls, 41u);
  EXPECT_EQ(found->last_logon_time, 1773482400);
  EXPECT_EQ(found->last_front, "telnet");
  EXPECT_EQ(found->terminal,
            (core::TerminalSettings{core::CharsetSetting::kCp437, 30, false,
                                    core::EditorSetting::kFullScreen}));
}

// A file made before accounts held SSH keys: read as it is without write
// access, given the column (every account kept, no keys) with it.
TEST_F(AccountFileTest, AFileWithoutSshKeysKeepsEveryAccountWhenOpened) {
  // The fixture has already made a file of the present layout. It is closed and deleted so that
  // the CREATE TABLE below starts from nothing; with the table already there it would fail.
  file_.reset();
  fs::remove(path_);
  {
    auto db = records::Database::open(
        path_, records::Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE accounts(folded_id TEXT PRIMARY KEY, "
                         "user_id TEXT NOT NULL, password_hash TEXT NOT NULL, "
                         "flags INTEGER NOT NULL, keys TEXT NOT NULL, "
                         "gate_word INTEGER NOT NULL, created_date INTEGER NOT "
                         "NULL, last_date INTEGER NOT NULL)")
                    .ok());
    // The values go in by position, with no column names. For Bob that gives flags 64, no keys,
    // gate word 3, created date 4 and last date 5. The first value is the id in capitals, which
    // the lookup of "ann" further down has to reach.
    ASSERT_TRUE(db->exec("INSERT INTO accounts VALUES ('ANN', 'Ann', 'h1', 0, "
                         "'GOLD', 0, 1, 2), ('BOB', 'Bob', 'h2', 64, '', 3, "
                         "4, 5)")
                    .ok());
    // Closed with its result checked, so the hand-made file is complete before AccountFile opens
    // it.
    ASSERT_TRUE(db->close().ok());
  }
  // The read-only open has to come first. Opening for writing adds the missing column, and after
  // that there would be no old layout left to read.
  Reopen(AccountFile::Access::kReadOnly);
  ASSERT_EQ(file_->all().size(), 2u);
  EXPECT_TRUE(file_->find("ann")->ssh_keys.empty());
  Reopen();
  std::vector<core::Account> all = file_->all();
  EXPECT_THAT(ids(all), ElementsAre("Ann", "Bob"));
  EXPECT_EQ(all[1].password_hash, "h2");
  EXPECT_EQ(all[1].flags, 64u);
  EXPECT_TRUE(all[1].ssh_keys.empty());
  // Reading an empty list would also succeed if the column were missing, so a key is stored and
  // read back after another reopen to show that the column is really there.
  core::Account ann = *file_->find("Ann");
  ann.ssh_keys = {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKey"};
  ASSERT_TRUE(file_->update(ann));
  Reopen();
  EXPECT_THAT(file_->find("Ann")->ssh_keys,
              ElementsAre("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKey"));
}

// A file of the layout before accounts counted their logons (SSH keys, no
// calls, last logon time or front, no last-callers list): read as it is
// without write access, brought up to date with every account kept when
// opened for writing.
TEST_F(AccountFileTest, AFileWithoutCallCountsKeepsEveryAccountWhenOpened) {
  // As in the test before, the fixture's file makes way for one laid out by hand, this time with
  // nine columns.
  file_.reset();
  fs::remove(path_);
  {
    auto db = records::Database::open(
        path_, records::Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE accounts(folded_id TEXT PRIMARY KEY, "
                         "user_id TEXT NOT NULL, password_hash TEXT NOT NULL, "
                         "flags INTEGER NOT NULL, keys TEXT NOT NULL, "
                         "gate_word INTEGER NOT NULL, created_date INTEGER NOT "
                         "NULL, last_date INTEGER NOT NULL, ssh_keys TEXT NOT "
                         "NULL DEFAULT '')")
                    .ok());
    ASSERT_TRUE(db->exec("INSERT INTO accounts VALUES ('ANN', 'Ann', 'h1', 0, "
                         "'GOLD', 0, 1, 2, 'ssh-ed25519 AAAAK'), ('BOB', "
                         "'Bob', 'h2', 64, '', 3, 4, 5, '')")
                    .ok());
    ASSERT_TRUE(db->close().ok());
  }
  Reopen(AccountFile::Access::kReadOnly);
  ASSERT_EQ(file_->all().size(), 2u);
  EXPECT_EQ(file_->find("ann")->calls, 0u);
  // The old file has no table for this list, and without write access none can be made; the answer
  // is then an empty list, not a failure.
  EXPECT_TRUE(file_->last_callers().empty());
  EXPECT_FALSE(file_->add_caller({"Ann", 1, "telnet"}));
  Reopen();
  std::vector<core::Account> all = file_->all();
  // An ASSERT, because the lines below index all[0] and all[1] and rely on this order.
  ASSERT_THAT(ids(all), ElementsAre("Ann", "Bob"));
  EXPECT_EQ(all[0].password_hash, "h1");
  EXPECT_THAT(all[0].keys, ElementsAre("GOLD"));
  EXPECT_THAT(all[0].ssh_keys, ElementsAre("ssh-ed25519 AAAAK"));
  EXPECT_EQ(all[1].flags, 64u);
  EXPECT_EQ(all[1].gate_word, 3);
  EXPECT_EQ(all[1].last_date, 5);
  for (const core::Account& account : all) {
    EXPECT_EQ(account.calls, 0u);
    EXPECT_EQ(account.last_logon_time, 0);
    EXPECT_EQ(account.last_front, "");
  }
  core::Account bob = all[1];
  bob.calls = 7;
  bob.last_logon_time = 1773482400;
  bob.last_front = "ssh";
  ASSERT_TRUE(file_->update(bob));
  // The list is separate from the account: update() stores Bob's new count without adding a
  // caller. The size of 1 checked after the reopen comes from this call alone.
  ASSERT_TRUE(file_->add_caller({"Bob", 1773482400, "ssh"}));
  Reopen();
  std::optional<core::Account> found = file_->find("bob");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->calls, 7u);
  EXPECT_EQ(found->last_logon_time, 1773482400);
  EXPECT_EQ(found->last_front, "ssh");
  ASSERT_EQ(file_->last_callers().size(), 1u);
  EXPECT_EQ(file_->last_callers()[0].front, "ssh");
}

// A file of the layout before accounts kept terminal settings: every
// account kept with the defaults (colour on, as such accounts always had
// it), and each setting stored once the columns are there.
TEST_F(AccountFileTest, AFileWithoutTerminalSettingsKeepsEveryAccount) {
  // Again a hand-made file in place of the fixture's, now with twelve columns. Ann carries 9 calls
  // and a front, so the upgrade is seen to keep those values and not reset them.
  file_.reset();
  fs::remove(path_);
  {
    auto db = records::Database::open(
        path_, records::Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE accounts(folded_id TEXT PRIMARY KEY, "
                         "user_id TEXT NOT NULL, password_hash TEXT NOT NULL, "
                         "flags INTEGER NOT NULL, keys TEXT NOT NULL, "
                         "gate_word INTEGER NOT NULL, created_date INTEGER NOT "
                         "NULL, last_date INTEGER NOT NULL, ssh_keys TEXT NOT "
                         "NULL DEFAULT '', calls INTEGER NOT NULL DEFAULT 0, "
                         "last_logon_time INTEGER NOT NULL DEFAULT 0, "
                         "last_front TEXT NOT NULL DEFAULT '')")
                    .ok());
    ASSERT_TRUE(db->exec("INSERT INTO accounts VALUES ('ANN', 'Ann', 'h1', 0, "
                         "'GOLD', 0, 1, 2, '', 9, 1773482400, 'ssh'), "
                         "('BOB', 'Bob', 'h2', 64, '', 3, 4, 5, '', 0, 0, '')")
                    .ok());
    ASSERT_TRUE(db->close().ok());
  }
  // The expected value comes from the struct's own defaults, so it follows a change to them.
  // Colour is checked by name as well, because old accounts must keep it on even if that default
  // changes.
  const core::TerminalSettings defaults;
  Reopen(AccountFile::Access::kReadOnly);
  ASSERT_EQ(file_->all().size(), 2u);
  EXPECT_EQ(file_->find("ann")->terminal, defaults);
  Reopen();
  std::vector<core::Account> all = file_->all();
  ASSERT_THAT(ids(all), ElementsAre("Ann", "Bob"));
  EXPECT_EQ(all[0].password_hash, "h1");
  EXPECT_EQ(all[0].calls, 9u);
  EXPECT_EQ(all[0].last_front, "ssh");
  EXPECT_EQ(all[1].flags, 64u);
  for (const core::Account& account : all) {
    EXPECT_EQ(account.terminal, defaults);
    EXPECT_TRUE(account.terminal.colour);
  }
  core::Account bob = all[1];
  bob.terminal = {core::CharsetSetting::kUtf8, 0, false,
                  core::EditorSetting::kFullScreen};
  // Bob's row alone is written; the last two checks show his settings stored and Ann's still at
  // the defaults.
  ASSERT_TRUE(file_->update(bob));
  Reopen();
  EXPECT_EQ(file_->find("bob")->terminal, bob.terminal);
  EXPECT_EQ(file_->find("ann")->terminal, defaults);
}

// Values no version writes (a file edited by hand) read as the defaults.
TEST_F(AccountFileTest, UnknownTerminalSettingsReadAsTheDefaults) {
  ASSERT_TRUE(file_->add(make_account("Ann")));
  file_.reset();
  {
    auto db =
        records::Database::open(path_, records::Database::Mode::kReadWrite);
    ASSERT_TRUE(db.ok());
    // There is no WHERE, which is fine with Ann as the one row. The colour column is left out, so
    // the test can show that each setting falls back by itself: three bad values become defaults
    // while the good one stays.
    ASSERT_TRUE(db->exec("UPDATE accounts SET charset = 'ebcdic', "
                         "screen_rows = 5, editor = 'vi'")
                    .ok());
    ASSERT_TRUE(db->close().ok());
  }
  Reopen();
  const core::TerminalSettings read = file_->find("Ann")->terminal;
  EXPECT_EQ(read.charset, core::CharsetSetting::kAutomatic);
  EXPECT_EQ(read.rows, core::kRowsAutomatic);
  EXPECT_FALSE(read.colour);  // kept: it was stored as off
  EXPECT_EQ(read.editor, core::EditorSetting::kLine);
}

TEST_F(AccountFileTest, TheLastCallersListKeepsTheLatestTen) {
  // Callers 1 to 13 get the times 1001 to 1013, odd ones by telnet and even ones by ssh, so each
  // entry can be recognised by all three fields.
  for (int n = 1; n <= 13; ++n) {
    ASSERT_TRUE(file_->add_caller(
        {"Caller " + std::to_string(n), 1000 + n, n % 2 ? "telnet" : "ssh"}));
  }
  Reopen();
  std::vector<core::Caller> callers = file_->last_callers();
  ASSERT_EQ(callers.size(), core::kLastCallersKept);
  for (std::size_t i = 0; i < callers.size(); ++i) {
    SCOPED_TRACE(i);
    // Turns a place in the list, latest first, back into the caller's number: place 0 is caller 13
    // at 1013, place 9 is caller 4 at 1004. Callers 1 to 3 have dropped out.
    int n = 13 - static_cast<int>(i);
    EXPECT_EQ(callers[i].user_id, "Caller " + std::to_string(n));
    EXPECT_EQ(callers[i].time, 1000 + n);
    EXPECT_EQ(callers[i].front, n % 2 ? "telnet" : "ssh");
  }
  // Goes round AccountFile to count the stored rows, since last_callers() would give the same ten
  // if the table kept growing.
  auto db = records::Database::open(path_, records::Database::Mode::kReadOnly);
  ASSERT_TRUE(db.ok());
  auto rows = db->prepare("SELECT count(*) FROM last_callers");
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows->step().has_row());
  EXPECT_EQ(rows->column_int64(0), 10);  // trimmed, not only read with a limit
}

TEST_F(AccountFileTest, IdsAreUniqueIgnoringCase) {
  ASSERT_TRUE(file_->add(make_account("Carol")));
  for (const char* id : {"Carol", "carol", "CAROL", "cArOl"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(file_->add(make_account(id)));
  }
  EXPECT_FALSE(file_->add(make_account("no_good")));  // id rules apply
  // The refused calls must leave nothing behind: Carol is still the one account.
  EXPECT_EQ(file_->count(), 1);
}

TEST_F(AccountFileTest, UpdateAndRemoveWorkOnExistingAccountsOnly) {
  ASSERT_TRUE(file_->add(make_account("Dave")));
  // Spelled in lower case to show that update() finds its account as find() does, ignoring case.
  // The emptied key list must replace the stored one, not be taken as no change.
  core::Account changed = make_account("dave", 0);
  changed.keys = {};
  changed.last_date = 0x5D01;
  EXPECT_TRUE(file_->update(changed));
  std::optional<core::Account> found = file_->find("Dave");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->keys.empty());
  EXPECT_EQ(found->last_date, 0x5D01);
  EXPECT_FALSE(file_->update(make_account("Nobody")));
  EXPECT_TRUE(file_->remove("DAVE"));
  EXPECT_FALSE(file_->remove("Dave"));
  EXPECT_FALSE(file_->find("Dave"));
}

TEST_F(AccountFileTest, PrefixLookupsAreInIdOrderAndBounded) {
  // Added out of order, so the listings below have to sort. Ignoring case, "Bo Diddley" comes
  // first because a blank sorts before a letter, then "bob" before the longer "Bobby"; a plain
  // byte order would put "bob" last of all.
  for (const char* id : {"Bobby", "bob", "Roberta", "Bo Diddley", "Carl"})
    ASSERT_TRUE(file_->add(make_account(id)));
  EXPECT_THAT(ids(file_->with_prefix("bo", 10)),
              ElementsAre("Bo Diddley", "bob", "Bobby"));
  // Both "bob" and "Bobby" match. The limit applies after sorting, so the one kept is the first in
  // id order.
  EXPECT_THAT(ids(file_->with_prefix("BOB", 1)), ElementsAre("bob"));
  EXPECT_THAT(ids(file_->with_prefix("z", 10)), ElementsAre());
  EXPECT_THAT(ids(file_->all()),
              ElementsAre("Bo Diddley", "bob", "Bobby", "Carl", "Roberta"));
}

TEST_F(AccountFileTest, ReadOnlyFileReadsButRefusesWrites) {
  ASSERT_TRUE(file_->add(make_account("Erin")));
  Reopen(AccountFile::Access::kReadOnly);
  EXPECT_TRUE(file_->find("erin"));
  EXPECT_FALSE(file_->add(make_account("Frank")));
  EXPECT_FALSE(file_->remove("Erin"));
  // The refusals are checked twice: by the return values above, and here by the file itself, where
  // Erin is still present and Frank never arrived.
  Reopen();
  EXPECT_TRUE(file_->find("Erin"));
  EXPECT_FALSE(file_->find("Frank"));
}

// Empty keys are dropped in both directions, so doubled and trailing commas do no harm. A list
// holding an empty key therefore comes back shorter: three entries go in and "A" and "bee" come
// out.
TEST(AccountKeysTest, JoinAndSplitRoundTrip) {
  EXPECT_EQ(join_keys({"A", "", "bee"}), "A,bee");
  EXPECT_THAT(split_keys("A,,bee,"), ElementsAre("A", "bee"));
  EXPECT_THAT(split_keys(""), ElementsAre());
}

}  // namespace
}  // namespace quillmere::accounts
