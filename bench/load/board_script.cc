// The load generator's sessions against the message boards.
#include "bench/load/board_script.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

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
    BoardState::kEditorLine, BoardState::kEditorLine, BoardState::kBoardNumber};
constexpr int kReadingPrompt = 0;
constexpr int kFullMenu = 5;
// The message cap's period: it removes at most one message in each.
constexpr auto kCapEvery = std::chrono::seconds(60);

constexpr std::array<std::string_view, 1> kUserIdPrompt = {"(or NEW): "};
constexpr std::array<std::string_view, 1> kPasswordPrompt = {"Password: "};
constexpr std::array<std::string_view, 1> kTopMenu = {"Select: "};
constexpr std::array<std::string_view, 1> kEntered = {"Your choice: "};

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The full menu a line leads to when the reply is one ("Your choice: ").
BoardState full_menu_after(const std::string& line) {
  if (line == "q") return BoardState::kQuickscan;
  if (line == "r") return BoardState::kReadOptions;
  if (line.rfind("s ", 0) == 0) return BoardState::kSubBoard;
  if (all_digits(line)) return BoardState::kSubBoard;  // a sub-board chosen
  return BoardState::kMain;
}

// The text of the line of `text` that begins at `from`, without its end.
std::string_view line_at(std::string_view text, std::size_t from) {
  const std::size_t end = text.find_first_of("\r\n", from);
  return text.substr(from, end == std::string_view::npos ? end : end - from);
}

// The decimal number at the start of `text`, -1 without one.
int64_t leading_number(std::string_view text) {
  int64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && i < 10 && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return i == 0 ? -1 : value;
}

// A message's header as the display shows it: " #: <number>[ (<replies>)]
// S<board>/<topic>", a line of date and time, then "Re: <subject>".
struct Shown {
  int board = 0;
  int32_t number = 0;
  std::string subject;
};

// The last message header in `text`; nothing when none is shown, or a
// header without its parts (board 0).
std::optional<Shown> last_shown(std::string_view text) {
  const std::size_t at = text.rfind("#: ");
  if (at == std::string_view::npos) return std::nullopt;
  Shown shown;
  const std::string_view first = line_at(text, at + 3);
  shown.number = static_cast<int32_t>(leading_number(first));
  const std::size_t label = first.find("  S");
  if (label != std::string_view::npos) {
    shown.board = static_cast<int>(leading_number(first.substr(label + 3)));
  }
  const std::size_t subject = text.find("Re: ", at);
  if (subject == std::string_view::npos || shown.number < 0) {
    shown.board = 0;
    return shown;
  }
  shown.subject = std::string(line_at(text, subject + 4));
  return shown;
}

// The message counts of a listing, by sub-board: rows " %2d  <topic>
// <count>  <director>", the count the last word but one.
std::map<int, int64_t> listed_counts(std::string_view text) {
  std::map<int, int64_t> counts;
  const std::size_t header = text.rfind("TOPIC");
  if (header == std::string_view::npos) return counts;
  std::size_t from = header;
  while (true) {
    from = text.find_first_of("\r\n", from);
    if (from == std::string_view::npos) break;
    ++from;
    const std::string_view row = line_at(text, from);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < row.size()) {
      const std::size_t start = row.find_first_not_of(' ', i);
      if (start == std::string_view::npos) break;
      const std::size_t end = std::min(row.find(' ', start), row.size());
      words.push_back(row.substr(start, end - start));
      i = end;
    }
    if (words.size() < 4 || !all_digits(words.front())) continue;
    if (!all_digits(words[words.size() - 2])) continue;
    counts[static_cast<int>(leading_number(words.front()))] =
        leading_number(words[words.size() - 2]);
  }
  return counts;
}

// Whether the reading prompt at the end of `reply` is a sweep's: its
// commands begin "N P R S" (ordinary reading has no S there).
bool in_sweep(const std::string& reply) {
  const std::size_t open = reply.rfind('(');
  return open != std::string::npos && reply.compare(open, 9, "(N P R S ") == 0;
}

}  // namespace

