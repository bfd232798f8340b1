// The load generator's sessions against the message boards.
#include "bench/load/board_script.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

#include "bench/support/message_store.h"

namespace quillmere::bench {
namespace {

// Every prompt of the board the sessions meet, as seen on the terminal
// (ANSI sequences removed), and where each leaves the session.
// Every prompt of the board the sessions meet, as seen on the terminal
// (ANSI sequences removed), and where each leaves the session. The reading
// prompt comes in variants (in a sweep, in a search, with D and M for the
// author); all end in "[N]: ".
constexpr std::array<std::string_view, 12> kPrompts = {
    "[N]: ",                    // 0 reading
    "(R W M D S X ?): ",        // 1 sub-board menu
    "(N F R S # X ?): ",        // 2 read options
    "(S Q X ?): ",              // 3 main menu
    "(A C L M X ?): ",          // 4 quickscan menu
    "Your choice: ",            // 5 a full menu: which one, the line says
    "(Enter for All users): ",  // 6 posting: the addressee
    "Subject: ",                // 7 the editor's subject
    "1: ",                      // 8 the editor's first line
    "2: ",                      // 9
    "3: ",                      // 10
    "(? lists them): ",         // 11 a sub-board number
};
constexpr BoardState kPromptStates[] = {
    BoardState::kReading,    BoardState::kSubBoard,   BoardState::kReadOptions,
    BoardState::kMain,       BoardState::kQuickscan,  BoardState::kOther,
    BoardState::kTo,         BoardState::kSubject,    BoardState::kEditorLine,
    BoardState::kEditorLine, BoardState::kEditorLine, BoardState::kOther};
constexpr int kReadingPrompt = 0;
constexpr int kFullMenu = 5;

constexpr std::array<std::string_view, 1> kUserIdPrompt = {"(or NEW): "};
constexpr std::array<std::string_view, 1> kPasswordPrompt = {"Password: "};
constexpr std::array<std::string_view, 1> kTopMenu = {"Select: "};
constexpr std::array<std::string_view, 1> kEntered = {"Your choice: "};

// The full menu a line leads to when the reply is one ("Your choice: ").
BoardState full_menu_after(const std::string& line) {
  if (line == "q") return BoardState::kQuickscan;
  if (line == "r") return BoardState::kReadOptions;
  if (line.rfind("s ", 0) == 0) return BoardState::kSubBoard;
  return BoardState::kMain;
}

// Whether the reading prompt at the end of `reply` is a sweep's: its
// commands begin "N P R S" (ordinary reading has no S there).
bool in_sweep(const std::string& reply) {
  const std::size_t open = reply.rfind('(');
  return open != std::string::npos && reply.compare(open, 9, "(N P R S ") == 0;
}

}  // namespace

BoardScript::BoardScript(BoardAccount account, int board,
                         const std::array<int32_t, 21>& high, bool searching)
    : account_(std::move(account)),
      board_(board),
      high_(high[static_cast<std::size_t>(board)]),
      searching_(searching) {}

// Results of co_await are kept in variables, never tested in place, and
// the lines are named: GCC 12 miscompiles some co_await expressions that
// hold temporaries.
boost::asio::awaitable<bool> BoardScript::prepare(Exchange& x) {
  int answer = co_await x.wait_for(kUserIdPrompt);
  if (answer == 0) answer = co_await x.line(account_.user_id, kPasswordPrompt);
  if (answer == 0) answer = co_await x.line(account_.password, kTopMenu);
  if (answer == 0) answer = co_await x.line("1", kEntered);
  if (answer != 0) co_return false;
  state_ = BoardState::kMain;
  const std::string choose = "s " + std::to_string(board_);
  bool ok = co_await step(x, choose);
  if (!ok) co_return false;
  const std::string start = searching_ ? "r" : read_from_somewhere(x);
  ok = co_await step(x, start);
  co_return ok;
}

boost::asio::awaitable<bool> BoardScript::act(Exchange& x) {
  LineKind kind = LineKind::kInteractive;
  const std::string line = next_line(x, &kind);
  const bool ok = co_await step(x, line, kind);
  co_return ok;
}

// Sends one line and notes where its reply left the session.
boost::asio::awaitable<bool> BoardScript::step(Exchange& x,
                                               const std::string& line,
                                               LineKind kind) {
  last_line_ = line;
  const int which = co_await x.line(last_line_, kPrompts, kind);
  if (which < 0) co_return false;
  state_ = which == kFullMenu ? full_menu_after(last_line_)
                              : kPromptStates[static_cast<std::size_t>(which)];
  if (which == kReadingPrompt && in_sweep(x.text()))
    state_ = BoardState::kSweep;
  // A search of the mix that found its match shows it at a reading prompt
  // of the search; the session leaves it with X.
  leaving_search_ = kind == LineKind::kSearch && !searching_ &&
                    state_ == BoardState::kReading;
  if (state_ == BoardState::kOther) {
    x.fail("the reply to \"" + last_line_ + "\" left an unexpected prompt");
    co_return false;
  }
  co_return true;
}

std::string BoardScript::read_from_somewhere(Exchange& x) const {
  std::uniform_int_distribution<int32_t> start(1, std::max(1, high_ - 100));
  return "r f " + std::to_string(start(x.random()));
}

std::string BoardScript::next_line(Exchange& x, LineKind* kind) {
  switch (state_) {
    case BoardState::kReading:
      return reading_line(x);
    case BoardState::kSweep:
      if (++sweep_steps_ <= 2) return x.random()() % 2 == 0 ? "s" : "n";
      return "x";
    case BoardState::kQuickscan:
      if (detour_ == Detour::kQuickscan && sweep_steps_ < 0) {
        sweep_steps_ = 0;
        return "a";
      }
      detour_ = Detour::kNone;
      return "x";
    case BoardState::kMain:
      if (detour_ == Detour::kQuickscan) return "q";
      return "s " + std::to_string(board_);
    case BoardState::kSubBoard:
      return sub_board_line(x, kind);
    case BoardState::kReadOptions:
      if (searching_) {
        *kind = LineKind::kSearch;
        return std::string("s 4 ") + kAbsentWord;
      }
      return read_from_somewhere(x).substr(2);  // "f <number>"
    case BoardState::kTo:
      return "";
    case BoardState::kSubject:
      editor_lines_ = 0;
      return "A load test posting";
    case BoardState::kEditorLine:
      if (editor_lines_++ < 2) return "A line of text typed by the load test.";
      return "/s";
    case BoardState::kOther:
      break;
  }
  return "x";
}

// At the reading prompt: N mostly, a jump to a number, or the start of a
// detour (x goes back to the sub-board menu first).
std::string BoardScript::reading_line(Exchange& x) {
  if (std::exchange(leaving_search_, false)) return "x";  // a match shown
  const int roll = std::uniform_int_distribution<int>(0, 99)(x.random());
  if (roll < 3) {
    detour_ = Detour::kQuickscan;
    sweep_steps_ = -1;  // the sweep has not started
    return "x";
  }
  if (roll < 5) {
    detour_ = Detour::kPost;
    return "x";
  }
  if (roll < 6 && !std::getenv("QUILLMERE_BENCH_LOAD_NO_SEARCH")) {
    detour_ = Detour::kSearch;
    return "x";
  }
  if (roll < 16) {
    std::uniform_int_distribution<int32_t> number(1, std::max(1, high_));
    return std::to_string(number(x.random()));
  }
  return "n";
}

std::string BoardScript::sub_board_line(Exchange& x, LineKind* kind) {
  switch (detour_) {
    case Detour::kQuickscan:
      return "x";  // on to the main menu
    case Detour::kPost:
      detour_ = Detour::kNone;
      return "w";
    case Detour::kSearch:
      detour_ = Detour::kNone;
      *kind = LineKind::kSearch;
      return std::string("r s 4 ") + kRareWord;
    case Detour::kNone:
      break;
  }
  return read_from_somewhere(x);
}

}  // namespace quillmere::bench
