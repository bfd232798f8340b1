// The timed upkeep of the message store: the message cap, run every minute
// by the host's timer, and the daily routine of the upkeep slot.
//
// The cap works from the running counts of the sub-board table, not from
// the file: while the existing sub-boards together hold more messages than
// option 9 allows, each run deletes the one oldest numbered message of the
// whole file (key 1, the creation stamp), unless another user has it on
// display or in the editor; then nothing goes in that run. Descriptions
// carry the stamp 0/0 and so are never the oldest.
//
// The daily routine purges retired sub-boards (every record of theirs
// goes, the description too; topic and flags are cleared, which frees the
// number) and, on the first day of a month, recounts every sub-board's
// numbered messages, correcting the running counts.
//
// Both run with no channel current, one call at a time like every routine
// of the module.
#include "module/admin/upkeep.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/frame.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"

namespace quimet {
namespace {

// Bits 0..4 of a packed date: the day of the month.
constexpr uint16_t kDayOfMonthMask = 0x1F;

// Key 1 of QUIMETMS.DAT: bytes 0..3, the creation date and time.
constexpr int kCreationKey = 1;
constexpr int kCreationKeySize = 4;

// The sum of the running counts over the sub-boards that exist (retired
// ones and numbers without a topic are left out). Wide enough that damaged
// counts cannot overflow it.
int64_t stored_message_total() {
  int64_t total = 0;
  for (int f = 1; f <= kBoardCount; ++f) {
    if (board_exists(f) != 0) total += table().message_count[f];
  }
  return total;
}

// The identity of a record read into message_buffer, to make sure that a
// later delete removes that record and no other.
struct MessageIdentity {
  int16_t board;
  int32_t number;
  uint16_t created_date;
  uint16_t created_time;

  static MessageIdentity of(const MessageRecord& m) {
    return {m.board, m.number, m.created_date, m.created_time};
  }
  bool operator==(const MessageIdentity&) const = default;
};

// Positions on the record at `position` again and deletes it, but only when
// it is still the record `expected` names. True when it was deleted.
bool delete_record_at(int32_t position, const MessageIdentity& expected) {
  if (host::get_record_at(message_buffer, position, kCreationKey) == 0) {
    return false;
  }
  if (!(MessageIdentity::of(*message_buffer) == expected)) return false;
  return host::delete_record() != 0;
}

// One run of the cap's deletion: the oldest numbered message of the file,
// unless someone is on it.
void remove_oldest_message() {
  host::select_record_file(messages_file);
  host::current_channel() = -1;  // the in-use test then passes over nobody
  message_buffer->created_date = 0;
  message_buffer->created_time = 0;
  uint8_t stamp[kCreationKeySize] = {};
  if (host::get_record(message_buffer, stamp, kCreationKey,
                       host::kGetGreater) == 0) {
    return;  // nothing but descriptions
  }
  const int32_t position = host::current_position();
  const MessageIdentity oldest = MessageIdentity::of(*message_buffer);
  if (oldest.number <= 0) return;             // a description is never deleted
  if (message_in_use(position) != 0) return;  // wait for the reader
  if (!delete_record_at(position, oldest)) return;
  if (board_number_valid(oldest.board)) --table().message_count[oldest.board];
  save_board_table();
}

// Walks key 0 over sub-board b's records: counts those numbered above 0
// and, when `purge` is set, deletes every one of them. Returns the count,
// kept in 32 bits like the table's counts: a 16-bit counter would wrap in a
// sub-board of more than 32767 messages and store a wrong count.
int32_t count_board_messages(int16_t b, bool purge) {
  message_buffer->board = b;
  message_buffer->number = 0;
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  int32_t count = 0;
  if (host::query_key(key, 0, host::kQueryGreaterOrEqual) == 0) return count;
  do {
    if (host::get_record_at(message_buffer, host::current_position(), 0) == 0)
      break;
    if (message_buffer->board != b) break;
    if (message_buffer->number > 0) ++count;
    if (purge) (void)host::delete_record();
  } while (host::query_next(host::kQueryNext) != 0);
  return count;
}

// A retired sub-board after its records have gone: no topic, no flags, so
// that the number can be created again. Its other fields stay until then.
void free_board_number(int f) {
  std::memset(table().topic[f], 0, kTopicSize);
  table().flags[f] = 0;
}

}  // namespace

void cap_routine() {
  if (stored_message_total() > max_total_messages) remove_oldest_message();
  host::schedule_routine(kCapIntervalSeconds, cap_routine);
}

// The highest number stored in sub-board b (the last record of key 0 at
// or below (b, the highest number)); 0 when it holds none.
int32_t highest_stored_number(int16_t b) {
  message_buffer->board = b;
  message_buffer->number = std::numeric_limits<int32_t>::max();
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  if (host::get_record(message_buffer, key, 0, host::kGetLessOrEqual) == 0) {
    return 0;
  }
  return message_buffer->board == b ? message_buffer->number : 0;
}

void mend_board_counters() {
  host::select_record_file(messages_file);
  bool mended = false;
  for (int16_t b = 1; b <= kBoardCount; ++b) {
    const int32_t highest = highest_stored_number(b);
    const int32_t high = table().high_message[b];
    if (highest <= high) continue;
    host::console_notice(
        "A sub-board's high number was behind its messages:",
        format_temp("sub-board %d: high number %d raised to %d", b,
                    static_cast<int>(high), static_cast<int>(highest)));
    table().high_message[b] = highest;
    table().message_count[b] = count_board_messages(b, false);
    mended = true;
  }
  if (mended) save_board_table();
}

void daily_routine() {
  host::select_record_file(messages_file);
  const bool first_of_month = (host::current_date() & kDayOfMonthMask) == 1;
  for (int16_t b = 1; b <= kBoardCount; ++b) {
    const bool retired = (table().flags[b] & kRetired) != 0;
    if (!retired && !first_of_month) continue;
    table().message_count[b] = count_board_messages(b, retired);
    if (retired) free_board_number(b);
  }
  save_board_table();
}

}  // namespace quimet
