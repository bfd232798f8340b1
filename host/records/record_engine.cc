// The set of open record files, the current one and the call boundaries.
#include "host/records/record_engine.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/records/record_key.h"

namespace quillmere::records {
namespace {

// A record file is named by the module; it must stay inside the home.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name.size() < 256 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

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

RecordStore::~RecordStore() {
  Status closed = close_all();
  if (!closed.ok()) {
    std::fprintf(stderr, "%s\n", closed.to_string().c_str());
  }
}

void RecordStore::set_durability(Durability durability) {
  durability_ = durability;
  for (auto& file : files_) {
    if (file) file->set_durability(durability).ignore();
  }
}

void RecordStore::set_page_cache(int kib) {
  page_cache_kib_ = kib;
  for (auto& file : files_) {
    if (file) file->set_page_cache(kib).ignore();
  }
}

Result<int> RecordStore::open(std::string_view name, int record_length,
                              const host::RecordLayout& layout) {
  const std::string text(name);
  if (!is_plain_file_name(name)) {
    return Status::failure("record file name \"" + text +
                           "\" is not a plain file name");
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i] || files_[i]->name() != text) continue;
    if (!same_definitions(*files_[i], record_length, layout)) {
      return Status::failure("record file " + text +
                             " is already open with other definitions");
    }
    current_ = static_cast<int>(i) + 1;
    return current_;
  }
  const std::filesystem::path path = home_ / text;
  Result<std::unique_ptr<RecordFile>> opened =
      RecordFile::open(path, text, record_length, layout, durability_,
                       last_positions_[path.string()]);
  if (!opened.ok()) return opened.status();
  if (page_cache_kib_ != kDefaultPageCacheKiB) {
    Status sized = opened.value()->set_page_cache(page_cache_kib_);
    if (!sized.ok()) return sized.with_context("record file " + text);
  }
  files_.push_back(std::move(opened.value()));
  current_ = static_cast<int>(files_.size());
  return current_;
}

bool RecordStore::select(int handle) {
  if (file(handle) == nullptr) return false;
  current_ = handle;
  return true;
}

void RecordStore::close(int handle) {
  RecordFile* closing = file(handle);
  if (closing == nullptr) return;
  remember_positions(*closing);
  Status closed = closing->close();
  if (!closed.ok()) keep_first(deferred_failure_, closed);
  files_[handle - 1].reset();
  if (current_ == handle) current_ = 0;
}

RecordFile* RecordStore::current() { return file(current_); }

RecordFile* RecordStore::file(int handle) {
  if (handle < 1 || handle > static_cast<int>(files_.size())) return nullptr;
  return files_[handle - 1].get();
}

void RecordStore::remember_positions(const RecordFile& file) {
  int64_t& last = last_positions_[(home_ / file.name()).string()];
  last = std::max(last, file.last_position());
}

void RecordStore::keep_first(std::optional<Status>& first,
                             const Status& status) {
  if (!first) first = status;
}

Status RecordStore::commit_call() {
  std::optional<Status> failure = std::move(deferred_failure_);
  deferred_failure_.reset();
  for (auto& file : files_) {
    if (!file) continue;
    Status committed = file->commit();
    if (!committed.ok()) keep_first(failure, committed);
  }
  return failure ? *failure : Status::success();
}

void RecordStore::rollback_call() {
  for (auto& file : files_) {
    if (file) file->rollback();
  }
}

Status RecordStore::close_all() {
  background_.stop();
  std::optional<Status> failure = std::move(deferred_failure_);
  deferred_failure_.reset();
  for (auto& file : files_) {
    if (!file) continue;
    remember_positions(*file);
    Status closed = file->close();
    if (!closed.ok()) keep_first(failure, closed);
    file.reset();
  }
  current_ = 0;
  return failure ? *failure : Status::success();
}

void RecordStore::checkpoint_idle() {
  for (auto& file : files_) {
    if (!file) continue;
    file->release_read();
    if (file->wal_frames() >= kIdleCheckpointFrames) {
      file->checkpoint().ignore();
    }
  }
}

void RecordStore::checkpoint_in_background() {
  for (auto& file : files_) {
    if (!file) continue;
    file->release_read();
    if (file->wal_frames() >= kIdleCheckpointFrames) {
      background_.request(home_ / file->name());
    }
  }
}

bool RecordStore::checkpoint_due() const {
  for (const auto& file : files_) {
    if (file && file->wal_frames() >= kWalBoundFrames) return true;
  }
  return false;
}

}  // namespace quillmere::records