int64_t BoardFacts::removable() const {
  const auto served = LineClient::Clock::now() - served_since;
  return 1 + served / kCapEvery;
}

bool BoardFacts::may_be_removed(int board, int32_t number) const {
  if (board < 1 || board > kBoards) return false;
  const auto& order = store->order[static_cast<std::size_t>(board)];
  return number > 0 && static_cast<std::size_t>(number) < order.size() &&
         order[static_cast<std::size_t>(number)] < removable();
}

BoardScript::BoardScript(BoardAccount account, int board, BoardFacts& facts,
                         bool searching)
    : account_(std::move(account)),
      board_(board),
      facts_(facts),
      high_(facts.store->high_message[static_cast<std::size_t>(board)]),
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
  const bool right = check_reply(x, which);
  co_return right;
}

// ---- Checking replies ------------------------------------------------------

// Checks the reply to last_line_ (ending in prompt `prompt`) against what
// the line asked for; notes what the session now reads.
bool BoardScript::check_reply(Exchange& x, int prompt) {
  const Expect expect = std::exchange(expect_, Expect::kAnything);
  if (!check_shown(x)) return false;
  if (!check_posting(x) || !check_listing(x)) return false;
  const std::optional<Shown> shown = last_shown(x.text());
  const bool of_board = shown && shown->board == board_;
  const auto gone_between = [&](int32_t from, int32_t to) {
    for (int32_t n = from; n < to; ++n) {
      if (!facts_.may_be_removed(board_, n)) return false;
    }
    return true;
  };
  bool right = true;
  switch (expect) {
    case Expect::kAnything:
      break;
    case Expect::kExactly:
      right = of_board ? shown->number == expected_
                       : facts_.may_be_removed(board_, expected_);
      break;
    case Expect::kFrom:
      right = of_board && shown->number >= expected_ &&
              gone_between(expected_, shown->number);
      break;
    case Expect::kNext: {
      // N goes on after the message on screen, or after the one a jump
      // left; without a message shown, reading has run past the last one.
      const int32_t base = resume_ > 0 ? resume_ : current_;
      right = of_board ? shown->number > base &&
                             gone_between(base + 1, shown->number)
                       : base >= high_ || gone_between(base + 1, high_ + 1);
      if (right) resume_ = 0;
      break;
    }
  }
  if (!right) {
    x.fail("the reply to \"" + last_line_ + "\" showed " +
           (of_board ? "message " + std::to_string(shown->number)
                     : std::string("no message of the sub-board")) +
           ", not the one asked for (after " + std::to_string(current_) + ")");
    return false;
  }
  if (expect == Expect::kFrom) resume_ = 0;
  if (of_board && prompt == kReadingPrompt) current_ = shown->number;
  return true;
}

// The message shown, if any, must be the one its header names: the
// subject generated for that number, or a load posting's above them.
bool BoardScript::check_shown(Exchange& x) {
  const std::optional<Shown> shown = last_shown(x.text());
  if (!shown) return true;
  const int b = shown->board;
  if (b < 1 || b > kBoards) {
    x.fail("the reply to \"" + last_line_ + "\" shows a malformed header");
    return false;
  }
  const auto& subjects = facts_.store->subjects[static_cast<std::size_t>(b)];
  const auto n = static_cast<std::size_t>(shown->number);
  bool right = false;
  if (shown->number > 0 && n < subjects.size()) {
    right = shown->subject == subjects[n];
  } else if (n >= subjects.size()) {
    right = shown->subject.rfind(kPostingSubject, 0) == 0;
  }
  if (b == board_ && shown->number == posted_ && posted_ > 0) {
    right = shown->subject == own_subject_;
    if (right) posted_ = 0;
  }
  if (!right) {
    x.fail("message " + std::to_string(shown->number) + " of sub-board " +
           std::to_string(b) + " was shown with the subject \"" +
           shown->subject + "\"");
  }
  return right;
}

