// Recording and replaying the module's record operations.
#include "bench/module/record_log.h"

#include <cstring>
#include <utility>

#include "host/core/host_context.h"
#include "host/records/record_engine.h"
#include "host/records/record_key.h"
#include "module/frame/module_state.h"
#include "module/host/records.h"

namespace quillmere::bench {
namespace {

// The record store of the host whose call is running.
quillmere::records::RecordStore& record_store() {
  // The store is looked up through the active context on each call and not kept, so no reference
  // outlives the host call it belongs to.
  return quillmere::core::active_context().records;
}

// Null means recording is off. The vector belongs to the caller of record_into() and must stay
// alive while its address is held here.
RecordLog* g_log = nullptr;
// Keeps counting across calls of replay(), so running one log twice does not hand out the same
// number again.
int32_t g_replayed_number = 100'000'000;

// Finds the current file's handle by comparing addresses, counting up from handle 1. Empty handles
// up to 64 are stepped over; the first empty one above that ends the search. The result is 0 when
// no file is current or none matches.
int current_handle() {
  auto* current = record_store().current();
  for (int h = 1; current != nullptr; ++h) {
    auto* file = record_store().file(h);
    if (file == current) return h;
    if (file == nullptr && h > 64) break;
  }
  return 0;
}

// A key value as the engine reads it: text segments up to their NUL (a
// caller may pass a shorter text), other segments in full.
std::vector<uint8_t> copy_key(int key_number, const void* key) {
  auto* file = record_store().current();
  std::vector<uint8_t> bytes;
  // An empty result stands for "no key" and is replayed as a null pointer. The key number is
  // checked before it indexes the layout's key table.
  if (file == nullptr || key == nullptr || key_number < 0 ||
      key_number >= file->layout().key_count) {
    return bytes;
  }
  const host::KeyDefinition& def = file->layout().keys[key_number];
  const auto* in = static_cast<const uint8_t*>(key);
  for (int s = 0; s < def.segment_count; ++s) {
    const int length = def.segments[s].length;
    const std::size_t start = bytes.size();
    // The segment takes its full length, zero-filled, so a short text is padded. With a 10-byte
    // text segment, "abc" becomes those three bytes and seven zeros, and the next segment starts
    // at offset 10 in both the input and the copy.
    bytes.resize(start + static_cast<std::size_t>(length), 0);
    int n = length;
    if (def.segments[s].type == host::SegmentType::kTextNoCase) {
      n = 0;
      while (n < length && in[n] != 0) ++n;
    }
    std::memcpy(bytes.data() + start, in, static_cast<std::size_t>(n));
    in += length;
  }
  return bytes;
}

// Appends an entry with the file current at this moment and returns it for the caller to fill in,
// or null when no log is open. The pointer holds only until the next push_back, which may move the
// entries.
LoggedOp* log_op(RecordOp op) {
  if (g_log == nullptr) return nullptr;
  LoggedOp logged;
  logged.op = op;
  logged.file = current_handle();
  g_log->push_back(std::move(logged));
  return &g_log->back();
}

void log_record(RecordOp op, const void* record, int length) {
  if (LoggedOp* logged = log_op(op)) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // A null record or a length of zero or less still leaves an entry, but one without bytes.
    if (bytes != nullptr && length > 0)
      logged->bytes.assign(bytes, bytes + length);
  }
}

// Gives the unsized insert and update wrappers the number of bytes to copy; 0 without a current
// file, which makes log_record() keep none.
int record_length() {
  auto* file = record_store().current();
  return file == nullptr ? 0 : file->record_length();
}

}  // namespace

// Passing null leaves the entries recorded so far in place, ready for replay().
void record_into(RecordLog* log) {
  g_log = log;
  if (g_log != nullptr) g_log->clear();
}

}  // namespace quillmere::bench

// ---- The wrappers ----------------------------------------------------------
// Names are the host functions' mangled names, as --wrap sees them.

using quillmere::bench::log_op;
using quillmere::bench::log_record;
using quillmere::bench::LoggedOp;
using quillmere::bench::RecordOp;

