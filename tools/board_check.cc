// The sub-board table against the stored messages: the tally, the
// comparison and the repair.
#include "tools/board_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "module/layouts/text_field.h"

namespace quillmere::tools {
namespace {

using quimet::BoardTable;
using quimet::kBoardCount;

// The Director creation gives every sub-board.
constexpr char kRevivedDirector[] = "Sysop";

// Here and below, f is a sub-board number from 1 to kBoardCount and indexes the table directly;
// entry 0 is not used.
bool has_topic(const BoardTable& t, int f) { return t.topic[f][0] != '\0'; }
bool retired(const BoardTable& t, int f) {
  return (t.flags[f] & quimet::kRetired) != 0;
}
// The number holds a sub-board, live or retired and not yet purged.
bool in_use(const BoardTable& t, int f) {
  return has_topic(t, f) || retired(t, f);
}
// A retired entry may still have its topic, so the flag has to be tested as well. Only live
// sub-boards are required to have a description.
bool live(const BoardTable& t, int f) {
  return has_topic(t, f) && !retired(t, f);
}

// The highest number need not be tested: it rises above 0 only together with the count.
bool holds_anything(const StoredBoard& b) {
  return b.count > 0 || b.description;
}

std::string messages_text(int64_t n) {
  return fmt::format("{} {}", n, n == 1 ? "message" : "messages");
}

// The differences of a number that holds a sub-board.
std::vector<std::string> entry_differences(const BoardTable& t, int f,
                                           const StoredBoard& b) {
  std::vector<std::string> parts;
  const int32_t counted = t.message_count[f];
  const int32_t high = t.high_message[f];
  if (counted != b.count) {
    parts.push_back(fmt::format("the table counts {}, {} stored",
                                messages_text(counted), b.count));
  }
  // Only a table number that is too low is a difference. With message 7 the highest stored, a
  // table value of 9 is fine, since 8 and 9 may have been deleted; a value of 5 is reported.
  if (b.highest > high) {
    parts.push_back(fmt::format(
        "its high number is {}, but message {} is stored", high, b.highest));
  }
  if (live(t, f) && !b.description) {
    parts.push_back("its description (message 0) is missing");
  }
  return parts;
}

// The difference of a number that holds no sub-board but messages.
std::string stray_difference(const StoredBoard& b) {
  // Callers make sure something is stored, so this text never stays empty.
  std::string what;
  if (b.count > 0) what = messages_text(b.count);
  if (b.description)
    what += what.empty() ? "a description" : " and a description";
  // Picks the verb by the number of things named: "1 message is", "a description is", but "1
  // message and a description are" and "3 messages are".
  const bool one = b.count + (b.description ? 1 : 0) == 1;
  return "the table holds no sub-board here, but " + what +
         (one ? " is" : " are") + " stored";
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

// Makes the same three tests as entry_differences, and repair_table calls it only when those found
// something, so the line has at least one part. Change the tests in both places together, or a
// difference may be reported and not mended.
BoardRepair mend_entry(BoardTable& t, int f, const StoredBoard& b) {
  BoardRepair repair;
  repair.board = f;
  std::vector<std::string> parts;
  // The old value is kept before it is overwritten, for the "was" in the line. If the table says 5
  // and 7 are stored, the text is "count 7 (was 5)".
  const int32_t counted = t.message_count[f];
  if (counted != b.count) {
    t.message_count[f] = b.count;
    parts.push_back(fmt::format("count {} (was {})", b.count, counted));
  }
  const int32_t high = t.high_message[f];
  if (b.highest > high) {
    t.high_message[f] = b.highest;
    parts.push_back(fmt::format("high number {} (was {})", b.highest, high));
  }
  // The description itself is not written here; the sub-board is only marked as needing one.
  repair.needs_description = live(t, f) && !b.description;
  if (repair.needs_description) {
    parts.push_back(
        "no description: the next start of the server gives it a "
        "placeholder");
  }
  repair.line = fmt::format("sub-board {}: {}", f, join(parts));
  return repair;
}

// A number whose messages outlived its table entry gets the entry back,
// locked: only sysops (and the Director, "Sysop") see it until the sysop
// renames it, edits its description (which applies its keywords) or
// retires it. Its grants lapse with a new generation.
BoardRepair revive_entry(BoardTable& t, int f, const StoredBoard& b) {
  BoardRepair repair;
  repair.board = f;
  repair.revived = true;
  const std::string topic = revived_topic(f);
  quimet::set_text_field(t.topic[f], topic.c_str());
  quimet::set_text_field(t.director[f], kRevivedDirector);
  t.message_count[f] = b.count;
  // Keeps the larger number. If the empty entry still says 12 and the highest stored message is 9,
  // it stays 12, so numbers already handed out are not used again.
  t.high_message[f] = std::max(t.high_message[f], b.highest);
  std::memset(t.settings[f], 0, sizeof t.settings[f]);
  t.access_type[f] = quimet::kAccessOpen;
  t.generation[f] = static_cast<int16_t>(t.generation[f] + 1);
  // Assigned, not or-ed in: any flag left from an earlier sub-board is dropped. The retired flag
  // cannot be among them, as a retired number counts as in use and is mended instead.
  t.flags[f] = quimet::kLocked;
  repair.needs_description = !b.description;
  repair.line = fmt::format(
      "sub-board {}: revived as \"{}\", locked, with {} (high number {}); "
      "rename it, edit its description or retire it",
      f, topic, messages_text(b.count), int32_t{t.high_message[f]});
  return repair;
}

}  // namespace

void tally_message(std::span<const uint8_t> record, StoredMessages& stored) {
  // Must come first: the copies below read fixed offsets within the header and would run past the
  // end of a shorter record.
  if (record.size() < static_cast<std::size_t>(quimet::kMessageHeaderSize)) {
    ++stored.unreadable;
    return;
  }
  int16_t board = 0;
  int32_t number = 0;
  // Copied out bytewise because the bytes of a record need not be aligned for a MessageRecord.
  std::memcpy(&board, record.data() + offsetof(quimet::MessageRecord, board),
              sizeof board);
  std::memcpy(&number, record.data() + offsetof(quimet::MessageRecord, number),
              sizeof number);
  // Also guards the array index below, so a bad number in a record cannot reach outside the tally.
  if (board < 1 || board > kBoardCount || number < 0) {
    ++stored.misplaced;
    return;
  }
  StoredBoard& b = stored.boards[static_cast<std::size_t>(board)];
  // The description is neither counted nor able to raise the highest number, in keeping with the
  // table's count of numbered messages.
  if (number == 0) {
    b.description = true;
    return;
  }
  ++b.count;
  b.highest = std::max(b.highest, number);
}

std::vector<std::string> table_differences(const BoardTable& table,
                                           const StoredMessages& stored) {
  std::vector<std::string> lines;
  for (int f = 1; f <= kBoardCount; ++f) {
    const StoredBoard& b = stored.boards[static_cast<std::size_t>(f)];
    std::vector<std::string> parts;
    if (in_use(table, f)) {
      parts = entry_differences(table, f, b);
    } else if (holds_anything(b)) {
      parts.push_back(stray_difference(b));
    }
    if (!parts.empty()) {
      lines.push_back(fmt::format("sub-board {}: {}", f, join(parts)));
    }
  }
  return lines;
}

std::vector<BoardRepair> repair_table(BoardTable& table,
                                      const StoredMessages& stored) {
  std::vector<BoardRepair> repairs;
  for (int f = 1; f <= kBoardCount; ++f) {
    const StoredBoard& b = stored.boards[static_cast<std::size_t>(f)];
    if (in_use(table, f)) {
      // Entries that agree are left out, so the result names only sub-boards that were changed or
      // still need a description. That missing description is the one difference a repair leaves
      // in the table.
      if (entry_differences(table, f, b).empty()) continue;
      repairs.push_back(mend_entry(table, f, b));
    } else if (holds_anything(b)) {
      repairs.push_back(revive_entry(table, f, b));
    }
  }
  return repairs;
}

std::string revived_topic(int board) {
  return fmt::format("Restored S{}", board);
}

}  // namespace quillmere::tools
