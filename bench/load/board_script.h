// The session scripts against the real server (`quillmere serve`): log on
// with a user id and password, enter the message boards (1 at the top
// menu), go to a sub-board and start reading; then the mix, one line per
// step, following the board's own prompts.
//
// The mix, from the reading prompt: mostly N (the next message) and now
// and then a jump to a message number; in one step of 33 a detour through
// the main menu into a quickscan sweep (a few steps of it) and back; in one
// of 50 a posting (W, the addressee, a subject, two lines, /S); in one of
// 100 a search of the sub-board's texts for a word about one message in 50
// holds (kRareWord), which stops at the first match: then X, and reading
// goes on. Each session reads its own sub-board of 2..20; sub-board 1 is
// left to the searching session of the fairness test, which searches it
// for a word no message holds, again and again. A line that runs a search
// is LineKind::kSearch: its reply comes when the search has run.
//
// Every reply is matched against every prompt of the board, so a session
// follows wherever the board takes it; a reply that ends in none of them
// within the time-out fails the session.
#ifndef QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_
#define QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_

#include <array>
#include <cstdint>
#include <string>

#include "bench/load/load_run.h"

namespace quillmere::bench {

struct BoardAccount {
  std::string user_id;
  std::string password;
};

// Where a session is in the board's dialogue.
enum class BoardState {
  kReading,      // the reading prompt
  kSweep,        // the reading prompt of a quickscan sweep
  kSubBoard,     // the sub-board menu
  kReadOptions,  // the read options prompt
  kMain,         // the main menu
  kQuickscan,    // the quickscan menu
  kTo,           // posting: the addressee question
  kSubject,      // posting: the editor's subject question
  kEditorLine,   // posting: the editor's next line
  kOther,        // a prompt the mix does not use
};

// Logs on, enters the boards and starts reading sub-board `board` (1..20)
// from about `start_fraction` of its way; then the mix, or (with
// `searching`) searches repeatedly for a word that is in no message.
class BoardScript final : public SessionScript {
 public:
  BoardScript(BoardAccount account, int board,
              const std::array<int32_t, 21>& high, bool searching);
  boost::asio::awaitable<bool> prepare(Exchange& exchange) override;
  boost::asio::awaitable<bool> act(Exchange& exchange) override;

 private:
  enum class Detour { kNone, kQuickscan, kPost, kSearch };

  boost::asio::awaitable<bool> step(Exchange& exchange, const std::string& line,
                                    LineKind kind = LineKind::kInteractive);
  std::string read_from_somewhere(Exchange& exchange) const;
  std::string next_line(Exchange& exchange, LineKind* kind);
  std::string reading_line(Exchange& exchange);
  std::string sub_board_line(Exchange& exchange, LineKind* kind);

  const BoardAccount account_;
  const int board_;
  const int32_t high_;
  const bool searching_;
  BoardState state_ = BoardState::kOther;
  Detour detour_ = Detour::kNone;
  int sweep_steps_ = 0;
  int editor_lines_ = 0;
  bool leaving_search_ = false;  // a search of the mix showed its match
  std::string last_line_;
};

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_
