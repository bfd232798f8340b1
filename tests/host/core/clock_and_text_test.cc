// Packed DOS dates and times, their texts, the host's clock, and the text
// comparisons and character classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/clock.h"
#include "module/host/host.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using core::LocalTime;

// A date holds the year since 1980 from bit 9, the month from bit 5 and the day below it; a time
// holds the hour from bit 11, the minute from bit 5 and half the seconds. 2026-03-14 is 46 << 9 |
// 3 << 5 | 14 = 0x5C6E.
TEST(DosPackingTest, PacksFieldsIntoTheirBits) {
  struct Case {
    LocalTime when;
    uint16_t date, time;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2026, 3, 14, 10, 0, 0},
       static_cast<uint16_t>((46 << 9) | (3 << 5) | 14),
       static_cast<uint16_t>(10 << 11)},
      {{1999, 12, 31, 23, 59, 59},
       static_cast<uint16_t>((19 << 9) | (12 << 5) | 31),
       static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)},
      {{2107, 12, 31, 12, 30, 1},
       0xFF9F,
       static_cast<uint16_t>((12 << 11) | (30 << 5) | 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when.year);
    EXPECT_EQ(core::pack_dos_date(c.when), c.date);
    EXPECT_EQ(core::pack_dos_time(c.when), c.time);
    LocalTime back = core::unpack_dos(c.date, c.time);
    EXPECT_EQ(back.year, c.when.year);
    EXPECT_EQ(back.month, c.when.month);
    EXPECT_EQ(back.day, c.when.day);
    EXPECT_EQ(back.hour, c.when.hour);
    EXPECT_EQ(back.minute, c.when.minute);
    // Seconds are stored in steps of two, so an odd one comes back one lower: 59 is packed as 29
    // and read as 58.
    EXPECT_EQ(back.second, c.when.second / 2 * 2);
  }
}

TEST(DosPackingTest, YearsOutsideTheRangeAreClamped) {
  // The whole date moves to the nearest end of the range, not just the year, so June 15 becomes
  // January 1 or December 31.
  EXPECT_EQ(core::pack_dos_date({1970, 6, 15}), 0x0021);  // 1980-01-01
  EXPECT_EQ(core::pack_dos_date({2200, 6, 15}), 0xFF9F);  // 2107-12-31
}

TEST(DosTextTest, DateAndTimeTexts) {
  // The year text is its last two digits, so 46 gives 2026 and "26", and 20 gives 2000 and "00".
  // The stored 7 stands for 14 seconds, which the time text leaves out.
  uint16_t date = (46 << 9) | (3 << 5) | 4;  // 2026-03-04
  uint16_t time = (9 << 11) | (5 << 5) | 7;  // 09:05:14
  EXPECT_STREQ(host::date_text(date), "03/04/26");
  EXPECT_STREQ(host::time_text(time), "09:05");
  EXPECT_STREQ(host::date_text((20 << 9) | (1 << 5) | 1), "01/01/00");
  // The largest values the packed fields hold, as "%02d" prints them.
  EXPECT_STREQ(host::date_text((127 << 9) | (15 << 5) | 31), "15/31/07");
  EXPECT_STREQ(host::time_text((31 << 11) | (63 << 5)), "31:63");
  EXPECT_STREQ(host::long_text(0), "0");
  EXPECT_STREQ(host::long_text(-2147483647 - 1), "-2147483648");
  EXPECT_STREQ(host::long_text(1234567), "1234567");
}

TEST(DosTextTest, EightResultsStayValidTogether) {
  std::vector<const char*> texts;
  // All eight pointers are collected before one is read; comparing each right after its call would
  // not notice a later result overwriting an earlier one.
  for (int i = 0; i < 8; ++i) texts.push_back(host::long_text(i * 11));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(texts[i]), std::to_string(i * 11));
  }
}

TEST(HostClockTest, CurrentDateAndTimeFollowTheHarnessClock) {
  Harness h({.year = 2026,
             .month = 3,
             .day = 14,
             .hour = 23,
             .minute = 59,
             .second = 30,
             .load_module = false});
  EXPECT_STREQ(host::date_text(host::current_date()), "03/14/26");
  EXPECT_STREQ(host::time_text(host::current_time()), "23:59");
  // 31 seconds after 23:59:30 is 00:00:01, so the date and the time must both roll over.
  h.advance(std::chrono::seconds(31));
  EXPECT_STREQ(host::date_text(host::current_date()), "03/15/26");
  EXPECT_STREQ(host::time_text(host::current_time()), "00:00");
}

TEST(TextTest, SameTextAndPrefixIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    // prefix tells whether a begins b, not the other way round: "ab" begins "abc", but "abc" does
    // not begin "ab". "[" and "{" differ by the same bit as an upper and a lower case letter, so
    // they catch a comparison that folds more than letters.
    int same, prefix;
  } cases[] = {
      {"Sysop", "SYSOP", 1, 1}, {"x", "X", 1, 1},    {"", "", 1, 1},
      {"", "abc", 0, 1},        {"ab", "abc", 0, 1}, {"abc", "ab", 0, 0},
      {"yes", "YESSIR", 0, 1},  {"a1", "A1", 1, 1},  {"[", "{", 0, 0},
      {"b", "abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(host::same_text(c.a, c.b), c.same);
    EXPECT_EQ(host::is_prefix(c.a, c.b), c.prefix);
  }
  // A null text counts as an empty one, which equals "" and begins any text.
  EXPECT_EQ(host::same_text(nullptr, ""), 1);
  EXPECT_EQ(host::is_prefix(nullptr, "abc"), 1);
}

TEST(TextTest, UpperCaseAndCharacterClasses) {
  EXPECT_EQ(host::to_upper('a'), 'A');
  EXPECT_EQ(host::to_upper('z'), 'Z');
  EXPECT_EQ(host::to_upper('A'), 'A');
  EXPECT_EQ(host::to_upper('1'), '1');
  EXPECT_EQ(host::to_upper('{'), '{');
  // Only a to z change; a byte above ASCII is returned as it was.
  EXPECT_EQ(host::to_upper('\xe9'), '\xe9');
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    bool white = c == ' ' || (c >= '\t' && c <= '\r');
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The classes are bits of one table entry, so each is masked out and compared with zero.
    EXPECT_EQ((host::char_class[c] & host::kCharWhite) != 0, white);
    EXPECT_EQ((host::char_class[c] & host::kCharDigit) != 0, digit);
    EXPECT_EQ((host::char_class[c] & host::kCharLetter) != 0, letter);
  }
}

}  // namespace
}  // namespace quillmere::testing
