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
// In one step of 100 the session lists the sub-boards (S ? at the
// sub-board menu) and goes back to its own.
//
// Every reply is matched against every prompt of the board, so a session
// follows wherever the board takes it; a reply that ends in none of them
// within the time-out fails the session. Every reply is also checked
// (BoardFacts): each message shown must carry, in its header, the subject
// its sub-board and number were generated with (a load posting's subject
// above the generated ones); a reading line must show the message asked
// for (the number typed, or the next after the last one read); a posting
// must say under which number it is stored, and the session then reads
// that number back with its own subject; a listing must show each
// sub-board's count as the generated messages and the postings make it. A
// reply that fails a check fails the session: a session error.
//
// The message cap removes the oldest message once a minute while the
// server runs, so a check takes a generated message as possibly gone when
// it is among the oldest the cap can have reached.
#ifndef QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_
#define QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "bench/load/load_run.h"
#include "bench/support/message_store.h"

namespace quillmere::bench {

// What every session may check its replies against; shared by the
// sessions of every client thread.
struct BoardFacts {
  // The generated store, made with StoreOptions::keep_subjects.
  const GeneratedStore* store = nullptr;
  // When the server started (its message cap runs from then on).
  LineClient::Clock::time_point served_since{};
  // Postings of each sub-board: sent (the editor's /S) and confirmed.
  std::array<std::atomic<int64_t>, kBoards + 1> postings_sent{};
  std::array<std::atomic<int64_t>, kBoards + 1> postings_stored{};

  // The most messages the cap can have removed by now.
  int64_t removable() const;
  // Whether message `number` of `board` was generated and is among the
  // oldest the cap can have removed.
  bool may_be_removed(int board, int32_t number) const;
};

// The subject of the load's postings, before the session's own words.
inline constexpr const char* kPostingSubject = "Load test posting";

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
  kBoardNumber,  // the sub-board number prompt (after a listing)
  kOther,        // a prompt the mix does not use
};

// Logs on, enters the boards and starts reading sub-board `board` (1..20)
// from about `start_fraction` of its way; then the mix, or (with
// `searching`) searches repeatedly for a word that is in no message.
class BoardScript final : public SessionScript {
 public:
  BoardScript(BoardAccount account, int board, BoardFacts& facts,
              bool searching);
  boost::asio::awaitable<bool> prepare(Exchange& exchange) override;
  boost::asio::awaitable<bool> act(Exchange& exchange) override;

 private:
  enum class Detour { kNone, kQuickscan, kPost, kSearch, kList };
  // What the reply to a line must show of the session's sub-board.
  enum class Expect {
    kAnything,  // no particular message
    kExactly,   // message `expected_`
    kNext,      // the next message after `current_`, or the end
    kFrom,      // the first message from `expected_` on
  };

  boost::asio::awaitable<bool> step(Exchange& exchange, const std::string& line,
                                    LineKind kind = LineKind::kInteractive);
  std::string read_from_somewhere(Exchange& exchange);
  std::string next_line(Exchange& exchange, LineKind* kind);
  std::string reading_line(Exchange& exchange);
  std::string sub_board_line(Exchange& exchange, LineKind* kind);
  bool check_reply(Exchange& exchange, int prompt);
  bool check_shown(Exchange& exchange);
  bool check_posting(Exchange& exchange);
  bool check_listing(Exchange& exchange);

  const BoardAccount account_;
  const int board_;
  BoardFacts& facts_;
  const int32_t high_;
  const bool searching_;
  Expect expect_ = Expect::kAnything;
  int32_t expected_ = 0;
  int32_t current_ = 0;  // the message of board_ on screen, 0: none
  // Where N goes on from after a jump to a number: the message on screen
  // when the number was typed (0: from current_).
  int32_t resume_ = 0;
  int32_t posted_ = 0;       // a posting to read back, 0: none
  int postings_ = 0;         // made by this session
  std::string own_subject_;  // of the posting to read back
  std::array<int64_t, kBoards + 1> stored_before_{};  // at a listing's line
  BoardState state_ = BoardState::kOther;
  Detour detour_ = Detour::kNone;
  int sweep_steps_ = 0;
  int editor_lines_ = 0;
  bool leaving_search_ = false;  // a search of the mix showed its match
  std::string last_line_;
};

// Logs on and stops at the top menu: a session of a logon burst.
class LogonScript final : public SessionScript {
 public:
  explicit LogonScript(BoardAccount account) : account_(std::move(account)) {}
  boost::asio::awaitable<bool> prepare(Exchange& exchange) override;
  boost::asio::awaitable<bool> act(Exchange& exchange) override;

 private:
  const BoardAccount account_;
};

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_BOARD_SCRIPT_H_
