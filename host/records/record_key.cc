// Key definitions: validation, canonical text and memcmp-ordered encoding.
#include "host/records/record_key.h"

#include <string>

namespace quillmere::records {
namespace {

bool is_integer(host::SegmentType type) {
  return type == host::SegmentType::kSignedInt ||
         type == host::SegmentType::kUnsignedInt;
}

// Guards against a value outside the enum, which a plain cast can produce. encode_segment has no
// default case and would append nothing for such a type.
bool is_known_type(host::SegmentType type) {
  return is_integer(type) || type == host::SegmentType::kTextNoCase;
}

// These words go into the text of describe_key, which is stored with a file and compared, so
// changing one makes the same keys look different.
const char* type_name(host::SegmentType type) {
  switch (type) {
    case host::SegmentType::kSignedInt:
      return "signed";
    case host::SegmentType::kUnsignedInt:
      return "unsigned";
    case host::SegmentType::kTextNoCase:
      return "text";
  }
  return "unknown";
}

// Returns the first fault found, worded to follow "key N ", or an empty string.
std::string segment_fault(const host::KeySegment& segment, int record_length) {
  if (!is_known_type(segment.type)) return "has a segment of unknown type";
  if (segment.length == 0) return "has a segment of length 0";
  if (is_integer(segment.type) && segment.length != 1 && segment.length != 2 &&
      segment.length != 4 && segment.length != 8) {
    return "has an integer segment of " + std::to_string(segment.length) +
           " bytes (1, 2, 4 or 8 allowed)";
  }
  // A segment may end exactly at the record's end: 4+2 fits a record of 6 bytes and is refused for
  // one of 5.
  if (segment.offset + segment.length > record_length) {
    return "has a segment at " + std::to_string(segment.offset) + "+" +
           std::to_string(segment.length) + " past the record length " +
           std::to_string(record_length);
  }
  return "";
}

// Works on ASCII alone, whatever the locale, so that encodings stay comparable with stored ones.
// Bytes from 0x80 up pass unchanged.
uint8_t upper_ascii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Appends the encoding of one segment whose bytes are read through
// `byte_at` (0-based within the segment).
template <typename ByteAt>
void encode_segment(const host::KeySegment& segment, ByteAt byte_at,
                    EncodedKey* out) {
  const int n = segment.length;
  // `out` may already hold earlier segments, so the sign flip below needs this segment's own first
  // byte.
  const std::size_t start = out->size();
  switch (segment.type) {
    case host::SegmentType::kSignedInt:
    case host::SegmentType::kUnsignedInt:
      for (int i = n - 1; i >= 0; --i) out->push_back(byte_at(i));
      // Flipping the top bit puts negatives first under memcmp. In two bytes, -1 (FF FF) becomes
      // 7F FF and 1 (stored 01 00) becomes 80 01.
      if (segment.type == host::SegmentType::kSignedInt) {
        (*out)[start] ^= 0x80;
      }
      break;
    case host::SegmentType::kTextNoCase: {
      int i = 0;
      for (; i < n; ++i) {
        const uint8_t c = byte_at(i);
        if (c == 0) break;
        out->push_back(upper_ascii(c));
      }
      // Pads to the full n bytes, so later segments start at the same place in every encoding.
      // With n = 4, "ab" gives 41 42 00 00; text without a NUL gets no padding.
      out->insert(out->end(), static_cast<std::size_t>(n - i), 0);
      break;
    }
  }
}

}  // namespace

std::string layout_fault(const host::RecordLayout& layout, int record_length) {
  if (record_length <= 0) return "the record length must be positive";
  // The count is checked before the loop uses it to index `keys`; the segment count below
  // likewise.
  if (layout.key_count < 1 || layout.key_count > host::kMaxKeys) {
    return "the file must have 1 to " + std::to_string(host::kMaxKeys) +
           " keys, not " + std::to_string(layout.key_count);
  }
  for (int k = 0; k < layout.key_count; ++k) {
    const host::KeyDefinition& key = layout.keys[k];
    const std::string name = "key " + std::to_string(k);
    if (key.segment_count < 1 || key.segment_count > host::kMaxKeySegments) {
      return name + " must have 1 to " + std::to_string(host::kMaxKeySegments) +
             " segments, not " + std::to_string(key.segment_count);
    }
    for (int s = 0; s < key.segment_count; ++s) {
      const std::string fault = segment_fault(key.segments[s], record_length);
      if (!fault.empty()) return name + " " + fault;
    }
  }
  return "";
}

std::string describe_key(const host::KeyDefinition& key) {
  std::string text = key.duplicates ? "duplicates:" : "unique:";
  // The second bound keeps the loop inside the array even for a key that layout_fault has not
  // passed.
  for (int s = 0; s < key.segment_count && s < host::kMaxKeySegments; ++s) {
    const host::KeySegment& segment = key.segments[s];
    text += s == 0 ? " " : ", ";
    text += std::to_string(segment.offset) + "+" +
            std::to_string(segment.length) + " " + type_name(segment.type);
  }
  return text;
}

int key_length(const host::KeyDefinition& key) {
  int length = 0;
  for (int s = 0; s < key.segment_count; ++s) {
    length += key.segments[s].length;
  }
  return length;
}

void encode_record_key(const host::KeyDefinition& key,
                       std::span<const uint8_t> record, EncodedKey* out) {
  out->clear();
  for (int s = 0; s < key.segment_count; ++s) {
    const host::KeySegment& segment = key.segments[s];
    encode_segment(
        segment,
        [&](int i) -> uint8_t {
          // A record of 5 bytes with a segment at 4+2 gives its byte 4 and then a zero.
          const std::size_t at = std::size_t{segment.offset} + i;
          return at < record.size() ? record[at] : 0;
        },
        out);
  }
}

void encode_key_value(const host::KeyDefinition& key, const uint8_t* value,
                      EncodedKey* out) {
  out->clear();
  std::size_t at = 0;
  for (int s = 0; s < key.segment_count; ++s) {
    const host::KeySegment& segment = key.segments[s];
    encode_segment(
        segment, [&](int i) -> uint8_t { return value[at + i]; }, out);
    // Advances by the full length even when a text ended early at its NUL: after a text segment of
    // 10 bytes the next segment is read from byte 10.
    at += segment.length;
  }
}

}  // namespace quillmere::records