extern "C" {
// The linker binds each __real_ name to the host's own function. It matches names only, so these
// parameter and return types must be kept equal to the host's by hand.
void __real__ZN4host18select_record_fileEi(int file);
int __real__ZN4host10get_recordEPvPKvii(void*, const void*, int, int);
int __real__ZN4host21get_record_for_updateEPvPKvii(void*, const void*, int,
                                                   int);
int __real__ZN4host9query_keyEPKvii(const void*, int, int);
int __real__ZN4host10query_nextEi(int);
int __real__ZN4host13get_record_atEPvii(void*, int32_t, int);
int32_t __real__ZN4host16current_positionEv();
int __real__ZN4host13insert_recordEPKv(const void*);
int __real__ZN4host19insert_record_sizedEPKvi(const void*, int);
int __real__ZN4host13update_recordEPKv(const void*);
int __real__ZN4host19update_record_sizedEPKvi(const void*, int);
int __real__ZN4host13delete_recordEv();

void __wrap__ZN4host18select_record_fileEi(int file) {
  // Logged before the switch, so the entry's file is the one being left and key_number the one
  // being entered.
  if (LoggedOp* op = log_op(RecordOp::kSelect)) op->key_number = file;
  __real__ZN4host18select_record_fileEi(file);
}

static void log_get(RecordOp kind, void* buffer, const void* key,
                    int key_number, int code) {
  if (LoggedOp* op = log_op(kind)) {
    op->key_number = key_number;
    op->code = code;
    op->with_buffer = buffer != nullptr;
    // The key is copied before the host runs, while the current file's layout still describes it.
    op->bytes = quillmere::bench::copy_key(key_number, key);
  }
}

int __wrap__ZN4host10get_recordEPvPKvii(void* buffer, const void* key,
                                        int key_number, int code) {
  log_get(RecordOp::kGet, buffer, key, key_number, code);
  return __real__ZN4host10get_recordEPvPKvii(buffer, key, key_number, code);
}

int __wrap__ZN4host21get_record_for_updateEPvPKvii(void* buffer,
                                                   const void* key,
                                                   int key_number, int code) {
  log_get(RecordOp::kGetForUpdate, buffer, key, key_number, code);
  return __real__ZN4host21get_record_for_updateEPvPKvii(buffer, key, key_number,
                                                        code);
}

int __wrap__ZN4host9query_keyEPKvii(const void* key, int key_number, int code) {
  // A key query has no buffer, so null is passed and with_buffer stays false.
  log_get(RecordOp::kQueryKey, nullptr, key, key_number, code);
  return __real__ZN4host9query_keyEPKvii(key, key_number, code);
}

int __wrap__ZN4host10query_nextEi(int code) {
  if (LoggedOp* op = log_op(RecordOp::kQueryNext)) op->code = code;
  return __real__ZN4host10query_nextEi(code);
}

int __wrap__ZN4host13get_record_atEPvii(void* buffer, int32_t position,
                                        int key_number) {
  if (LoggedOp* op = log_op(RecordOp::kGetAt)) {
    op->key_number = key_number;
    // The position shares the code field, and replay() passes it back as the position.
    op->code = position;
    op->with_buffer = buffer != nullptr;
  }
  return __real__ZN4host13get_record_atEPvii(buffer, position, key_number);
}

int32_t __wrap__ZN4host16current_positionEv() {
  log_op(RecordOp::kPosition);
  return __real__ZN4host16current_positionEv();
}

int __wrap__ZN4host13insert_recordEPKv(const void* record) {
  // An unsized insert is logged with the file's full record length, so replay() needs only the
  // sized call for both forms.
  log_record(RecordOp::kInsert, record, quillmere::bench::record_length());
  return __real__ZN4host13insert_recordEPKv(record);
}

int __wrap__ZN4host19insert_record_sizedEPKvi(const void* record, int length) {
  log_record(RecordOp::kInsert, record, length);
  return __real__ZN4host19insert_record_sizedEPKvi(record, length);
}

int __wrap__ZN4host13update_recordEPKv(const void* record) {
  log_record(RecordOp::kUpdate, record, quillmere::bench::record_length());
  return __real__ZN4host13update_recordEPKv(record);
}

int __wrap__ZN4host19update_record_sizedEPKvi(const void* record, int length) {
  log_record(RecordOp::kUpdate, record, length);
  return __real__ZN4host19update_record_sizedEPKvi(record, length);
}

int __wrap__ZN4host13delete_recordEv() {
  log_op(RecordOp::kDelete);
  return __real__ZN4host13delete_recordEv();
}
}  // extern "C"

namespace quillmere::bench {

// Recording should be off here: these host calls go through the same wrappers, and an open log
// would grow, even under the loop if it is the one being replayed. Results of the calls are
// ignored.
void replay(const RecordLog& log) {
  // 65,536 bytes shared by all reads, each overwriting the last. Being static, it is allocated
  // once, on the first replay.
  static std::vector<uint8_t> buffer(1 << 16);
  static std::vector<uint8_t> record;
  // The first entry's file was current when recording began. Selecting it restores that starting
  // point; 0 means there was none.
  if (!log.empty() && log.front().file != 0) {
    host::select_record_file(log.front().file);
  }
  for (const LoggedOp& op : log) {
    void* out = op.with_buffer ? buffer.data() : nullptr;
    const void* key = op.bytes.empty() ? nullptr : op.bytes.data();
    const int length = static_cast<int>(op.bytes.size());
    switch (op.op) {
      case RecordOp::kSelect:
        host::select_record_file(op.key_number);
        break;
      case RecordOp::kGet:
        host::get_record(out, key, op.key_number, op.code);
        break;
      case RecordOp::kGetForUpdate:
        host::get_record_for_update(out, key, op.key_number, op.code);
        break;
      case RecordOp::kQueryKey:
        host::query_key(key, op.key_number, op.code);
        break;
      case RecordOp::kQueryNext:
        host::query_next(op.code);
        break;
      case RecordOp::kGetAt:
        host::get_record_at(out, op.code, op.key_number);
        break;
      case RecordOp::kPosition:
        host::current_position();
        break;
      case RecordOp::kInsert:
        // The log is const and may be replayed again, so the number is changed in a copy.
        // Assigning to the static vector reuses its storage where it is large enough.
        record = op.bytes;
        // The message number is the four bytes at offset 6, which the length test guarantees are
        // present. From a fresh start, two inserts get 100,000,000 and 100,000,001, and the next
        // replay goes on at 100,000,002.
        if (op.file == quimet::messages_file && length > 10) {
          const int32_t number = g_replayed_number++;
          std::memcpy(record.data() + 6, &number, 4);
        }
        host::insert_record_sized(record.data(), length);
        break;
      case RecordOp::kUpdate:
        host::update_record_sized(op.bytes.data(), length);
        break;
      case RecordOp::kDelete:
        host::delete_record();
        break;
    }
  }
}

}  // namespace quillmere::bench
