// Key encodings sort with memcmp in each segment type's order; layouts are
// checked and described canonically.
#include "host/records/record_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

using host::KeyDefinition;
using host::SegmentType;
using testing::Bytes;

// Builds a unique key of one segment at offset 0, so a bare value can stand as the whole key value
// in the comparisons below.
KeyDefinition one_segment(SegmentType type, uint16_t length) {
  return KeyDefinition{1, false, {{0, length, type}}};
}

// Copies the value's own memory, so the byte order is the machine's: on a little-endian one, int16
// 256 becomes 00 01.
template <typename T>
Bytes little_endian(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Builds a fixed-size text field: shorter text is filled up with zeros and longer text is cut.
// "Sysop" in 6 bytes ends in one NUL, while "abcdef" fills all 6 and has none.
Bytes text(std::string_view chars, std::size_t size) {
  Bytes bytes(size, 0);
  std::memcpy(bytes.data(), chars.data(), std::min(chars.size(), size));
  return bytes;
}

// Encodes both values under the same key and reduces the memcmp result to -1, 0 or 1, because
// memcmp promises only the sign and the cases compare exact numbers.
int compare(const KeyDefinition& key, const Bytes& a, const Bytes& b) {
  EncodedKey ea, eb;
  encode_key_value(key, a.data(), &ea);
  encode_key_value(key, b.data(), &eb);
  // The memcmp below uses the length of the first encoding for both, so equal lengths are a
  // precondition for a meaningful answer.
  EXPECT_EQ(ea.size(), eb.size());
  const int c = std::memcmp(ea.data(), eb.data(), ea.size());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One pair of raw key values under one key; both must be at least as long as the key's segment,
// since the encoder gets only a pointer.
struct OrderCase {
  const char* name;
  KeyDefinition key;
  Bytes a;
  Bytes b;
  int expected;  // sign of a compared with b
};

TEST(RecordKeyTest, EncodingsSortInEachTypesOrder) {
  const auto s1 = one_segment(SegmentType::kSignedInt, 1);
  const auto s2 = one_segment(SegmentType::kSignedInt, 2);
  const auto s4 = one_segment(SegmentType::kSignedInt, 4);
  const auto s8 = one_segment(SegmentType::kSignedInt, 8);
  const auto u2 = one_segment(SegmentType::kUnsignedInt, 2);
  const auto u8 = one_segment(SegmentType::kUnsignedInt, 8);
  const auto t6 = one_segment(SegmentType::kTextNoCase, 6);
  // The pairs are chosen where comparing the stored bytes would go wrong. On a little-endian
  // machine int16 255 is FF 00 and 256 is 00 01, so plain memcmp would put 255 last; int8 -1 is FF
  // and would land after 0. The encoding has to correct both the byte order and the sign.
  const std::vector<OrderCase> cases = {
      {"int8 -1 < 0", s1, little_endian<int8_t>(-1), little_endian<int8_t>(0),
       -1},
      {"int8 -128 < 127", s1, little_endian<int8_t>(-128),
       little_endian<int8_t>(127), -1},
      {"int16 -2 < -1", s2, little_endian<int16_t>(-2),
       little_endian<int16_t>(-1), -1},
      {"int16 255 < 256", s2, little_endian<int16_t>(255),
       little_endian<int16_t>(256), -1},
      {"int32 min < max", s4, little_endian<int32_t>(INT32_MIN),
       little_endian<int32_t>(INT32_MAX), -1},
      {"int32 -1 < 1", s4, little_endian<int32_t>(-1),
       little_endian<int32_t>(1), -1},
      {"int64 -1 < 0", s8, little_endian<int64_t>(-1),
       little_endian<int64_t>(0), -1},
      {"int64 equal", s8, little_endian<int64_t>(77),
       little_endian<int64_t>(77), 0},
      {"uint16 255 < 256", u2, little_endian<uint16_t>(255),
       little_endian<uint16_t>(256), -1},
      {"uint16 32767 < 65535", u2, little_endian<uint16_t>(32767),
       little_endian<uint16_t>(65535), -1},
      {"uint64 high bit is large", u8, little_endian<uint64_t>(1),
       little_endian<uint64_t>(1ULL << 63), -1},
      {"text ignores case", t6, text("Sysop", 6), text("SYSOP", 6), 0},
      {"text prefix first", t6, text("ab", 6), text("abc", 6), -1},
      {"text letters ignore case in order", t6, text("abc", 6), text("ABD", 6),
       -1},
      {"text bytes after NUL ignored", t6, text("ab\0xy", 6), text("ab", 6), 0},
      {"text empty first", t6, text("", 6), text("\x01", 6), -1},
      {"text high bytes after ASCII", t6, text("z", 6), text("\xe9", 6), -1},
      {"text full segment without NUL", t6, text("abcdef", 6),
       text("abcdeg", 6), -1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare(c.key, c.a, c.b), c.expected);
    // The swapped pair must give the opposite sign, which catches an encoding that answers "less"
    // whichever way round it is asked. For equal pairs the negated 0 is still 0.
    EXPECT_EQ(compare(c.key, c.b, c.a), -c.expected);
  }
}

TEST(RecordKeyTest, SegmentsSortByFirstThenSecond) {
  const KeyDefinition key{
      2,
      false,
      {{0, 2, SegmentType::kSignedInt}, {2, 4, SegmentType::kSignedInt}}};
  // Joins the two numbers without padding into 6 bytes, matching the segments at 0+2 and 2+4.
  auto value = [](int16_t board, int32_t number) {
    Bytes bytes = little_endian(board);
    Bytes tail = little_endian(number);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  // The first segment decides alone: 1 sorts before 2 although 1000 is greater than -5. Only the
  // tie on 2 in the next check lets the second segment decide.
  EXPECT_EQ(compare(key, value(1, 1000), value(2, -5)), -1);
  EXPECT_EQ(compare(key, value(2, -5), value(2, 0)), -1);
  // A negative first segment must not spill into the second: -1 stays below 0 even though 9 is
  // above 0.
  EXPECT_EQ(compare(key, value(-1, 9), value(0, 0)), -1);
}

TEST(RecordKeyTest, RecordKeyReadsZerosPastTheStoredBytes) {
  // The segment covers record bytes 4 to 7, while the record below has only bytes 0 to 5.
  const KeyDefinition key{1, false, {{4, 4, SegmentType::kUnsignedInt}}};
  const Bytes record = {9, 9, 9, 9, 0x01, 0x02};  // key bytes 6 and 7 missing
  EncodedKey encoded;
  encode_record_key(key, record, &encoded);
  // The stored bytes 01 02 are completed to 01 02 00 00, the little-endian number 0x0201, and the
  // encoding holds it with the highest byte first.
  EXPECT_EQ(encoded, (EncodedKey{0, 0, 0x02, 0x01}));
}

TEST(RecordKeyTest, TextValueIsNotReadPastItsNul) {
  // A short NUL-terminated text passed as the value of a 30-byte segment:
  // under AddressSanitizer any read past the 6 bytes would be reported.
  const KeyDefinition key = one_segment(SegmentType::kTextNoCase, 30);
  // A heap buffer of exactly 6 bytes puts its end where AddressSanitizer can notice a read beyond
  // it; a string literal or a larger array could hide one.
  const std::vector<uint8_t> shorter = {'S', 'y', 's', 'o', 'p', 0};
  EncodedKey encoded;
  encode_key_value(key, shorter.data(), &encoded);
  // The encoding keeps the full segment width: upper-cased letters first, then zeros up to 30
  // bytes, so short and long texts stay comparable by memcmp.
  EncodedKey expected(30, 0);
  std::memcpy(expected.data(), "SYSOP", 5);
  EXPECT_EQ(encoded, expected);
}

// A layout with the record length it is checked against; the same layout can be sound at one
// length and faulty at another.
struct LayoutCase {
  const char* name;
  host::RecordLayout layout;
  int record_length;
  const char* fault;  // a part of the expected message; "" = sound
};

TEST(RecordKeyTest, LayoutFaultsAreFound) {
  using testing::test_layout;
  // Applies the change to a fresh copy of the test layout, so each case has just the one fault it
  // names and cases cannot affect each other.
  auto with = [](auto change) {
    host::RecordLayout layout = test_layout();
    change(layout);
    return layout;
  };
  // The boundary case is the layout checked against 30 bytes: key 3 has a segment of 8 bytes at
  // offset 23, which ends at 31, one byte too far. The messages count keys from 0.
  const std::vector<LayoutCase> cases = {
      {"the test layout", test_layout(), 40, ""},
      {"no keys", with([](auto& l) { l.key_count = 0; }), 40, "1 to 4 keys"},
      {"five keys", with([](auto& l) { l.key_count = 5; }), 40, "1 to 4 keys"},
      {"no segments", with([](auto& l) { l.keys[2].segment_count = 0; }), 40,
       "key 2 must have 1 to 4 segments"},
      {"three-byte integer",
       with([](auto& l) { l.keys[0].segments[1].length = 3; }), 40,
       "key 0 has an integer segment of 3 bytes"},
      {"zero length", with([](auto& l) { l.keys[2].segments[0].length = 0; }),
       40, "key 2 has a segment of length 0"},
      {"past the record", test_layout(), 30,
       "key 3 has a segment at 23+8 past the record length 30"},
      {"unknown type", with([](auto& l) {
         l.keys[1].segments[0].type = static_cast<SegmentType>(9);
       }),
       40, "key 1 has a segment of unknown type"},
      {"no record length", test_layout(), 0, "record length"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = layout_fault(c.layout, c.record_length);
    // The sound case needs its own branch: searching for an empty text succeeds in every string,
    // so the find below would accept any fault message.
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

TEST(RecordKeyTest, DescriptionIgnoresUnusedSegments) {
  KeyDefinition key{1, true, {{6, 2, SegmentType::kUnsignedInt}}};
  EXPECT_EQ(describe_key(key), "duplicates: 6+2 unsigned");
  // Filling a slot beyond segment_count must leave the description as it was, since descriptions
  // serve to compare definitions.
  key.segments[1] = {99, 8, SegmentType::kSignedInt};  // unused slot
  EXPECT_EQ(describe_key(key), "duplicates: 6+2 unsigned");
  // Raising the count to 2 brings the same slot into the text, which shows that the count, and not
  // the slot's content, decides what is described.
  key.segment_count = 2;
  key.duplicates = false;
  EXPECT_EQ(describe_key(key), "unique: 6+2 unsigned, 99+8 signed");
  EXPECT_EQ(describe_key(one_segment(SegmentType::kTextNoCase, 30)),
            "unique: 0+30 text");
}

}  // namespace
}  // namespace quillmere::records
