// Storage of the module-wide state and its reset.
#include "module/frame/module_state.h"

#include "module/frame/output.h"

namespace quimet {

// Defines the shared state and clears it again by plain assignment. The reset repeats the initial
// values one by one, so a new datum needs a line there as well as its definition.
int16_t module_number = 0;
host::MessageFile message_file = 0;
host::RecordFile messages_file = 0;
host::RecordFile users_file = 0;
host::RecordFile table_file = 0;
int16_t max_total_messages = 0;
int16_t header_colour = 0;
int16_t text_colour = 0;
const char* keyword_texts[kKeywordTextCount] = {};
int max_text = 0;
BoardTable* board_table = nullptr;
MessageRecord* message_buffer = nullptr;

// Only forgets handles and pointers: it closes no file and releases no buffer, so shutdown_routine
// has to close the files first.
void reset_module_state() {
  module_number = 0;
  message_file = 0;
  messages_file = 0;
  users_file = 0;
  table_file = 0;
  max_total_messages = 0;
  header_colour = 0;
  text_colour = 0;
  for (const char*& text : keyword_texts) text = nullptr;
  max_text = 0;
  board_table = nullptr;
  message_buffer = nullptr;
  reset_scratch_buffer();
}

}  // namespace quimet
