// The records of the module's three record files as JSON, every field of
// their layouts decoded (module/layouts/*.h): one object per sub-board of
// the table in QUIMETMC.DAT, one per user record of QUIMETUS.DAT, one per
// message of QUIMETMS.DAT with its text.
//
// Each decoder takes the stored bytes of one record (which may be shorter
// than the layout: missing bytes read as zero) and its position in the
// file. Packed DOS dates and times are written as "YYYY-MM-DD" and
// "HH:MM:SS", or null when 0.
#ifndef QUILLMERE_TOOLS_RECORD_JSON_H_
#define QUILLMERE_TOOLS_RECORD_JSON_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tools {

// The file names dump knows.
inline constexpr std::string_view kBoardTableFile = "QUIMETMC.DAT";
inline constexpr std::string_view kUserFile = "QUIMETUS.DAT";
inline constexpr std::string_view kMessageFile = "QUIMETMS.DAT";

// Twenty lines, sub-boards 1 to 20.
std::vector<std::string> board_table_json(std::span<const uint8_t> record,
                                          int64_t position);
std::string user_record_json(std::span<const uint8_t> record, int64_t position);
std::string message_json(std::span<const uint8_t> record, int64_t position);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_RECORD_JSON_H_
