// The host's printf interpreter: formats a text with arguments that carry
// their kinds (host::FormatArg), for every message of a message file and
// for the module's own literal formats.
//
// Conversions are read by FormatScanner (printf_format.h). The k-th
// conversion of the format uses the k-th argument. A conversion whose
// argument was not passed, or was passed with another kind (a number for
// %s, a text for %d), is written out as it stands in the format; so is a
// malformed conversion (%n, %*d, %1$s, %q, a '%' at the end), which uses no
// argument. Formatting therefore never reads an argument that was not
// passed, never reads a number as a text and never writes through an
// argument.
//
// Numbers follow C's conversions: the value is first converted to the type
// the conversion and its length letter name (int for %d, unsigned short for
// %hu, long long for %lld, unsigned char for %c), exactly as a C printf
// given an argument of that type would print it.
//
// Neither function throws. Both are safe to call with any format text.
#ifndef QUILLMERE_HOST_CATALOGUE_SAFE_FORMAT_H_
#define QUILLMERE_HOST_CATALOGUE_SAFE_FORMAT_H_

#include <span>
#include <string>

#include "module/host/output.h"

namespace quillmere::catalogue {

// Appends `format` formatted with `args` to `out`. A null format appends
// nothing. When memory runs out, `out` keeps what was appended so far.
void format_append(std::string& out, const char* format,
                   std::span<const host::FormatArg> args);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_SAFE_FORMAT_H_
