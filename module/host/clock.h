// The host's clock as packed DOS date and time words, and number texts.
//
//   date: bits 15..9 year - 1980, 8..5 month (1..12), 4..0 day (1..31)
//   time: bits 15..11 hour, 10..5 minute, 4..0 second / 2
#ifndef QUILLMERE_MODULE_HOST_CLOCK_H_
#define QUILLMERE_MODULE_HOST_CLOCK_H_

#include <cstdint>

namespace host {

uint16_t current_date();
uint16_t current_time();

// Display texts: "MM/DD/YY", "HH:MM" and a decimal number. Each result
// stays valid for at least the next eight calls of these three functions,
// so several may be passed to one formatting call.
const char* date_text(uint16_t date);
const char* time_text(uint16_t time);
const char* long_text(int32_t number);

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_CLOCK_H_