// A posting's last line must be answered with the number it is stored
// under; the session reads that number next.
bool BoardScript::check_posting(Exchange& x) {
  if (last_line_ != "/s") return true;
  constexpr std::string_view kStored = "Your message is stored as number ";
  const std::size_t at = x.text().find(kStored);
  const int64_t number = at == std::string::npos
                             ? -1
                             : leading_number(std::string_view(x.text()).substr(
                                   at + kStored.size()));
  if (number <= high_) {
    x.fail("a posting was not reported stored under a new number");
    return false;
  }
  ++facts_.postings_stored[static_cast<std::size_t>(board_)];
  posted_ = static_cast<int32_t>(number);
  return true;
}

// A listing must show each sub-board's count between what the generated
// messages and the postings confirmed before the line make it (less what
// the cap may have removed) and what they and every posting sent by the
// reply make it.
bool BoardScript::check_listing(Exchange& x) {
  if (last_line_ != "s ?") return true;
  const std::map<int, int64_t> counts = listed_counts(x.text());
  const int64_t removable = facts_.removable();
  for (int b = 1; b <= kBoards; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto found = counts.find(b);
    const int64_t generated = facts_.store->high_message[i];
    const int64_t least = generated + stored_before_[i] - removable;
    const int64_t most = generated + facts_.postings_sent[i];
    if (found == counts.end() || found->second < least ||
        found->second > most) {
      x.fail("the listing shows sub-board " + std::to_string(b) + " with " +
             (found == counts.end() ? std::string("no count")
                                    : std::to_string(found->second)) +
             " messages, not " + std::to_string(least) + " to " +
             std::to_string(most));
      return false;
    }
  }
  return true;
}

std::string BoardScript::read_from_somewhere(Exchange& x) {
  std::uniform_int_distribution<int32_t> start(1, std::max(1, high_ - 100));
  expect_ = Expect::kFrom;
  expected_ = start(x.random());
  return "r f " + std::to_string(expected_);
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
      own_subject_ = std::string(kPostingSubject) + " " + account_.user_id +
                     " " + std::to_string(++postings_);
      return own_subject_;
    case BoardState::kEditorLine:
      if (editor_lines_++ < 2) return "A line of text typed by the load test.";
      ++facts_.postings_sent[static_cast<std::size_t>(board_)];
      return "/s";
    case BoardState::kBoardNumber:
      return std::to_string(board_);
    case BoardState::kOther:
      break;
  }
  return "x";
}

// At the reading prompt: N mostly, a jump to a number, or the start of a
// detour (x goes back to the sub-board menu first).
std::string BoardScript::reading_line(Exchange& x) {
  if (std::exchange(leaving_search_, false)) return "x";  // a match shown
  if (posted_ > 0) {  // read the posting back
    expect_ = Expect::kExactly;
    expected_ = posted_;
    resume_ = current_;
    return std::to_string(posted_);
  }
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
  if (roll < 7) {
    detour_ = Detour::kList;
    return "x";
  }
  if (roll < 17) {
    std::uniform_int_distribution<int32_t> number(1, std::max(1, high_));
    expect_ = Expect::kExactly;
    expected_ = number(x.random());
    resume_ = current_;  // the message on screen when the number is typed
    return std::to_string(expected_);
  }
  expect_ = Expect::kNext;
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
    case Detour::kList:
      detour_ = Detour::kNone;
      for (int b = 1; b <= kBoards; ++b) {
        stored_before_[static_cast<std::size_t>(b)] =
            facts_.postings_stored[static_cast<std::size_t>(b)];
      }
      return "s ?";
    case Detour::kNone:
      break;
  }
  if (posted_ > 0) {  // read the posting back
    expect_ = Expect::kFrom;
    expected_ = posted_;
    return "r f " + std::to_string(posted_);
  }
  return read_from_somewhere(x);
}

boost::asio::awaitable<bool> LogonScript::prepare(Exchange& x) {
  int answer = co_await x.wait_for(kUserIdPrompt);
  if (answer == 0) answer = co_await x.line(account_.user_id, kPasswordPrompt);
  if (answer == 0) answer = co_await x.line(account_.password, kTopMenu);
  co_return answer == 0;
}

// A logged-on burst session types nothing more.
boost::asio::awaitable<bool> LogonScript::act(Exchange&) { co_return true; }

}  // namespace quillmere::bench
