// Checks a compiled message file against what a module declares about it
// (host::MessageCatalogue). Internal to the catalogue: callers use the load
// functions of message_file.h, which run these checks.
//
// Errors are appended in the form "<file>:<line>: <fault>" (or
// "<file>: <fault>" for a number the file lacks), one per fault.
#ifndef QUILLMERE_HOST_CATALOGUE_DECLARATION_CHECK_H_
#define QUILLMERE_HOST_CATALOGUE_DECLARATION_CHECK_H_

#include <string>
#include <vector>

#include "host/catalogue/message_file.h"
#include "module/host/catalogue.h"

namespace quillmere::catalogue {

// Reads every message text of `file` as a printf format and reports each
// malformed conversion (%n, '*', %1$s, unknown conversions, fields wider
// than kMaxFieldWidth, a '%' at the end). With a declaration, also reports
// a conversion of another kind than its argument and more conversions than
// arguments; a message the declaration does not name takes no arguments.
// With `declared` null, conversions are not counted against arguments.
void check_message_formats(const CompiledMessageFile& file,
                           const host::MessageCatalogue* declared,
                           std::vector<std::string>& errors);

// Reports every declared message and option that the file lacks, holds as
// the other sort of entry, or (options) holds with another kind.
void check_declared_entries(const CompiledMessageFile& file,
                            const host::MessageCatalogue& declared,
                            std::vector<std::string>& errors);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_DECLARATION_CHECK_H_
