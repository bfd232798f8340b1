// The terminal's answer to "where is the cursor?" (ESC [ 6 n), and the
// character-set probe built on it.
//
// A terminal that speaks ANSI answers the request with a cursor position
// report, ESC [ row ; column R, among the bytes the caller types. A
// CursorReportReader watches those bytes beside the line assembler (which
// drops the report as the escape sequence it is, so it never reaches a
// line): typed text around it, a report split over several reads, and
// bogus or overlong sequences are all taken in their stride.
//
// The probe: go to column 1, print one test character whose UTF-8 form is
// three bytes, and ask for the cursor position. A UTF-8 terminal shows one
// character and reports column 2; any other (CP437, Latin-1) shows a glyph
// for each byte, or two, and reports column 3 or 4. Afterwards the test
// character is erased (CR, blanks, CR), so what follows starts on a clean
// line.
#ifndef QUILLMERE_HOST_FRONTS_CURSOR_REPORT_H_
#define QUILLMERE_HOST_FRONTS_CURSOR_REPORT_H_

#include <optional>
#include <string>
#include <string_view>

#include "host/fronts/connection.h"

namespace quillmere::fronts {

struct CursorReport {
  int row = 0;
  int column = 0;  // 1 is the first

  bool operator==(const CursorReport&) const = default;
};

// Terminal bytes (for the transport as they are): CR, the test character
// (U+20A7, CP437's 0x9E, E2 82 A7 in UTF-8; a character of neutral width,
// which no terminal shows double), the request.
inline constexpr std::string_view kCharsetProbe = "\r\xe2\x82\xa7\x1b[6n";
// Erases what the probe showed, however many columns it took.
inline constexpr std::string_view kCharsetProbeErase = "\r   \r";

// What the answer to kCharsetProbe says: kYes when the test character took
// one column, kNo when it took more, kUnknown when the cursor did not move.
Utf8Support utf8_from_probe(const CursorReport& report);

class CursorReportReader {
 public:
  // The longest report taken: two numbers of at most 4 digits each.
  static constexpr std::size_t kLongestParameters = 9;

  // One typed byte; the report it completes, if any.
  std::optional<CursorReport> push(unsigned char byte);

 private:
  enum class State { kText, kEscape, kCsi };
  std::optional<CursorReport> finish(unsigned char final_byte);

  State state_ = State::kText;
  std::string parameters_;
  bool overlong_ = false;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_CURSOR_REPORT_H_
