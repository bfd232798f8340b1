// The record operations of module/host/records.h on the host's record
// store: argument checks and operation codes here, everything else in
// RecordStore and RecordFile (the active host context's store). The record
// engine reports a file it cannot open or select as a result; stopping the host
// for it is done here.
#include <cstdint>
#include <span>
#include <string>

#include "host/core/host_context.h"
#include "host/records/record_engine.h"
#include "module/host/frame.h"
#include "module/host/records.h"

namespace host {
namespace {

using quillmere::records::Query;

// The store of the active host context.
quillmere::records::RecordStore& record_store() {
  return quillmere::core::active_context().records;
}

// The current file when it has key `key_number`; otherwise null, with no
// current record left in the current file.
quillmere::records::RecordFile* file_with_key(int key_number) {
  quillmere::records::RecordFile* file = record_store().current();
  if (file == nullptr) return nullptr;
  if (key_number < 0 || key_number >= file->layout().key_count) {
    file->clear_position();
    return nullptr;
  }
  return file;
}

bool query_of_get_code(int code, Query* query) {
  switch (code) {
    case kGetEqual:
      *query = Query::kEqual;
      return true;
    case kGetGreater:
      *query = Query::kGreater;
      return true;
    case kGetGreaterOrEqual:
      *query = Query::kGreaterOrEqual;
      return true;
    case kGetLessOrEqual:
      *query = Query::kLessOrEqual;
      return true;
    case kGetFirst:
      *query = Query::kFirst;
      return true;
    default:
      return false;
  }
}

int positioned(quillmere::records::RecordFile* file, int key_number,
               Query query, const void* key, void* buffer) {
  if (query == Query::kFirst) key = nullptr;
  return file->find(key_number, query, key, buffer) ? 1 : 0;
}

// The record of `buffer` as `length` bytes, or an empty view (refused)
// when the length is not 1 to record_length.
std::span<const uint8_t> record_bytes(const quillmere::records::RecordFile& f,
                                      const void* buffer, int length) {
  if (buffer == nullptr || length < 1 || length > f.record_length()) return {};
  return {static_cast<const uint8_t*>(buffer),
          static_cast<std::size_t>(length)};
}

}  // namespace

RecordFile open_record_file(const char* name, int record_length,
                            const RecordLayout& layout) {
  if (name == nullptr) fatal_error("open_record_file: no file name");
  auto opened = record_store().open(name, record_length, layout);
  if (!opened.ok()) fatal_error(opened.status().message().c_str());
  return opened.value();
}

void select_record_file(RecordFile file) {
  if (!record_store().select(file)) {
    const std::string message =
        "select_record_file: no open record file " + std::to_string(file);
    fatal_error(message.c_str());
  }
}

void close_record_file(RecordFile file) { record_store().close(file); }

int get_record(void* buffer, const void* key, int key_number, int code) {
  auto* file = file_with_key(key_number);
  if (file == nullptr) return 0;
  Query query;
  if (!query_of_get_code(code, &query)) {
    file->clear_position();
    return 0;
  }
  return positioned(file, key_number, query, key, buffer);
}

int get_record_for_update(void* buffer, const void* key, int key_number,
                          int code) {
  return get_record(buffer, key, key_number, code);
}

int query_key(const void* key, int key_number, int code) {
  auto* file = file_with_key(key_number);
  if (file == nullptr) return 0;
  if (code != kQueryEqual && code != kQueryGreaterOrEqual) {
    file->clear_position();
    return 0;
  }
  const Query query =
      code == kQueryEqual ? Query::kEqual : Query::kGreaterOrEqual;
  return positioned(file, key_number, query, key, nullptr);
}

int query_next(int code) {
  auto* file = record_store().current();
  if (file == nullptr) return 0;
  if (code != kQueryNext) {
    file->clear_position();
    return 0;
  }
  return file->find_next() ? 1 : 0;
}

int get_record_at(void* buffer, int32_t position, int key_number) {
  auto* file = file_with_key(key_number);
  if (file == nullptr) return 0;
  if (position < 1) {
    file->clear_position();
    return 0;
  }
  return file->find_at(position, key_number, buffer) ? 1 : 0;
}

int32_t current_position() {
  auto* file = record_store().current();
  // Positions are handed out up to INT32_MAX only (RecordFile::insert).
  return file == nullptr ? 0 : static_cast<int32_t>(file->current_position());
}

int insert_record(const void* buffer) {
  auto* file = record_store().current();
  if (file == nullptr) return 0;
  return insert_record_sized(buffer, file->record_length());
}

int insert_record_sized(const void* buffer, int length) {
  auto* file = record_store().current();
  if (file == nullptr) return 0;
  auto record = record_bytes(*file, buffer, length);
  return !record.empty() && file->insert(record) ? 1 : 0;
}

int update_record(const void* buffer) {
  auto* file = record_store().current();
  if (file == nullptr) return 0;
  return update_record_sized(buffer, file->record_length());
}

int update_record_sized(const void* buffer, int length) {
  auto* file = record_store().current();
  if (file == nullptr) return 0;
  auto record = record_bytes(*file, buffer, length);
  return !record.empty() && file->update(record) ? 1 : 0;
}

int delete_record() {
  auto* file = record_store().current();
  return file != nullptr && file->erase() ? 1 : 0;
}

}  // namespace host
