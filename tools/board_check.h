// Whether the sub-board table agrees with the messages stored, and how the
// table is mended from them.
//
// The table keeps, per sub-board, a running count of its numbered messages
// and the highest number handed out; the messages themselves are records
// of QUIMETMS.DAT. The two must agree: a count that drifted makes the
// message cap delete too much or too little, and a high number below a
// stored message makes every later posting of that sub-board collide with
// it. The description (message 0) of every live sub-board must be stored,
// and no message may be stored under a number that holds no sub-board.
//
// The comparison and the repair are pure functions over the table and a
// tally of the messages; two functions at the end read and write the files.
#ifndef QUILLMERE_TOOLS_BOARD_CHECK_H_
#define QUILLMERE_TOOLS_BOARD_CHECK_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "module/layouts/board_table.h"
#include "module/layouts/message_record.h"

namespace quillmere::tools {

// What QUIMETMS.DAT holds for one sub-board number.
struct StoredBoard {
  int32_t count = 0;         // messages numbered above 0
  int32_t highest = 0;       // the highest of those numbers; 0 when none
  bool description = false;  // message 0 is stored
};

// What the message file holds, by sub-board number (entry 0 unused).
struct StoredMessages {
  std::array<StoredBoard, quimet::kBoardSlots> boards{};
  int64_t misplaced = 0;   // records of no sub-board 1..20, or numbered below 0
  int64_t unreadable = 0;  // records too short for a message header
};

// Adds one record of QUIMETMS.DAT, as stored, to `stored`.
void tally_message(std::span<const uint8_t> record, StoredMessages& stored);

// One line for each sub-board whose entry differs from what is stored,
// beginning "sub-board N:" and saying every difference; none when the two
// agree.
std::vector<std::string> table_differences(const quimet::BoardTable& table,
                                           const StoredMessages& stored);

// What a repair does to one sub-board.
struct BoardRepair {
  int board = 0;
  bool revived = false;            // a number without sub-board got one
  bool needs_description = false;  // a placeholder description is due
  std::string line;                // "sub-board N: ..." for the sysop
};

// Mends `table` from `stored`: counts and high numbers taken from the
// messages (a high number is only ever raised, as numbers of deleted
// messages are not handed out again), and a number that holds messages
// but no sub-board revived as a locked sub-board named after its number,
// so that nothing stored is lost or shown to users before the sysop
// has looked. Returns what it did, one entry per sub-board changed.
std::vector<BoardRepair> repair_table(quimet::BoardTable& table,
                                      const StoredMessages& stored);

// The topic a revived sub-board gets: "Restored S<N>".
std::string revived_topic(int board);

// ---- The files (board_check_files.cc) --------------------------------------

// The table and the tally of the messages of an installation.
struct BoardFiles {
  quimet::BoardTable table{};
  StoredMessages messages;
};

// Reads QUIMETMC.DAT's table and every record of QUIMETMS.DAT without
// changing anything (it works beside a running server). Nothing, with the
// reason in `error`, when a file cannot be read or holds no table yet.
std::optional<BoardFiles> read_board_files(const std::filesystem::path& home,
                                           std::string& error);

// Rewrites the table record of QUIMETMC.DAT with `table` through the
// record engine, committed at once. Only while the caller holds the home's
// lock (no server runs). False, with the reason in `error`, when it could
// not be written; the file is then as it was.
bool write_board_table(const std::filesystem::path& home,
                       const quimet::BoardTable& table, std::string& error);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_BOARD_CHECK_H_
