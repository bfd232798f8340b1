// The module's records as JSON.
#include "tools/record_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/core/clock.h"
#include "module/layouts/board_table.h"
#include "module/layouts/message_record.h"
#include "module/layouts/user_record.h"
#include "tools/json_text.h"

namespace quillmere::tools {
namespace {

// The record's bytes over a zeroed layout of type T.
template <typename T>
T laid_out(std::span<const uint8_t> record) {
  // T has to be a trivially copyable layout, since stored bytes are copied straight over it.
  // Clearing it first gives zero to whatever a short record does not reach, and min() keeps a long
  // one from writing past value: for a 100-byte layout, a 60-byte record leaves the last 40 bytes
  // zero, and a 300-byte one gives its first 100.
  T value;
  std::memset(&value, 0, sizeof value);
  std::memcpy(&value, record.data(), std::min(record.size(), sizeof value));
  return value;
}

std::string date_json(uint16_t date) {
  // Zero must not reach the unpacking, since DOS months and days count from 1. The bits hold years
  // since 1980, month and day, so 22639, which is 44 * 512 + 3 * 32 + 15, gives 2024-03-15. The
  // quotes are added here because the result goes into the object through raw().
  if (date == 0) return "null";
  core::LocalTime t = core::unpack_dos(date, 0);
  return fmt::format("\"{:04}-{:02}-{:02}\"", t.year, t.month, t.day);
}

std::string time_json(uint16_t time) {
  if (time == 0) return "null";
  // 0x21 is 1980-01-01 packed; it only supplies a valid date beside the time. Seconds are stored
  // in steps of two, so 28079, which is 13 * 2048 + 45 * 32 + 15, gives 13:45:30. Midnight packs
  // to 0 and is therefore written as null above.
  core::LocalTime t = core::unpack_dos(0x21, time);
  return fmt::format("\"{:02}:{:02}:{:02}\"", t.hour, t.minute, t.second);
}

const char* access_type_name(int16_t type) {
  switch (type) {
    case quimet::kAccessOpen:
      return "open";
    case quimet::kAccessReadOnly:
      return "read_only";
    case quimet::kAccessPrivate:
      return "private";
    default:
      return "unknown";
  }
}

std::string flag_names(int16_t flags) {
  static constexpr struct {
    int16_t bit;
    const char* name;
  } kNames[] = {
      {quimet::kRetired, "retired"},
      {quimet::kPostingClosed, "posting_closed"},
      {quimet::kLocked, "locked"},
      {quimet::kAnonymousAllowed, "anonymous_allowed"},
      {quimet::kColourCodes, "colour_codes"},
      {quimet::kScreenCodes, "screen_codes"},
      {quimet::kPostingUnchecked, "posting_unchecked"},
  };
  std::string names = "[";
  for (const auto& flag : kNames) {
    // A set bit that has no entry in kNames is skipped; board_json also writes the whole number as
    // "flags", where it can still be seen.
    if ((flags & flag.bit) == 0) continue;
    if (names.size() > 1) names += ",";
    names += json_string(flag.name);
  }
  return names + "]";
}

// {"f":value,...} for the sub-boards whose entry is not zero; `entry`
// gives the value of sub-board f as JSON, or "" for a zero entry.
template <typename Entry>
std::string per_board(Entry entry) {
  std::string json = "{";
  for (int f = 1; f <= quimet::kBoardCount; ++f) {
    std::string value = entry(f);
    if (value.empty()) continue;
    // The comma depends on what is already written, not on f, because entries may be skipped:
    // values 12 and 5 for sub-boards 3 and 7 alone give {"3":12,"7":5}, and none at all gives {}.
    if (json.size() > 1) json += ",";
    json += fmt::format("\"{}\":{}", f, value);
  }
  return json + "}";
}

// The names the module prints for the grant values.
std::string grant_json(int16_t grant) {
  static constexpr const char* kNames[] = {"default", "none", "read-only",
                                           "read/write"};
  // The stored value is the index into kNames, so the order of the names is fixed: 2 gives
  // "read-only". A value outside 0 to 3 is written as a plain number.
  if (grant >= 0 && grant < 4) return json_string(kNames[grant]);
  return std::to_string(grant);
}

// The value as JSON, or "" when it is zero.
std::string nonzero(int64_t value) {
  return value == 0 ? std::string() : std::to_string(value);
}

std::string quickscan_json(const quimet::UserBoardRecord& user) {
  std::string json = "[";
  // The first zero byte ends the list, and a full array needs no zero. The size test has to come
  // first so that the byte past the end is not read.
  for (int i = 0; i < quimet::kQuickscanSize && user.quickscan[i] != 0; ++i) {
    if (json.size() > 1) json += ",";
    // Without the cast, a byte of 200 would come out as -56 where char is signed.
    json += std::to_string(static_cast<unsigned char>(user.quickscan[i]));
  }
  return json + "]";
}

std::string board_json(const quimet::BoardTable& table, int f,
                       int64_t position) {
  int16_t flags = table.flags[f];
  int16_t access = table.access_type[f];
  std::string settings = "[";
  for (int k = 0; k < 4; ++k) {
    int32_t value = table.settings[f][k];
    settings += (k > 0 ? "," : "") + std::to_string(value);
  }
  settings += "]";
  // A sub-board without a topic or with the retired flag is still written with its stored fields,
  // so a reader has to look at "exists".
  bool exists = table.topic[f][0] != '\0' && (flags & quimet::kRetired) == 0;
  return JsonObject()
      .number("position", position)
      .number("board", f)
      .boolean("exists", exists)
      .text("topic", field_text(table.topic[f], quimet::kTopicSize))
      .text("director", field_text(table.director[f], quimet::kDirectorSize))
      .number("message_count", table.message_count[f])
      .number("high_message", table.high_message[f])
      .number("access_type", access)
      .text("access", access_type_name(access))
      .number("generation", table.generation[f])
      .number("flags", flags)
      .raw("flag_names", flag_names(flags))
      .raw("settings", settings)
      .str();
}

}  // namespace

std::vector<std::string> board_table_json(std::span<const uint8_t> record,
                                          int64_t position) {
  auto table = laid_out<quimet::BoardTable>(record);
  std::vector<std::string> lines;
  for (int f = 1; f <= quimet::kBoardCount; ++f) {
    lines.push_back(board_json(table, f, position));
  }
  return lines;
}

std::string user_record_json(std::span<const uint8_t> record,
                             int64_t position) {
  auto user = laid_out<quimet::UserBoardRecord>(record);
  return JsonObject()
      .number("position", position)
      .text("user_id", field_text(user.user_id, quimet::kUserIdSize))
      .raw("quickscan", quickscan_json(user))
      .raw("last_read",
           per_board([&](int f) { return nonzero(user.last_read[f]); }))
      .raw("access_override", per_board([&](int f) {
             int16_t grant = user.access_override[f];
             return grant == 0 ? std::string() : grant_json(grant);
           }))
      .raw("generation_seen",
           per_board([&](int f) { return nonzero(user.generation_seen[f]); }))
      .str();
}

std::string message_json(std::span<const uint8_t> record, int64_t position) {
  auto m = laid_out<quimet::MessageRecord>(record);
  std::string_view text;
  // The text is what follows the fixed layout. The test also keeps the unsigned subtraction below
  // from wrapping round for a short record.
  if (record.size() > sizeof m) {
    const char* start = reinterpret_cast<const char*>(record.data()) + sizeof m;
    text = field_text(start, record.size() - sizeof m);
  }
  int16_t flags = m.message_flags;
  return JsonObject()
      .number("position", position)
      .number("board", m.board)
      .number("number", m.number)
      .boolean("description", m.number == 0)
      .raw("created_date", date_json(m.created_date))
      .raw("created_time", time_json(m.created_time))
      .number("reply_to", m.reply_to)
      .raw("date", date_json(m.date))
      .raw("time", time_json(m.time))
      .text("to", field_text(m.to, quimet::kNameSize))
      .text("from", field_text(m.from, quimet::kNameSize))
      .text("subject", field_text(m.subject, quimet::kSubjectSize))
      .text("note", field_text(m.note, quimet::kSubjectSize))
      .number("reply_count", m.reply_count)
      .text("real_author", field_text(m.real_author, quimet::kNameSize))
      .number("message_flags", flags)
      .boolean("anonymous", (flags & quimet::kAnonymous) != 0)
      .text("text", text)
      .str();
}

}  // namespace quillmere::tools
