// The clocks, DOS date and time packing, and the host's number and date
// texts (module/host/clock.h).
#include "host/core/clock.h"

#include <array>
#include <cassert>
#include <charconv>
#include <ctime>

#include "host/core/host.h"
#include "module/host/clock.h"

namespace quillmere::core {

std::chrono::system_clock::time_point SystemClock::wall_now() const {
  return std::chrono::system_clock::now();
}

Clock::SteadyTime SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

ManualClock::ManualClock(const LocalTime& start)
    : wall_(from_local(start)), steady_() {}

void ManualClock::advance(std::chrono::nanoseconds by) {
  assert(by.count() >= 0);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  steady_ += by;
}

LocalTime to_local(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                   tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::chrono::system_clock::time_point from_local(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // let the zone rules decide
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

uint16_t pack_dos_date(const LocalTime& local) {
  if (local.year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (local.year > 2107) return (127 << 9) | (12 << 5) | 31;
  return static_cast<uint16_t>(((local.year - 1980) << 9) | (local.month << 5) |
                               local.day);
}

uint16_t packed_today(const Clock& clock) {
  return pack_dos_date(to_local(clock.wall_now()));
}

uint16_t pack_dos_time(const LocalTime& local) {
  return static_cast<uint16_t>((local.hour << 11) | (local.minute << 5) |
                               (local.second / 2));
}

LocalTime unpack_dos(uint16_t date, uint16_t time) {
  return LocalTime{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                   time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

}  // namespace quillmere::core

namespace host {
namespace {

// Results of the text functions rotate through these buffers, so a text
// stays valid for the next kTextRing - 1 calls (the contract promises
// eight).
constexpr int kTextRing = 16;
constexpr int kTextSize = 16;  // "-2147483648" and "MM/DD/YY" fit

char* next_text_buffer() {
  static std::array<std::array<char, kTextSize>, kTextRing> ring;
  static int next = 0;
  char* buffer = ring[next].data();
  next = (next + 1) % kTextRing;
  return buffer;
}

// Two decimal digits, as "%02d" prints a value from 0 to 99 (every field
// of a packed DOS date and time is within that). These texts are made for
// each message shown, so they are written directly rather than by snprintf.
char* put_two_digits(char* at, int value) {
  value %= 100;
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

quillmere::core::LocalTime now_local() {
  return quillmere::core::to_local(
      quillmere::core::Host::active().clock().wall_now());
}

}  // namespace

uint16_t current_date() { return quillmere::core::pack_dos_date(now_local()); }

uint16_t current_time() { return quillmere::core::pack_dos_time(now_local()); }

const char* date_text(uint16_t date) {
  auto local = quillmere::core::unpack_dos(date, 0);
  char* text = next_text_buffer();
  char* at = put_two_digits(text, local.month);
  *at++ = '/';
  at = put_two_digits(at, local.day);
  *at++ = '/';
  at = put_two_digits(at, local.year % 100);
  *at = '\0';
  return text;
}

const char* time_text(uint16_t time) {
  auto local = quillmere::core::unpack_dos(0, time);
  char* text = next_text_buffer();
  char* at = put_two_digits(text, local.hour);
  *at++ = ':';
  at = put_two_digits(at, local.minute);
  *at = '\0';
  return text;
}

const char* long_text(int32_t number) {
  char* text = next_text_buffer();
  *std::to_chars(text, text + kTextSize - 1, number).ptr = '\0';
  return text;
}

}  // namespace host
