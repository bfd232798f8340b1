// Kept scans of a record file: see record_scans.h.
#include "host/records/record_scans.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillmere::records {
namespace {

// Whether `value` follows `last` directly: as long, and one more as a
// big-endian number. Encoded values of a key all have its length, so no
// value lies between the two.
bool follows_directly(std::span<const uint8_t> last,
                      std::span<const uint8_t> value) {
  if (last.size() != value.size()) return false;
  std::size_t i = last.size();
  for (; i > 0 && last[i - 1] == 0xFF; --i) {
    if (value[i - 1] != 0x00) return false;
  }
  if (i == 0 || value[i - 1] != last[i - 1] + 1) return false;
  return std::equal(last.begin(), last.begin() + (i - 1), value.begin());
}

// Whether a scan that returned `last` answers `query` for `value` with its
// next row: greater than `last` itself, or at or above the value right
// after it. Every record the answer could be then lies after `last`, and
// the first of them is the answer. (A scan that is merely below the value
// is not used: stepping it might only show that it is behind.)
bool continues(Query query, std::span<const uint8_t> last,
               std::span<const uint8_t> value) {
  if (query == Query::kGreater) {
    return std::equal(last.begin(), last.end(), value.begin(), value.end());
  }
  return follows_directly(last, value);
}

}  // namespace

bool ScanSet::handles(Query query, bool key_has_duplicates) {
  return !key_has_duplicates &&
         (query == Query::kGreater || query == Query::kGreaterOrEqual);
}

Result<std::optional<const Statement*>> ScanSet::continue_lookup(
    Query query, int key_number, std::span<const uint8_t> value) {
  Scan* scan = continuation(query, key_number, value);
  if (scan == nullptr) {
    const EncodedKey* noted = recent_continued(query, key_number, value);
    if (noted == nullptr) return std::optional<const Statement*>();
    // Copied first: ending a scan to free its slot notes that scan's last
    // value, which may take the place of this one.
    const EncodedKey last = *noted;
    scan = &free_slot(key_number);
    Status started = start(*scan, key_number, last);
    if (!started.ok()) return started;
  }
  Result<bool> stepped = step(*scan);
  if (!stepped.ok()) return stepped.status();
  const Statement* row = stepped.value() ? &scan->statement : nullptr;
  return std::optional<const Statement*>(row);
}

void ScanSet::note(int key_number, std::span<const uint8_t> key) {
  Recent& recent = recent_[next_recent_];
  next_recent_ = (next_recent_ + 1) % recent_.size();
  recent.key_number = key_number;
  recent.key.assign(key.begin(), key.end());
}

ScanSet::Scan* ScanSet::continuation(Query query, int key_number,
                                     std::span<const uint8_t> value) {
  for (Scan& scan : scans_) {
    if (scan.active && scan.key_number == key_number &&
        continues(query, scan.last_key, value)) {
      return &scan;
    }
  }
  return nullptr;
}

const EncodedKey* ScanSet::recent_continued(Query query, int key_number,
                                            std::span<const uint8_t> value) {
  for (Recent& recent : recent_) {
    if (recent.key_number == key_number &&
        continues(query, recent.key, value)) {
      recent.key_number = -1;  // its scan takes over from here
      return &recent.key;
    }
  }
  return nullptr;
}

// An idle slot, one already prepared for the key first; else the scan
// used least recently, ended.
ScanSet::Scan& ScanSet::free_slot(int key_number) {
  Scan* chosen = nullptr;
  for (Scan& scan : scans_) {
    if (scan.active) continue;
    if (chosen == nullptr || scan.key_number == key_number) chosen = &scan;
    if (scan.key_number == key_number) break;
  }
  if (chosen == nullptr) {
    chosen = &*std::min_element(
        scans_.begin(), scans_.end(),
        [](const Scan& a, const Scan& b) { return a.last_used < b.last_used; });
    end(*chosen);
  }
  return *chosen;
}

// A scan starts after every record of `last` (after its value and the
// highest position): its first row is the first record above `last`,
// whatever was written since `last` was found.
Status ScanSet::start(Scan& scan, int key_number,
                      std::span<const uint8_t> last) {
  if (scan.key_number != key_number) {
    scan.statement = Statement();
    scan.key_number = -1;
    Result<Statement> prepared =
        db_.prepare(query_sql(file_, Query::kAfter, key_number, true));
    if (!prepared.ok()) return prepared.status();
    scan.statement = std::move(prepared.value());
    scan.key_number = key_number;
  }
  scan.bound.assign(last.begin(), last.end());
  Status status = scan.statement.bind_blob(1, scan.bound);
  if (status.ok()) {
    status = scan.statement.bind_int64(2, std::numeric_limits<int64_t>::max());
  }
  if (!status.ok()) {
    scan.statement.reset();
    return status;
  }
  scan.active = true;
  return status;
}

// The scan's next row; false (the scan ended) when there is none.
Result<bool> ScanSet::step(Scan& scan) {
  scan.last_used = ++uses_;
  Status status = scan.statement.step();
  vm_steps_ += scan.statement.take_vm_steps();
  if (!status.has_row()) {
    end(scan);
    if (!status.ok()) return status;
    return false;
  }
  const std::span<const uint8_t> key = scan.statement.column_blob(kColumnKey);
  scan.last_key.assign(key.begin(), key.end());
  return true;
}

// What the scan found last is noted, so that the next lookup that
// continues from it starts a scan again (after a write, say).
void ScanSet::end(Scan& scan) {
  if (!scan.active) return;
  scan.active = false;
  scan.statement.reset();
  note(scan.key_number, scan.last_key);
}

void ScanSet::end_all() {
  for (Scan& scan : scans_) end(scan);
}

void ScanSet::clear() {
  for (Recent& recent : recent_) recent.key_number = -1;
  for (Scan& scan : scans_) {
    end(scan);
    scan.statement = Statement();
    scan.key_number = -1;
  }
}

int64_t ScanSet::take_vm_steps() { return std::exchange(vm_steps_, 0); }

}  // namespace quillmere::records
