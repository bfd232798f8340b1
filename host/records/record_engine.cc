// The set of open record files, the current one and the call boundaries.
#include "host/records/record_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "host/records/record_key.h"
#include "host/records/record_sql.h"

namespace quillmere::records {
namespace {

// A record file is named by the module; it must be a plain file name, and
// not one of the database's own tables.
std::string name_fault(std::string_view name) {
  // An empty result means the name is acceptable, so callers test for a non-empty fault. The
  // longest name let through is 255 bytes.
  if (name.empty() || name.size() >= 256 || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return "is not a plain file name";
  }
  // The checks below run on a lower-case copy, so "SQLite_Stat" is refused like "sqlite_stat".
  // rfind with start 0 can match only at the front, which makes it a prefix test: "my_sqlite_x"
  // passes.
  std::string lower;
  for (char c : name) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lower.rfind("sqlite_", 0) == 0 || lower == kMetaTable) {
    return "is a name the record database keeps for itself";
  }
  return "";
}

// Gives the form in which names are compared, both among open files and in position_key. The cast
// to unsigned char is needed because std::toupper is undefined for negative char values.
std::string capitals(std::string_view name) {
  std::string upper;
  for (char c : name) {
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// Keys are compared by number, so the same keys in another order count as different. The key
// counts are compared first, which keeps the loop inside both layouts.
bool same_definitions(const RecordFile& file, int record_length,
                      const host::RecordLayout& layout) {
  if (file.record_length() != record_length ||
      file.layout().key_count != layout.key_count) {
    return false;
  }
  for (int k = 0; k < layout.key_count; ++k) {
    if (describe_key(file.layout().keys[k]) != describe_key(layout.keys[k])) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A destructor cannot return a status, so a failure goes to stderr. After an explicit close_all
// there is no database left and this does nothing more.
RecordStore::~RecordStore() {
  Status closed = close_all();
  if (!closed.ok()) {
    std::fprintf(stderr, "%s\n", closed.to_string().c_str());
  }
}

void RecordStore::set_durability(Durability durability) {
  durability_ = durability;
  if (database_) database_->set_durability(durability).ignore();
}

void RecordStore::set_page_cache(int kib) {
  page_cache_kib_ = kib;
  if (database_) database_->set_page_cache(kib).ignore();
}

void RecordStore::set_min_free_bytes(int64_t bytes) {
  min_free_bytes_ = bytes;
  if (database_) database_->space().set_min_free_bytes(bytes);
}

void RecordStore::set_reporter(Reporter reporter) {
  reporter_ = std::move(reporter);
  if (database_) database_->space().set_reporter(reporter_);
}

// An empty probe is stored but not passed on: a database that is already open keeps the probe it
// has.
void RecordStore::set_free_space_probe(SpaceGuard::Probe probe) {
  free_space_probe_ = std::move(probe);
  if (database_ && free_space_probe_) {
    database_->space().set_probe(free_space_probe_);
    database_->space().forget_last_look();
  }
}

// Hands the settings stored by the setters to the new database, which is why they may be called
// before any database exists.
Status RecordStore::open_database() {
  Reporter reporter = reporter_;
  if (!reporter) {
    reporter = [](bool, const std::string& text) {
      std::fprintf(stderr, "%s\n", text.c_str());
    };
  }
  Result<std::unique_ptr<RecordDatabase>> opened =
      RecordDatabase::open(home_, durability_, reporter);
  if (!opened.ok()) return opened.status();
  database_ = std::move(opened.value());
  database_->space().set_min_free_bytes(min_free_bytes_);
  if (free_space_probe_) database_->space().set_probe(free_space_probe_);
  if (page_cache_kib_ != kDefaultPageCacheKiB) {
    Status sized = database_->set_page_cache(page_cache_kib_);
    if (!sized.ok()) return sized;
  }
  return Status::success();
}

Result<int> RecordStore::open(std::string_view name, int record_length,
                              const host::RecordLayout& layout) {
  const std::string text(name);
  const std::string fault = name_fault(name);
  if (!fault.empty()) {
    return Status::failure("record file name \"" + text + "\" " + fault);
  }
  const std::string key = capitals(name);
  const std::string remembered = position_key(name);
  // Closed files leave null slots, which are skipped; reopening such a name gets a new slot and
  // handle.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i] || capitals(files_[i]->name()) != key) continue;
    if (!same_definitions(*files_[i], record_length, layout)) {
      return Status::failure("record file " + text +
                             " is already open with other definitions");
    }
    current_ = static_cast<int>(i) + 1;
    return current_;
  }
  if (!database_) {
    Status opened = open_database();
    if (!opened.ok()) return opened.with_context("record file " + text);
  }
  // A name not seen before gets an entry of 0 here, which cannot lower the position the file finds
  // in the database. If the table ends at 40 but a rolled-back insert had taken 41, the 41
  // remembered at close makes the next insert use 42.
  Result<std::unique_ptr<RecordFile>> opened = RecordFile::open(
      *database_, text, record_length, layout, last_positions_[remembered]);
  if (!opened.ok()) return opened.status();
  // The handle is the slot's index plus one: with two slots in use or closed, the new file lands
  // at index 2 and gets handle 3.
  files_.push_back(std::move(opened.value()));
  current_ = static_cast<int>(files_.size());
  return current_;
}

bool RecordStore::select(int handle) {
  if (file(handle) == nullptr) return false;
  current_ = handle;
  return true;
}

// Positions are read while the file object still exists. The slot is emptied, not erased, since
// erasing it would shift the handles of all later files.
void RecordStore::close(int handle) {
  RecordFile* closing = file(handle);
  if (closing == nullptr) return;
  remember_positions(*closing);
  closing->close();
  files_[handle - 1].reset();
  if (current_ == handle) current_ = 0;
}

// The home folder is part of the key because set_home may change it between close_all and the next
// open; equal names in two homes must not share positions.
std::string RecordStore::position_key(std::string_view name) const {
  return (home_ / capitals(name)).string();
}

RecordFile* RecordStore::current() { return file(current_); }

// Handle 0, which current_ holds when nothing is selected, falls out at the range check; a closed
// file's slot yields null as well.
RecordFile* RecordStore::file(int handle) {
  if (handle < 1 || handle > static_cast<int>(files_.size())) return nullptr;
  return files_[handle - 1].get();
}

void RecordStore::remember_positions(const RecordFile& file) {
  int64_t& last = last_positions_[position_key(file.name())];
  last = std::max(last, file.last_position());
}

Status RecordStore::commit_call() {
  if (!database_) return Status::success();
  return database_->commit();
}

void RecordStore::rollback_call() {
  if (database_) database_->rollback();
}

// Every step runs even when an earlier one failed, and the earliest failure is returned. The files
// drop their prepared statements in close() before the database itself is closed.
Status RecordStore::close_all() {
  background_.stop();
  if (!database_) return Status::success();
  Status committed = database_->commit();
  database_->release_read();
  for (auto& file : files_) {
    if (!file) continue;
    remember_positions(*file);
    file->close();
    file.reset();
  }
  // files_ keeps its empty slots, so a handle from before the shutdown stays unknown instead of
  // naming a file opened later.
  current_ = 0;
  // What a file noted as it closed (its longest record) is committed too.
  Status noted = database_->commit();
  database_->release_read();
  Status closed = database_->close();
  database_.reset();
  if (!committed.ok()) return committed;
  if (!noted.ok()) return noted;
  return closed;
}

// The read transaction is ended even when the WAL is too short for a checkpoint: at 255 frames
// only that happens, at 256 the checkpoint runs too.
void RecordStore::checkpoint_idle() {
  if (!database_) return;
  database_->release_read();
  if (database_->wal_frames() >= kIdleCheckpointFrames) {
    database_->checkpoint().ignore();
  }
}

void RecordStore::checkpoint_in_background() {
  if (!database_) return;
  database_->release_read();
  if (database_->wal_frames() >= kIdleCheckpointFrames) {
    background_.request(database_->path());
  }
}

bool RecordStore::checkpoint_due() const {
  return database_ && database_->wal_frames() >= kWalBoundFrames;
}

}  // namespace quillmere::records
