// The store generator, through the host's record engine.
#include "bench/support/message_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "host/records/record_engine.h"
#include "module/layouts/board_table.h"
#include "module/layouts/file_names.h"
#include "module/layouts/message_record.h"

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;
using quillmere::records::RecordFile;
using quillmere::records::RecordStore;

// Text lengths in bytes, without the closing NUL. The longest generated text stays well under
// kLongestText, so text and NUL fit the record buffer.
constexpr int kShortestText = 200;
constexpr int kLongestGeneratedText = 4096;
constexpr int kShortestSubject = 10;
constexpr int kLongestSubject = 40;
constexpr int kLineWidth = 72;
constexpr int kCommitEvery = 10000;
// A multiple of 2 seconds, the step of a DOS time, so each stamp is held exactly and no two
// neighbours share one.
constexpr int64_t kStampStepSeconds = 120;

constexpr const char* kWords[] = {
    "the",     "board",  "message",  "reply",   "sysop", "modem",  "night",
    "call",    "line",   "file",     "upload",  "door",  "game",   "score",
    "week",    "thanks", "question", "answer",  "about", "anyone", "know",
    "where",   "find",   "driver",   "printer", "disk",  "music",  "weather",
    "meeting", "friday", "local",    "news",    "trade", "sale",   "wanted",
    "old",     "new",    "great",    "small",   "help",  "please", "read",
    "again",   "later",  "today",    "club",    "chess", "radio"};
constexpr const char* kTopics[kBoards] = {
    "General", "Games",   "Hardware", "Software", "Music",
    "Sports",  "Trading", "Chess",    "Radio",    "Weather",
    "Books",   "Films",   "Cooking",  "Travel",   "Gardening",
    "Science", "History", "Art",      "Humour",   "Sysop's corner"};

// std::exit does not unwind the stack, so the caller's RecordStore is not destroyed and
// close_all() is not reached.
[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "store generator: %s\n", what.c_str());
  std::exit(2);
}

void check(const quillmere::records::Status& status, const char* what) {
  if (!status.ok()) give_up(std::string(what) + ": " + status.to_string());
}

RecordFile* open_file(RecordStore& store, const char* name, int length,
                      const host::RecordLayout& layout) {
  auto opened = store.open(name, length, layout);
  if (!opened.ok()) give_up(opened.status().to_string());
  return store.file(opened.value());
}

// `length` is the used part of the buffer, not its full size, so records are stored at their own
// lengths.
void insert(RecordFile& file, const uint8_t* bytes, int length) {
  if (!file.insert({bytes, static_cast<std::size_t>(length)})) {
    give_up("insert refused in " + file.name());
  }
}

// Written as a single record once all messages are in, because `made.high_message` is final only
// then. Slot 0 of each array stays zero, as sub-boards count from 1.
void write_board_table(RecordStore& store, const GeneratedStore& made) {
  RecordFile* file =
      open_file(store, quimet::kTableFileName, quimet::kBoardTableSize,
                quimet::kBoardTableLayout);
  quimet::BoardTable table{};
  for (int b = 1; b <= kBoards; ++b) {
    std::snprintf(table.topic[b], sizeof table.topic[b], "%s", kTopics[b - 1]);
    std::snprintf(table.director[b], sizeof table.director[b], "Sysop");
    // The count equals the highest number because numbers run from 1 without gaps and nothing is
    // deleted during generation.
    table.message_count[b] = made.high_message[b];
    table.high_message[b] = made.high_message[b];
    table.access_type[b] = quimet::kAccessOpen;
  }
  insert(*file, reinterpret_cast<const uint8_t*>(&table), sizeof table);
}

// Clearing the record leaves the number and the dates at 0. The number sets a description apart
// from the messages, which count from 1. For "General" the text is 39 bytes, so the stored length
// is the header plus 40, with the NUL.
int make_description(uint8_t* record, int16_t board) {
  std::memset(record, 0, kMessageRecordLength);
  auto& m = *reinterpret_cast<quimet::MessageRecord*>(record);
  m.board = board;
  std::strcpy(m.to, "All users");
  std::strcpy(m.from, "Sysop");
  std::strcpy(m.real_author, "Sysop");
  std::snprintf(m.subject, sizeof m.subject, "About %s", kTopics[board - 1]);
  const int length =
      std::snprintf(m.text(), kLongestText + 1,
                    "/OPEN/\rThe %s sub-board. Be kind.\r", kTopics[board - 1]);
  return quimet::kMessageHeaderSize + length + 1;
}

