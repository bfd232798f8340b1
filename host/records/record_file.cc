// One open record file: positioning, writes and the call's transaction.
#include "host/records/record_file.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "host/records/record_schema.h"

namespace quillmere::records {
namespace {

bool needs_value(Query query) {
  return query != Query::kFirst && query != Query::kAtPosition;
}

// What a write adds to the database at most, for the space guard: the
// record, its keys and index entries, and the WAL frames of the pages it
// touches.
constexpr int64_t kWriteOverheadBytes = 8 * 1024;

// Another process committed after this connection's snapshot was taken,
// or holds the write lock: a write cannot go on in the read transaction.
bool is_stale_snapshot(const Status& status) {
  return status.code() == SQLITE_BUSY_SNAPSHOT ||
         (status.code() & 0xff) == SQLITE_BUSY;
}

}  // namespace

// ---- Opening and closing ---------------------------------------------------

Result<std::unique_ptr<RecordFile>> RecordFile::open(
    RecordDatabase& database, const std::string& name, int record_length,
    const host::RecordLayout& layout, int64_t last_position_at_least) {
  const std::string context = "record file " + name;
  const std::string fault = layout_fault(layout, record_length);
  if (!fault.empty()) return Status::failure(context + ": " + fault);
  Result<FileFacts> facts = database.prepare(name, record_length, layout);
  if (!facts.ok()) return facts.status();
  return std::unique_ptr<RecordFile>(
      new RecordFile(database, name, record_length, layout,
                     std::max(facts->last_position, last_position_at_least),
                     facts->longest_record));
}

RecordFile::RecordFile(RecordDatabase& database, std::string name,
                       int record_length, const host::RecordLayout& layout,
                       int64_t last_position, int64_t longest_record)
    : base_(database),
      db_(database.connection()),
      name_(std::move(name)),
      record_length_(record_length),
      layout_(layout),
      next_position_(last_position + 1),
      stored_longest_(longest_record),
      pending_longest_(longest_record) {
  base_.join(this);
}

RecordFile::~RecordFile() { base_.leave(this); }

// The longest record of the call is noted now, as the file will not be
// asked before the commit.
void RecordFile::close() {
  if (pending_longest_ > stored_longest_ && base_.in_transaction() &&
      !base_.call_failed()) {
    Status noted = store_longest_record(db_, name_, pending_longest_);
    if (!noted.ok()) fail_call(noted);
  }
  on_call_end(true);
  base_.leave(this);
  scans_.clear();
  for (auto& per_key : queries_) {
    for (Statement& statement : per_key) statement = Statement();
  }
  insert_ = Statement();
  update_ = Statement();
  delete_ = Statement();
}

// ---- The call's transaction ------------------------------------------------

void RecordFile::on_call_end(bool transaction_ends) {
  end_walk();
  if (transaction_ends) scans_.end_all();
}

void RecordFile::on_rolled_back() {
  end_walk();
  scans_.end_all();
  cursor_.state = CursorState::kNone;
  pending_longest_ = stored_longest_;
}

Status RecordFile::before_commit() {
  if (pending_longest_ <= stored_longest_) return Status::success();
  return store_longest_record(db_, name_, pending_longest_)
      .with_context("record file " + name_);
}

void RecordFile::on_committed() { stored_longest_ = pending_longest_; }

void RecordFile::on_snapshot_renewed() { positions_unsure_ = true; }

bool RecordFile::begin_operation() { return base_.begin_operation(); }

bool RecordFile::begin_write(std::size_t bytes) {
  end_walk();
  scans_.end_all();
  return base_.begin_write(static_cast<int64_t>(bytes) + kWriteOverheadBytes);
}

void RecordFile::fail_call(const Status& failure) {
  base_.fail_call(failure.with_context("record file " + name_));
}

// A write that met another process's commit is made again in a fresh
// transaction when the call had not written before; the positions handed
// out are then learned again, as that process may have inserted.
Status RecordFile::retried_if_stale(Status status, Statement& statement,
                                    int64_t position,
                                    std::span<const uint8_t> record) {
  if (!is_stale_snapshot(status) || !base_.renew_for_write()) return status;
  return run_write(statement, position, record);
}

// ---- Statements ------------------------------------------------------------

// The SQL text is made only when the slot is empty: building it for every
// operation would cost more than many of the lookups themselves.
template <typename MakeSql>
Statement* RecordFile::statement(Statement& slot, MakeSql make_sql) {
  if (slot.valid()) return &slot;
  Result<Statement> prepared = db_.prepare(make_sql());
  if (!prepared.ok()) {
    fail_call(prepared.status());
    return nullptr;
  }
  slot = std::move(prepared.value());
  return &slot;
}

Statement* RecordFile::query_statement(Query query, int key_number,
                                       bool with_data) {
  const int slot = static_cast<int>(query) * 2 + (with_data ? 1 : 0);
  return statement(queries_[key_number][slot], [&] {
    return query_sql(name_, query, key_number, with_data);
  });
}

// ---- Positioning -----------------------------------------------------------

Result<bool> RecordFile::position_by(Query query, int key_number,
                                     bool with_data,
                                     std::span<const uint8_t> value,
                                     int64_t position, void* buffer) {
  Statement* statement = query_statement(query, key_number, with_data);
  if (statement == nullptr) return Status::failure("no statement");
  ScopedReset reset(*statement);
  Status status = Status::success();
  if (needs_value(query)) status = statement->bind_blob(1, value);
  if (status.ok() && query == Query::kNextAmongEqual) {
    status = statement->bind_int64(2, position);
  }
  if (status.ok() && query == Query::kAtPosition) {
    status = statement->bind_int64(1, position);
  }
  if (status.ok()) status = statement->step();
  vm_steps_ += statement->take_vm_steps();
  if (!status.ok()) return status;
  if (!status.has_row()) return false;
  take_row(*statement, key_number);
  if (buffer != nullptr) copy_out(statement->column_blob(kColumnData), buffer);
  return true;
}

// A lookup that continues an earlier one steps a kept scan; any other is
// made by the key's own query, and its answer noted for the next.
Result<bool> RecordFile::position_by_scan(Query query, int key_number,
                                          void* buffer) {
  Result<std::optional<const Statement*>> row =
      scans_.continue_lookup(query, key_number, value_);
  vm_steps_ += scans_.take_vm_steps();
  if (!row.ok()) return row.status();
  if (!row.value().has_value()) {
    Result<bool> found =
        position_by(query, key_number, true, value_, 0, buffer);
    if (found.ok() && found.value()) scans_.note(key_number, cursor_.key_value);
    return found;
  }
  const Statement* at = *row.value();
  if (at == nullptr) return false;
  take_row(*at, key_number);
  copy_out(at->column_blob(kColumnData), buffer);
  return true;
}

// Puts the cursor on the record of the row `statement` stands on.
void RecordFile::take_row(const Statement& statement, int key_number) {
  std::span<const uint8_t> key = statement.column_blob(kColumnKey);
  cursor_.state = CursorState::kOnRecord;
  cursor_.key_number = key_number;
  cursor_.position = statement.column_int64(kColumnPosition);
  cursor_.key_value.assign(key.begin(), key.end());
}

// Turns a lookup's outcome into the cursor's state and the answer.
bool RecordFile::settle(const Result<bool>& found) {
  if (!found.ok()) {
    fail_call(found.status());
    return false;
  }
  if (!found.value()) {
    cursor_.state = CursorState::kNone;
    return false;
  }
  assert_invariants();
  return true;
}

bool RecordFile::find(int key_number, Query query, const void* key_value,
                      void* buffer) {
  assert(key_number >= 0 && key_number < layout_.key_count);
  assert(query != Query::kNextAmongEqual && query != Query::kAtPosition &&
         query != Query::kAfter);
  cursor_.state = CursorState::kNone;
  cursor_.key_number = key_number;
  if (needs_value(query) && key_value == nullptr) return false;
  if (!begin_operation()) return false;
  value_.clear();
  if (needs_value(query)) {
    encode_key_value(layout_.keys[key_number],
                     static_cast<const uint8_t*>(key_value), &value_);
  }
  if (buffer != nullptr &&
      ScanSet::handles(query, layout_.keys[key_number].duplicates)) {
    return settle(position_by_scan(query, key_number, buffer));
  }
  return settle(
      position_by(query, key_number, buffer != nullptr, value_, 0, buffer));
}

// The next record is the first after (value, position) in (key, position)
// order: equal values at higher positions first, then greater values. Even
// on a unique key an equal value may follow (after a delete, another record
// may hold the deleted record's value at a higher position).
bool RecordFile::find_next() {
  if (cursor_.state == CursorState::kNone) return false;
  const bool continuing = walk_continues();
  // The cursor is overwritten by the lookup, so continue from a copy.
  value_ = cursor_.key_value;
  const int64_t position = cursor_.position;
  cursor_.state = CursorState::kNone;
  if (!begin_operation()) return false;
  if (!layout_.keys[cursor_.key_number].duplicates) {
    return settle(step_walk(continuing, position));
  }
  return next_after(value_, position);
}

// On a key with duplicates: two queries, not one on (kN, position), see
// query_tail in record_sql.cc.
bool RecordFile::next_after(const EncodedKey& value, int64_t position) {
  const int key_number = cursor_.key_number;
  Result<bool> found = position_by(Query::kNextAmongEqual, key_number, false,
                                   value, position, nullptr);
  if (!found.ok() || found.value()) return settle(found);
  return settle(
      position_by(Query::kGreater, key_number, false, value, 0, nullptr));
}

// Whether the walk can go on: the cursor is still where it left it. No
// write was made since (a write ends the walk), so its next row is the
// next record.
bool RecordFile::walk_continues() const {
  return walk_.active && cursor_.state == CursorState::kOnRecord &&
         cursor_.key_number == walk_.key_number &&
         cursor_.position == walk_.position;
}

// The next record of a unique key: the walk's next row, or the first row
// of a new walk from (value_, position).
Result<bool> RecordFile::step_walk(bool continuing, int64_t position) {
  const int key_number = cursor_.key_number;
  if (!continuing) end_walk();
  Statement* walk = query_statement(Query::kAfter, key_number, false);
  if (walk == nullptr) return Status::failure("no statement");
  if (!continuing) {
    walk_.from = value_;
    Status bound = walk->bind_blob(1, walk_.from);
    if (bound.ok()) bound = walk->bind_int64(2, position);
    if (!bound.ok()) {
      walk->reset();
      return bound;
    }
    walk_.active = true;
    walk_.key_number = key_number;
  }
  Status status = walk->step();
  vm_steps_ += walk->take_vm_steps();
  if (!status.has_row()) {
    end_walk();
    if (!status.ok()) return status;
    return false;
  }
  take_row(*walk, key_number);
  walk_.position = cursor_.position;
  return true;
}

void RecordFile::end_walk() {
  if (!walk_.active) return;
  walk_.active = false;
  const int slot = static_cast<int>(Query::kAfter) * 2;
  queries_[walk_.key_number][slot].reset();
}

bool RecordFile::find_at(int64_t position, int key_number, void* buffer) {
  assert(key_number >= 0 && key_number < layout_.key_count);
  cursor_.state = CursorState::kNone;
  cursor_.key_number = key_number;
  if (!begin_operation()) return false;
  return settle(position_by(Query::kAtPosition, key_number, buffer != nullptr,
                            {}, position, buffer));
}

int64_t RecordFile::current_position() const {
  return cursor_.state == CursorState::kOnRecord ? cursor_.position : 0;
}

void RecordFile::copy_out(std::span<const uint8_t> data, void* buffer) const {
  const std::size_t length = static_cast<std::size_t>(record_length_);
  const std::size_t stored = std::min(data.size(), length);
  auto* out = static_cast<uint8_t*>(buffer);
  if (stored > 0) std::memcpy(out, data.data(), stored);
  std::memset(out + stored, 0, length - stored);
}

// ---- Writes ----------------------------------------------------------------

bool RecordFile::fits(std::span<const uint8_t> record) const {
  return !record.empty() &&
         record.size() <= static_cast<std::size_t>(record_length_);
}

void RecordFile::encode_keys(std::span<const uint8_t> record) {
  for (int k = 0; k < layout_.key_count; ++k) {
    encode_record_key(layout_.keys[k], record, &keys_[k]);
  }
}

// Binds (position, data, keys) and runs an insert or update. The statement
// is reset before the caller sees a failure, so a rollback finds no
// statement still running.
Status RecordFile::run_write(Statement& statement, int64_t position,
                             std::span<const uint8_t> record) {
  ScopedReset reset(statement);
  Status status = statement.bind_int64(1, position);
  if (status.ok()) status = statement.bind_blob(2, record);
  for (int k = 0; status.ok() && k < layout_.key_count; ++k) {
    status = statement.bind_blob(k + 3, keys_[k]);
  }
  if (status.ok()) status = statement.run();
  return status;
}

bool RecordFile::insert(std::span<const uint8_t> record) {
  if (!fits(record)) return false;
  if (next_position_ > std::numeric_limits<int32_t>::max()) return false;
  if (!begin_write(record.size())) return false;
  Statement* insert = statement(
      insert_, [this] { return insert_sql(name_, layout_.key_count); });
  if (insert == nullptr) return false;
  encode_keys(record);
  if (positions_unsure_) learn_positions();
  Status status = run_write(*insert, next_position_, record);
  if (is_stale_snapshot(status) && base_.renew_for_write()) {
    learn_positions();
    status = run_write(*insert, next_position_, record);
  }
  if (status.is_constraint()) return false;
  if (!status.ok()) {
    fail_call(status);
    return false;
  }
  base_.note_written();
  cursor_.state = CursorState::kOnRecord;
  cursor_.position = next_position_++;
  cursor_.key_value = keys_[cursor_.key_number];
  pending_longest_ = std::max<int64_t>(pending_longest_, record.size());
  assert_invariants();
  return true;
}

bool RecordFile::update(std::span<const uint8_t> record) {
  if (cursor_.state != CursorState::kOnRecord || !fits(record)) return false;
  if (!begin_write(record.size())) return false;
  Statement* update = statement(
      update_, [this] { return update_sql(name_, layout_.key_count); });
  if (update == nullptr) return false;
  encode_keys(record);
  Status status = retried_if_stale(run_write(*update, cursor_.position, record),
                                   *update, cursor_.position, record);
  if (status.is_constraint()) return false;
  if (!status.ok()) {
    fail_call(status);
    return false;
  }
  if (db_.changes() != 1) {  // the record is gone: nothing to rewrite
    cursor_.state = CursorState::kNone;
    return false;
  }
  base_.note_written();
  cursor_.key_value = keys_[cursor_.key_number];
  pending_longest_ = std::max<int64_t>(pending_longest_, record.size());
  assert_invariants();
  return true;
}

bool RecordFile::erase() {
  if (cursor_.state != CursorState::kOnRecord) return false;
  if (!begin_write(0)) return false;
  Statement* erase = statement(delete_, [this] { return delete_sql(name_); });
  if (erase == nullptr) return false;
  Status status = run_erase(*erase);
  if (is_stale_snapshot(status) && base_.renew_for_write()) {
    status = run_erase(*erase);
  }
  if (!status.ok()) {
    fail_call(status);
    return false;
  }
  if (db_.changes() != 1) {
    cursor_.state = CursorState::kNone;
    return false;
  }
  base_.note_written();
  cursor_.state = CursorState::kAfterDelete;
  assert_invariants();
  return true;
}

// Positions another process handed out are not handed out again.
void RecordFile::learn_positions() {
  positions_unsure_ = false;
  Result<int64_t> highest = highest_position(db_, name_);
  if (highest.ok()) {
    next_position_ = std::max(next_position_, highest.value() + 1);
  }
}

Status RecordFile::run_erase(Statement& statement) {
  ScopedReset reset(statement);
  Status status = statement.bind_int64(1, cursor_.position);
  if (status.ok()) status = statement.run();
  return status;
}

void RecordFile::assert_invariants() const {
  assert(cursor_.key_number >= 0 && cursor_.key_number < layout_.key_count);
  if (walk_.active) {
    assert(base_.in_transaction());
    assert(!layout_.keys[walk_.key_number].duplicates);
  }
  if (cursor_.state != CursorState::kNone) {
    assert(cursor_.position > 0 && cursor_.position < next_position_);
    assert(static_cast<int>(cursor_.key_value.size()) ==
           key_length(layout_.keys[cursor_.key_number]));
  }
  assert(pending_longest_ >= stored_longest_);
  assert(pending_longest_ <= record_length_ ||
         pending_longest_ == stored_longest_);
}

}  // namespace quillmere::records
