// The index of every message and option number the module uses, with the
// kinds of the printf arguments each message is formatted with. The module
// hands it to the host when it opens QUIMET.MCV, and the host refuses a file
// that does not hold every number or whose texts use conversions the
// arguments do not supply.
//
// Every entry names a Message (message_names.h), the names the module's
// output calls take; the option numbers are named below.
#ifndef QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_
#define QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_

#include "module/host/catalogue.h"
#include "module/messages/message_names.h"

namespace quimet {

// Option numbers of QUIMET.MCV.
inline constexpr int kEntryKeyOption = 4;          // key: may enter the module
inline constexpr int kQuickscanKeyOption = 6;      // key: may use quickscan
inline constexpr int kMaxTotalMessagesOption = 9;  // number 1..32767
inline constexpr int kHeaderColourOption = 10;     // number 0..15
inline constexpr int kTextColourOption = 11;       // number 0..15
// Text options 134..147 fill `keyword_texts` entries 0..13; entries 1..13
// are the setting keywords of a sub-board's description.
inline constexpr int kFirstKeywordOption = 134;
inline constexpr int kKeywordTextCount = 14;

// The module's declaration; valid for the whole run. Messages are listed in
// ascending number order, each number once; so are the options.
const host::MessageCatalogue& message_catalogue();

// The declaration of message n, or null when the module does not use n.
const host::MessageSignature* find_message_signature(int n);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_