// Which sub-board each message goes to, in posting order: uniformly, or
// with a fixed share for sub-board 1 spread evenly through the posting
// order.
class BoardChooser {
 public:
  // The initialiser of others_left_ reads first_left_, so first_left_ must stay declared first.
  // With 1000 messages and 300 for sub-board 1, 700 are left for the others.
  explicit BoardChooser(const StoreOptions& options)
      : first_left_(options.first_board_messages),
        others_left_(options.messages - std::max<int64_t>(0, first_left_)) {}

  // Call at most once per message of the options: with a fixed share, a further call would draw
  // from the empty range 1..0.
  int16_t next(std::mt19937& random) {
    if (first_left_ < 0) {
      return static_cast<int16_t>(
          std::uniform_int_distribution<int>(1, kBoards)(random));
    }
    // Draws without replacement: sub-board 1 is chosen with chance first_left_ / left, which keeps
    // its share exact. With 1 of 2 messages due there, the first draw is even and the second is
    // forced, since a share of 0 can't be drawn and a share equal to `left` can't be missed.
    const int64_t left = first_left_ + others_left_;
    const bool first =
        std::uniform_int_distribution<int64_t>(1, left)(random) <= first_left_;
    if (first) {
      --first_left_;
      return 1;
    }
    --others_left_;
    return static_cast<int16_t>(
        std::uniform_int_distribution<int>(2, kBoards)(random));
  }

 private:
  int64_t first_left_;
  int64_t others_left_;
};

// Notes the subject and place of the message in `record`, numbered next
// in its sub-board.
void keep_subject(GeneratedStore& made, const uint8_t* record, int64_t index) {
  const auto& m = *reinterpret_cast<const quimet::MessageRecord*>(record);
  auto& subjects = made.subjects[static_cast<std::size_t>(m.board)];
  auto& order = made.order[static_cast<std::size_t>(m.board)];
  // A placeholder in slot 0 makes the vector index equal the message number. This holds only while
  // messages are noted in number order, one call each.
  if (subjects.empty()) {
    subjects.emplace_back();
    order.push_back(-1);
  }
  subjects.emplace_back(m.subject);
  order.push_back(index);
}

}  // namespace

MessageMaker::MessageMaker(uint32_t seed) : random_(seed) {
  // A pool of words in lines; texts are slices of it.
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  int column = 0;
  // The pool comes from the same generator as all later draws, so changing the words, the width or
  // the pool size changes every store made from a given seed.
  while (pool_.size() < (1u << 20)) {
    const char* w = kWords[word(random_)];
    const int length = static_cast<int>(std::strlen(w));
    // The 1 is for the space before the word. At column 66 "reply" ends the line at exactly 72; at
    // column 67 it would need 73 and starts a new line.
    if (column + length + 1 > kLineWidth) {
      pool_ += '\r';
      column = 0;
    } else if (column > 0) {
      pool_ += ' ';
      ++column;
    }
    pool_ += w;
    column += length;
  }
}

// Writes length + 1 bytes, so `out` needs room for the NUL. The highest start keeps the slice
// inside the pool. A slice may begin or end in the middle of a word.
void MessageMaker::fill_words(char* out, int length) {
  std::uniform_int_distribution<std::size_t> start(
      0, pool_.size() - static_cast<std::size_t>(length) - 1);
  std::memcpy(out, pool_.data() + start(random_),
              static_cast<std::size_t>(length));
  out[length] = '\0';
}

int MessageMaker::make(uint8_t* record, int16_t board, int32_t number,
                       uint16_t date, uint16_t time,
                       const std::string& author) {
  // Only the header is cleared. Text left from a longer earlier record may remain beyond the new
  // NUL, but the returned length excludes it.
  std::memset(record, 0, quimet::kMessageHeaderSize);
  auto& m = *reinterpret_cast<quimet::MessageRecord*>(record);
  m.created_date = date;
  m.created_time = time;
  m.board = board;
  m.number = number;
  m.date = date;
  m.time = time;
  std::strcpy(m.to, "All users");
  std::snprintf(m.from, sizeof m.from, "%s", author.c_str());
  std::snprintf(m.real_author, sizeof m.real_author, "%s", author.c_str());
  std::uniform_int_distribution<int> subject(kShortestSubject, kLongestSubject);
  fill_words(m.subject, subject(random_));
  for (char& c : m.subject) {
    if (c == '\r') c = ' ';  // a subject is one line
  }
  // A uniform draw of the logarithm favours short texts: half are under about 905 bytes, the
  // square root of 200 * 4096, where a plain uniform draw would put the middle near 2148.
  std::uniform_real_distribution<double> exponent(
      std::log(kShortestText), std::log(kLongestGeneratedText));
  const int length = static_cast<int>(std::exp(exponent(random_)));
  fill_words(m.text(), length);
  return quimet::kMessageHeaderSize + length + 1;
}

