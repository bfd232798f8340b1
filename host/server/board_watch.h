// The log lines for sub-boards created and retired. Both happen inside the
// message-board module, which tells the host nothing of them; the server
// sees them in the sub-board table the module keeps in QUIMETMC.DAT, which
// the module saves when a sub-board is created (its description is
// posted) and when a retirement is confirmed.
//
// The watch reads the stored table through a read-only connection of its
// own (the module's open file and its current record stay untouched),
// compares the topic and retired bit of each sub-board with what it saw
// last, and logs each change. The server asks it after each line of a
// sysop, the only users who can do either. The layout is the module's
// (module/store/board_table.h). Single-threaded.
#ifndef QUILLMERE_HOST_SERVER_BOARD_WATCH_H_
#define QUILLMERE_HOST_SERVER_BOARD_WATCH_H_

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/records/sqlite_db.h"

namespace quillmere::server {

class BoardWatch {
 public:
  static constexpr int kBoards = 20;

  // What the watch knows of one sub-board number.
  struct BoardState {
    std::string topic;  // empty: no sub-board
    bool retired = false;
    bool operator==(const BoardState&) const = default;
  };
  using TableState = std::array<BoardState, kBoards + 1>;  // [0] unused

  explicit BoardWatch(std::filesystem::path table_file)
      : path_(std::move(table_file)) {}

  // Remembers the table as stored now, logging nothing.
  void prime();
  // Logs every sub-board created or retired since the last look, naming
  // `user_id` as the one who did it.
  void check(std::string_view user_id);

  // The stored table's state; nothing when it cannot be read.
  std::optional<TableState> read();

 private:
  std::filesystem::path path_;
  records::Database db_;
  records::Statement query_;
  std::optional<TableState> last_;
};

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_BOARD_WATCH_H_
