// Key definitions and their byte encodings.
//
// Each key of a record file is stored as one BLOB column whose bytes sort,
// with plain memcmp (SQLite's BLOB order), in the key's order:
//
//   segment type   encoding (segment length n bytes)
//   kSignedInt     the little-endian integer as big-endian, sign bit flipped
//   kUnsignedInt   the little-endian integer as big-endian
//   kTextNoCase    the text up to its NUL, ASCII letters upper-cased, zero
//                  bytes from the NUL to the end of the segment
//
// A key's encoding is the concatenation of its segments' encodings, so it
// sorts by the first segment, then the second, and so on.
//
// Pure functions; no state.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_KEY_H_
#define QUILLMERE_HOST_RECORDS_RECORD_KEY_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "module/host/records.h"

namespace quillmere::records {

using EncodedKey = std::vector<uint8_t>;

// Checks that `layout` can describe records of `record_length` bytes: 1 to
// kMaxKeys keys, each of 1 to kMaxKeySegments segments that lie inside the
// record, integers of 1, 2, 4 or 8 bytes. Empty when sound, otherwise what
// is wrong with it.
std::string layout_fault(const host::RecordLayout& layout, int record_length);

// The canonical text of one key definition, as stored in a record file,
// for example "unique: 4+2 signed, 6+4 signed" (offset+length type).
// Unused segment slots play no part, so two definitions are the same
// exactly when their texts are equal.
std::string describe_key(const host::KeyDefinition& key);

// Total bytes of a key value: the sum of its segment lengths.
int key_length(const host::KeyDefinition& key);

// Encodes the key of a stored record. Bytes at or past record.size() read
// as zero, as they do for a short record in get_record.
void encode_record_key(const host::KeyDefinition& key,
                       std::span<const uint8_t> record, EncodedKey* out);

// Encodes a key value as the module passes it: the segments' bytes one
// after the other. A text segment is read only up to its NUL, so a caller
// may pass a shorter NUL-terminated text there; other segments are read in
// full.
void encode_key_value(const host::KeyDefinition& key, const uint8_t* value,
                      EncodedKey* out);

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_KEY_H_
