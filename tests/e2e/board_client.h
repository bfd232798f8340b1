// A blocking telnet client for the reliability tests: one connection to
// the real server, lines out, the screen text back with telnet commands
// and ANSI sequences removed, and the board's posting dialogue on top.
// Every wait is bounded; a closed connection (a killed server) ends it.
#ifndef QUILLMERE_TESTS_E2E_BOARD_CLIENT_H_
#define QUILLMERE_TESTS_E2E_BOARD_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::testing {

class BoardClient {
 public:
  BoardClient() = default;
  ~BoardClient();
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;

  bool connect(int port);
  // The line and a CR LF.
  bool send(std::string_view line);
  // Reads until the screen text since the last send ends with one of
  // `prompts`: its index, or -1 when the connection closed or `limit`
  // passed first.
  int wait(std::initializer_list<std::string_view> prompts,
           std::chrono::seconds limit = std::chrono::seconds(20));
  // The screen text received since the last send.
  const std::string& text() const { return text_; }

  // Logs on and goes to sub-board `board`'s menu.
  bool enter_board(const std::string& user_id, const std::string& password,
                   int board);
  // One posting with `subject` from the sub-board menu: the number it was
  // stored as; nothing when it was refused or no answer came (then
  // `answer` holds what came, and `ended` says whether the connection
  // ended).
  struct Posting {
    std::optional<int32_t> number;
    std::string answer;
    bool ended = false;
  };
  Posting post(const std::string& subject, const std::string& text);

 private:
  void decode(const char* bytes, std::size_t size);
  void take(char c);

  int fd_ = -1;
  std::string text_;
  int telnet_ = 0;  // 0 data, 1 command, 2 option, 3 sub, 4 sub command
  int escape_ = 0;  // 0 none, 1 after ESC, 2 in a sequence
};

// The board's prompts of the posting dialogue.
inline constexpr std::string_view kSubBoardMenu = "(R W M D S X ?): ";
inline constexpr std::string_view kFullMenu = "Your choice: ";

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_E2E_BOARD_CLIENT_H_
