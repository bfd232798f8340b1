// The index of every message and option number the module uses, with the
// kinds of the printf arguments each message is formatted with. The module
// hands it to the host when it opens QUIMET.MCV, and the host refuses a file
// that does not hold every number or whose texts use conversions the
// arguments do not supply.
#ifndef QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_
#define QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_

#include "module/host/catalogue.h"

namespace quimet {

// The module's declaration; valid for the whole run.
const host::MessageCatalogue& message_catalogue();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_MESSAGES_CATALOGUE_H_
