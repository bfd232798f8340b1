// The log lines for sub-boards created and retired.
#include "host/server/board_watch.h"

#include <spdlog/spdlog.h>

#include <cstring>

#include "host/core/console.h"
#include "module/store/board_table.h"

namespace quillmere::server {
namespace {

BoardWatch::TableState decode(const quimet::BoardTable& table) {
  BoardWatch::TableState state;
  for (int f = 1; f <= BoardWatch::kBoards; ++f) {
    const char* topic = table.topic[f];
    // A topic may fill its field with no closing NUL, so the length is bounded by kTopicSize.
    state[static_cast<std::size_t>(f)].topic =
        std::string(topic, ::strnlen(topic, quimet::kTopicSize));
    int16_t flags = table.flags[f];
    state[static_cast<std::size_t>(f)].retired =
        (flags & quimet::kRetired) != 0;
  }
  return state;
}

}  // namespace

std::optional<BoardWatch::TableState> BoardWatch::read() {
  if (!db_.valid()) {
    auto opened =
        records::Database::open(path_, records::Database::Mode::kReadOnly);
    if (!opened.ok()) return std::nullopt;
    auto prepared =
        opened->prepare("SELECT data FROM records ORDER BY position LIMIT 1");
    if (!prepared.ok()) return std::nullopt;
    // Kept once both the open and the prepare have worked, so a valid db_ implies a prepared
    // query_; after a failure the next read() starts over.
    db_ = std::move(opened.value());
    query_ = std::move(prepared.value());
  }
  // Resets the query on leaving, so the next read() steps it from the beginning.
  records::ScopedReset reset(query_);
  records::Status status = query_.step();
  if (!status.has_row()) return std::nullopt;
  std::span<const uint8_t> data = query_.column_blob(0);
  quimet::BoardTable table{};
  // A record shorter than the table leaves the rest zero, which decodes as empty topics; a longer
  // one is cut.
  std::memcpy(&table, data.data(), std::min(data.size(), sizeof table));
  return decode(table);
}

void BoardWatch::prime() { last_ = read(); }

void BoardWatch::check(std::string_view user_id) {
  std::optional<TableState> now = read();
  // A failed read keeps last_, so changes made meanwhile are found by the next good one.
  if (!now) return;
  if (last_) {
    for (int f = 1; f <= kBoards; ++f) {
      const BoardState& before = (*last_)[static_cast<std::size_t>(f)];
      const BoardState& after = (*now)[static_cast<std::size_t>(f)];
      bool existed = !before.topic.empty() && !before.retired;
      bool exists = !after.topic.empty() && !after.retired;
      // A retired number used again counts as created: before {Chess, retired} gives existed
      // false, after {Go, not retired} gives exists true. A changed topic alone logs nothing.
      if (!existed && exists) {
        spdlog::info("sub-board {} created: {} by {}", f,
                     core::printable(after.topic), core::log_safe(user_id));
      } else if (existed && after.retired) {
        spdlog::info("sub-board {} retired: {} by {}", f,
                     core::printable(after.topic), core::log_safe(user_id));
      }
    }
  }
  last_ = std::move(now);
}

}  // namespace quillmere::server
