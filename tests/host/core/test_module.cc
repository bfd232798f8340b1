// The tests' own module. Input commands, one per line (first word):
//   fill         writes 0xAB over the whole module area
//   area         appends "area zero" or "area used"
//   quit         returns 0 (the user leaves the module)
//   status N     posts status event N to its own channel; an event with a
//                code from 1001 to 1099 prints "." and posts the code less
//                one, a chain of events as a search makes
//   post C N     posts status event N to channel C
//   timer S      schedules the timer routine S seconds from now
//   every S      schedules a routine that runs every S seconds (it re-arms
//                itself, as a module's minute timer does)
//   key N        appends "key N yes" or "key N no" (has_option_key)
//   find TEXT    appends "found <id>" or "not found" (find_account)
//   limit N      set_input_limit on its own channel
//   line         appends "line [<input_line>]"
//   hello NAME   appends message 1 formatted with NAME
//   direct TEXT  send_direct of TEXT, then "after" in the prepared output
//   nul          appends "a", a NUL byte, "b"
//   (other)      appends "got <first word>"
// The first line, at sub-state 0, starts with the menu choice, which is
// skipped. The output is sent by the host after the call.
#include "tests/host/core/test_module.h"

#include <cstring>
#include <string>

#include "module/host/host.h"

namespace quillmere::testing::test_module {
namespace {

host::ModuleRecord record;
int number = 0;

const host::MessageSignature kMessages[] = {
    {1, 1, {host::ArgKind::kText}},
};
const host::OptionDeclaration kOptions[] = {
    {4, host::OptionKind::kKey},
    {5, host::OptionKind::kKey},
};
const host::MessageCatalogue kCatalogue{kMessages, kOptions};

void say(const std::string& text) { host::output_buffer().append(text + "\r"); }

std::string word_text() {
  const char* rest = host::rest_of_input();
  return rest;
}

int repeat_seconds = 0;

void repeating_routine() {
  log().push_back("every channel " + std::to_string(host::current_channel()));
  host::schedule_routine(repeat_seconds, repeating_routine);
}

bool area_is_zero() {
  auto* area = static_cast<unsigned char*>(host::module_area());
  if (area == nullptr) return false;
  for (std::size_t i = 0; i < kAreaSize; ++i) {
    if (area[i] != 0) return false;
  }
  return true;
}

void run_command(const std::string& first_word) {
  int channel = host::current_channel();
  if (first_word == "FILL") {
    std::memset(host::module_area(), 0xAB, kAreaSize);
  } else if (first_word == "AREA") {
    say(area_is_zero() ? "area zero" : "area used");
  } else if (first_word == "STATUS") {
    host::post_status(channel, host::next_command_int());
  } else if (first_word == "POST") {
    int target = host::next_command_int();
    host::post_status(target, host::next_command_int());
  } else if (first_word == "TIMER") {
    host::schedule_routine(host::next_command_int(), [] {
      log().push_back("timer channel " +
                      std::to_string(host::current_channel()));
    });
  } else if (first_word == "EVERY") {
    repeat_seconds = host::next_command_int();
    host::schedule_routine(repeat_seconds, repeating_routine);
  } else if (first_word == "KEY") {
    int n = host::next_command_int();
    say("key " + std::to_string(n) +
        (host::has_option_key(n) ? " yes" : " no"));
  } else if (first_word == "FIND") {
    if (host::find_account(host::rest_of_input()) == 0) {
      say(std::string("found ") + host::found_account().user_id);
    } else {
      say("not found");
    }
  } else if (first_word == "LIMIT") {
    host::set_input_limit(channel, host::next_command_int());
  } else if (first_word == "LINE") {
    say(std::string("line [") + host::input_line() + "]");
  } else if (first_word == "HELLO") {
    std::string name = word_text();
    host::FormatArg args[] = {name.c_str()};
    host::append_formatted(host::message_text(1), args);
  } else if (first_word == "DIRECT") {
    host::output_buffer().append("after");
    host::send_direct(channel, word_text().c_str());
  } else if (first_word == "NUL") {
    host::output_buffer().append(std::string_view("a\0b", 3));
  } else {
    say("got " + first_word);
  }
}

int16_t input_routine() {
  host::parse_input();
  log().push_back("input sub_state " +
                  std::to_string(host::current_user().sub_state));
  if (host::current_user().sub_state == 0) {
    host::next_command_char();  // the menu choice that entered the module
    host::current_user().sub_state = 1;
  }
  if (host::end_of_commands()) return 1;
  int w = host::next_word();
  std::string first(host::input_word_starts()[w],
                    host::input_word_ends()[w] - host::input_word_starts()[w]);
  for (char& c : first) c = host::to_upper(c);
  host::next_command_char();  // consumes the command word
  if (first == "QUIT") return 0;
  run_command(first);
  host::current_user().sub_state = 1;
  return 1;
}

int16_t logon_routine() {
  log().push_back("logon channel " + std::to_string(host::current_channel()) +
                  (area_is_zero() ? " area zero" : " area used"));
  std::memset(host::module_area(), 0x5A, kAreaSize);
  return 1;
}

void status_routine() {
  const int code = host::status_code();
  log().push_back("status channel " + std::to_string(host::current_channel()) +
                  " code " + std::to_string(code));
  if (code > 1000 && code < 1100) {
    host::output_buffer().append(".");
    host::send_output(host::current_channel());
    host::post_status(host::current_channel(), code - 1);
  }
}

void hangup_routine() {
  log().push_back("hangup channel " + std::to_string(host::current_channel()));
}

void daily_routine() { log().push_back("daily"); }

void shutdown_routine() { log().push_back("shutdown"); }

}  // namespace

std::vector<std::string>& log() {
  static std::vector<std::string> events;
  return events;
}

int module_number() { return number; }

HarnessOptions harness_options(int channels) {
  HarnessOptions options;
  options.load_module = false;
  options.message_file = kMessageFile;
  options.channels = channels;
  return options;
}

void start_up() {
  record = host::ModuleRecord{};
  std::strncpy(record.title, "Test Module", sizeof record.title - 1);
  record.logon_routine = logon_routine;
  record.input_routine = input_routine;
  record.status_routine = status_routine;
  record.hangup_routine = hangup_routine;
  record.daily_routine = daily_routine;
  record.shutdown_routine = shutdown_routine;
  number = host::register_module(&record);
  host::open_message_file("QUIMET.MCV", kCatalogue);
  host::declare_module_area(kAreaSize);
  log().push_back("start_up module " + std::to_string(number));
}

}  // namespace quillmere::testing::test_module
