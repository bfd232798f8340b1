// The store generator: fills an installation's record files with N
// messages spread over 20 sub-boards, written through the host's record
// engine in the module's own record layout, so every benchmark measures a
// store exactly as the module would have made it.
//
// What a generated store holds:
// - QUIMETMC.DAT: the sub-board table with sub-boards 1..20 live (open
//   access, Director "Sysop"), message_count and high_message matching the
//   messages stored.
// - QUIMETMS.DAT: each sub-board's description (number 0, creation stamp
//   0/0) and N messages in the order they were posted: each goes to a
//   sub-board drawn at random and takes its next number (1, 2, ...), its
//   creation stamp two minutes after the previous message's (from
//   2021-01-01). Subjects are 10 to 40 characters, texts 200 to 4,096
//   bytes, drawn log-uniformly (short messages are the common ones), made
//   of lower-case words in lines of at most 72 characters.
// Everything is drawn from a seeded generator: the same options make the
// same store.
#ifndef QUILLMERE_BENCH_SUPPORT_MESSAGE_STORE_H_
#define QUILLMERE_BENCH_SUPPORT_MESSAGE_STORE_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quillmere::bench {

inline constexpr int kBoards = 20;
// The longest text of a default installation, and the record length the
// module opens QUIMETMS.DAT with for it.
inline constexpr int kLongestText = 8000;
inline constexpr int kMessageRecordLength = kLongestText + 252;
// A word that no generated text, subject or name contains (a search for
// it examines every message and finds nothing).
inline constexpr const char* kAbsentWord = "zyzzogeton";
// A word that begins the text of one message in StoreOptions::rare_every
// (a search for it stops at a match after that many messages on average).
inline constexpr const char* kRareWord = "quillwort";

struct StoreOptions {
  int messages = 0;
  // When not negative: exactly this many of the messages go to sub-board
  // 1 and the rest are spread over sub-boards 2..20.
  int first_board_messages = -1;
  // When above 0: the text of one message in this many, drawn at random,
  // begins with kRareWord.
  int rare_every = 0;
  // Keep each message's subject and place in the order of posting
  // (GeneratedStore::subjects, order): what a client needs to check the
  // messages it is shown.
  bool keep_subjects = false;
  uint32_t seed = 20260314;
};

struct GeneratedStore {
  // Message numbers of sub-board b run 1..high_message[b] (b = 1..20).
  std::array<int32_t, kBoards + 1> high_message{};
  int64_t messages = 0;
  // Positions of the numbered messages, oldest first; the descriptions
  // take the positions before the first.
  int64_t first_message_position = 0;
  int64_t last_position = 0;
  int64_t record_bytes = 0;  // bytes of every stored record together
  // With StoreOptions::keep_subjects: subjects[b][n] is the subject of
  // message n of sub-board b ([b][0] is empty), order[b][n] its place in
  // the order of posting, 0 for the oldest (the message cap removes the
  // oldest first).
  std::array<std::vector<std::string>, kBoards + 1> subjects;
  std::array<std::vector<int64_t>, kBoards + 1> order;
  double seconds = 0;  // time the generation took
};

// Makes a message record: header and text, the bytes the module stores.
class MessageMaker {
 public:
  explicit MessageMaker(uint32_t seed);
  // Fills `record` (kMessageRecordLength bytes) with a message of sub-board
  // `board` numbered `number`, created and written at the DOS date and time
  // given, by `author`; returns the length to store (252 + text length).
  int make(uint8_t* record, int16_t board, int32_t number, uint16_t date,
           uint16_t time, const std::string& author);
  std::mt19937& random() { return random_; }

 private:
  void fill_words(char* out, int length);

  std::mt19937 random_;
  std::string pool_;  // words and line breaks that texts are cut from
};

// "1M", "100k", "2500": a message count as figure names show it.
std::string count_label(int64_t messages);

// The creation stamp of the i-th message (0-based) of a generated store.
void message_stamp(int64_t index, uint16_t* date, uint16_t* time);

// Fills `home` (an existing folder without record files) with a store of
// `options.messages` messages. Exits the process with a message on any
// failure of the engine: a benchmark on a half-made store would mislead.
GeneratedStore generate_store(const std::filesystem::path& home,
                              const StoreOptions& options);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_SUPPORT_MESSAGE_STORE_H_