// Shortens only exact multiples: 1,500,000 gives "1500k" and 2500 stays "2500". The test for above
// 0 keeps 0 from becoming "0M".
std::string count_label(int64_t messages) {
  if (messages > 0 && messages % 1'000'000 == 0) {
    return std::to_string(messages / 1'000'000) + "M";
  }
  if (messages > 0 && messages % 1000 == 0) {
    return std::to_string(messages / 1000) + "k";
  }
  return std::to_string(messages);
}

// Packs year since 1980, month and day into 7, 4 and 5 bits, and hours, minutes and half-seconds
// into 5, 6 and 5. Index 31 is 3720 seconds, 01:02:00, so the time is 1 << 11 | 2 << 5 = 2112.
// Index 720 is the first stamp of 2 January.
void message_stamp(int64_t index, uint16_t* date, uint16_t* time) {
  using namespace std::chrono;
  const sys_seconds start = sys_days{year{2021} / January / 1};
  const sys_seconds when = start + seconds(index * kStampStepSeconds);
  const sys_days day = floor<days>(when);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock{when - day};
  *date = static_cast<uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                                (static_cast<unsigned>(ymd.month()) << 5) |
                                static_cast<unsigned>(ymd.day()));
  *time = static_cast<uint16_t>((clock.hours().count() << 11) |
                                (clock.minutes().count() << 5) |
                                (clock.seconds().count() / 2));
}

GeneratedStore generate_store(const fs::path& home,
                              const StoreOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  GeneratedStore made;
  RecordStore store;
  store.set_home(home);
  RecordFile* messages =
      open_file(store, quimet::kMessagesFileName, kMessageRecordLength,
                quimet::kMessageFileLayout);
  std::vector<uint8_t> record(kMessageRecordLength);
  // Descriptions go in before any message, so the position after the last of them is where the
  // numbered messages begin.
  for (int16_t b = 1; b <= kBoards; ++b) {
    const int length = make_description(record.data(), b);
    insert(*messages, record.data(), length);
    made.record_bytes += length;
  }
  made.first_message_position = messages->last_position() + 1;
  MessageMaker maker(options.seed);
  BoardChooser board(options);
  std::uniform_int_distribution<int> author(1, 1000);
  for (int64_t i = 0; i < options.messages; ++i) {
    // Sub-board, author and rare-word draws share the maker's generator, so their order is part of
    // what a seed means.
    const int16_t b = board.next(maker.random());
    uint16_t date = 0;
    uint16_t time = 0;
    message_stamp(i, &date, &time);
    const int length =
        maker.make(record.data(), b, ++made.high_message[b], date, time,
                   "user" + std::to_string(author(maker.random())));
    // With rare_every at 0 no number is drawn. The word overwrites the first 9 bytes of the text,
    // so the length and the NUL stay as they were.
    if (options.rare_every > 0 &&
        std::uniform_int_distribution<int>(
            1, options.rare_every)(maker.random()) == 1) {
      auto& m = *reinterpret_cast<quimet::MessageRecord*>(record.data());
      std::memcpy(m.text(), kRareWord, std::strlen(kRareWord));
    }
    insert(*messages, record.data(), length);
    made.record_bytes += length;
    if (options.keep_subjects) keep_subject(made, record.data(), i);
    // Commits and checkpoints in batches, so a large store is not left to one final commit.
    if ((i + 1) % kCommitEvery == 0) {
      check(store.commit_call(), "commit");
      check(messages->checkpoint(), "checkpoint");
    }
  }
  made.messages = options.messages;
  made.last_position = messages->last_position();
  write_board_table(store, made);
  // Covers the messages since the last full batch as well as the board table.
  check(store.commit_call(), "commit");
  check(messages->checkpoint(), "checkpoint");
  check(store.close_all(), "close");
  made.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  return made;
}

}  // namespace quillmere::bench
