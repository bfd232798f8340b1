// Start-up, registration and shutdown of the module.
#include "module/entry/start_up.h"

#include <cstring>

#include "module/admin/upkeep.h"
#include "module/dialogue/dispatcher.h"
#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/frame.h"
#include "module/layouts/text_field.h"
#include "module/messages/catalogue.h"
#include "module/reading/quickscan.h"
#include "module/reading/search.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

// The record the host keeps a pointer to for as long as it runs.
host::ModuleRecord module_record;

// The routines the host calls, slot by slot, in the host's fixed order. A
// null slot is an event the module leaves to the host's default: slots 4
// and 5 always, and each slot whose routine the module does not offer.
void assign_routine_slots(host::ModuleRecord& record) {
  record.logon_routine = logon_routine;
  record.input_routine = input_routine;
  record.status_routine = status_routine;
  record.slot_4 = nullptr;
  record.slot_5 = nullptr;
  record.hangup_routine = hangup_routine;
  record.daily_routine = daily_routine;
  record.delete_account_routine = delete_account_routine;
  record.shutdown_routine = shutdown_routine;
}

// The title from QUIMET.MDF (at most 24 characters), the routine slots,
// and the registration that gives the module its number.
void register_with_host() {
  module_record = host::ModuleRecord{};
  const char* title = host::module_title(kDefinitionFileName);
  set_text_field(module_record.title, title);
  assign_routine_slots(module_record);
  module_number = host::register_module(&module_record);
}

// The message file (it becomes current), its options and the longest
// message text.
void read_message_file() {
  message_file = host::open_message_file(kMessageFileName, message_catalogue());
  max_total_messages = static_cast<int16_t>(
      host::numeric_option(kMaxTotalMessagesOption, 1, 32767));
  header_colour =
      static_cast<int16_t>(host::numeric_option(kHeaderColourOption, 0, 15));
  text_colour =
      static_cast<int16_t>(host::numeric_option(kTextColourOption, 0, 15));
  for (int i = 0; i < kKeywordTextCount; ++i) {
    keyword_texts[i] = host::string_option(kFirstKeywordOption + i);
  }
  max_text = host::message_size() - kMessageHeaderSize;
}

// The module-wide buffers and the three record files, the table's file
// opened last so that it is current for the load.
void open_stores() {
  board_table = static_cast<BoardTable*>(host::allocate(sizeof(BoardTable)));
  message_buffer = static_cast<MessageRecord*>(
      host::allocate(static_cast<std::size_t>(message_record_length())));
  messages_file = host::open_record_file(
      kMessagesFileName, message_record_length(), kMessageFileLayout);
  users_file =
      host::open_record_file(kUsersFileName, kUserRecordSize, kUserFileLayout);
  table_file = host::open_record_file(kTableFileName, kBoardTableSize,
                                      kBoardTableLayout);
}

void show_banner() {
  host::console_notice(format_temp("Quillmere v%s", version_text),
                       kMakersNotice);
}

}  // namespace

const host::ModuleRecord& registered_record() { return module_record; }

void shutdown_routine() {
  save_board_table();
  host::close_message_file(message_file);
  host::close_record_file(messages_file);
  host::close_record_file(users_file);
  host::close_record_file(table_file);
}

}  // namespace quimet

extern "C" void _INIT__QMT() {
  using namespace quimet;
  reset_module_state();
  register_with_host();
  read_message_file();
  open_stores();
  load_board_table();
  host::select_record_file(messages_file);
  ensure_descriptions();
  mend_board_counters();
  host::declare_module_area(static_cast<std::size_t>(channel_area_size()));
  host::schedule_routine(kCapIntervalSeconds, cap_routine);
  show_banner();
}
