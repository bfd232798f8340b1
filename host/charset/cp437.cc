// CP437 and UTF-8: see cp437.h.
#include "host/charset/cp437.h"

#include <array>
#include <cstddef>

namespace quillmere::charset {
namespace {

// What each CP437 byte shows. The control codes kept are themselves.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0007,  // 00
    0x0008, 0x0009, 0x000A, 0x2642, 0x000C, 0x000D, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x001B, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters terminals send for a CP437 letter that is not the one in the
// table above, but looks and reads the same.
struct LookAlike {
  char32_t character;
  unsigned char byte;
};
constexpr LookAlike kLookAlikes[] = {
    {U'\u03B2', 0xE1},  // Greek beta for sharp s
    {U'\u03BC', 0xE6},  // Greek mu for micro sign
    {U'\u2126', 0xEA},  // ohm sign for omega
    {U'\u2211', 0xE4},  // n-ary sum for sigma
    {U'\u220A', 0xEE},  // small element of for epsilon
};

// A letter and a combining mark that CP437 holds as one composed letter.
struct Composition {
  char base;
  char32_t mark;
  char32_t composed;
};
constexpr char32_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302,
                   kTilde = 0x303, kDiaeresis = 0x308, kRing = 0x30A,
                   kCedilla = 0x327;
constexpr Composition kCompositions[] = {
    {'a', kGrave, U'à'},      {'e', kGrave, U'è'},
    {'i', kGrave, U'ì'},      {'o', kGrave, U'ò'},
    {'u', kGrave, U'ù'},      {'a', kAcute, U'á'},
    {'e', kAcute, U'é'},      {'i', kAcute, U'í'},
    {'o', kAcute, U'ó'},      {'u', kAcute, U'ú'},
    {'E', kAcute, U'É'},      {'a', kCircumflex, U'â'},
    {'e', kCircumflex, U'ê'}, {'i', kCircumflex, U'î'},
    {'o', kCircumflex, U'ô'}, {'u', kCircumflex, U'û'},
    {'n', kTilde, U'ñ'},      {'N', kTilde, U'Ñ'},
    {'a', kDiaeresis, U'ä'},  {'e', kDiaeresis, U'ë'},
    {'i', kDiaeresis, U'ï'},  {'o', kDiaeresis, U'ö'},
    {'u', kDiaeresis, U'ü'},  {'y', kDiaeresis, U'ÿ'},
    {'A', kDiaeresis, U'Ä'},  {'O', kDiaeresis, U'Ö'},
    {'U', kDiaeresis, U'Ü'},  {'a', kRing, U'å'},
    {'A', kRing, U'Å'},       {'c', kCedilla, U'ç'},
    {'C', kCedilla, U'Ç'},
};

// The CP437 byte of each character of the upper half, looked up by a
// binary search over the characters sorted once.
struct Reverse {
  std::array<char32_t, 128> characters{};
  std::array<unsigned char, 128> bytes{};
};

Reverse make_reverse() {
  Reverse r;
  for (std::size_t i = 0; i < 128; ++i) {
    r.characters[i] = kCp437[128 + i];
    r.bytes[i] = static_cast<unsigned char>(128 + i);
  }
  // Insertion sort: 128 entries, once.
  for (std::size_t i = 1; i < 128; ++i) {
    for (std::size_t j = i; j > 0 && r.characters[j - 1] > r.characters[j];
         --j) {
      std::swap(r.characters[j - 1], r.characters[j]);
      std::swap(r.bytes[j - 1], r.bytes[j]);
    }
  }
  return r;
}

const Reverse& reverse() {
  static const Reverse table = make_reverse();
  return table;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) { return kCp437[byte]; }

char unicode_to_cp437(char32_t character) {
  if (character < 0x80) return static_cast<char>(character);
  const Reverse& r = reverse();
  std::size_t low = 0, high = r.characters.size();
  while (low < high) {
    std::size_t mid = (low + high) / 2;
    if (r.characters[mid] < character) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < r.characters.size() && r.characters[low] == character) {
    return static_cast<char>(r.bytes[low]);
  }
  for (const LookAlike& alike : kLookAlikes) {
    if (alike.character == character) return static_cast<char>(alike.byte);
  }
  return kUnknownCharacter;
}

bool is_combining_mark(char32_t character) {
  return character >= 0x300 && character <= 0x36F;
}

char compose_cp437(char base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return unicode_to_cp437(c.composed);
  }
  return 0;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Text is mostly ASCII: runs of it are copied whole.
void append_cp437_as_utf8(std::string_view cp437, std::string& out) {
  out.reserve(out.size() + cp437.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto byte = static_cast<unsigned char>(cp437[i]);
    if (kCp437[byte] == byte) continue;
    out.append(cp437.substr(run, i - run));
    append_utf8(kCp437[byte], out);
    run = i + 1;
  }
  out.append(cp437.substr(run));
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  append_cp437_as_utf8(cp437, out);
  return out;
}

char32_t Utf8Decoder::push(unsigned char byte) {
  if (needed_ == 0) return start(byte);
  if (byte < low_ || byte > high_) {
    // The byte that broke the sequence is read again on its own, so each
    // maximal part of a sequence is refused once (as Unicode recommends).
    needed_ = 0;
    replay_ = true;
    return kInvalid;
  }
  low_ = 0x80;
  high_ = 0xBF;
  value_ = (value_ << 6) | (byte & 0x3F);
  return --needed_ == 0 ? value_ : kMore;
}

char32_t Utf8Decoder::start(unsigned char byte) {
  low_ = 0x80;
  high_ = 0xBF;
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    value_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    value_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;   // overlong below U+0800
    if (byte == 0xED) high_ = 0x9F;  // surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    value_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;   // overlong below U+10000
    if (byte == 0xF4) high_ = 0x8F;  // past U+10FFFF
  } else {
    return kInvalid;  // a continuation byte, C0, C1 (overlong), F5 to FF
  }
  return kMore;
}

std::string utf8_to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    char32_t c = decoder.push(static_cast<unsigned char>(utf8[i]));
    if (c == Utf8Decoder::kMore) continue;
    if (c == Utf8Decoder::kInvalid) {
      out.push_back(kUnknownCharacter);
      if (decoder.take_replay()) --i;
      continue;
    }
    if (is_combining_mark(c)) {
      char composed = out.empty() ? 0 : compose_cp437(out.back(), c);
      if (composed != 0) {
        out.back() = composed;
      } else {
        out.push_back(kUnknownCharacter);
      }
      continue;
    }
    out.push_back(unicode_to_cp437(c));
  }
  if (decoder.pending()) out.push_back(kUnknownCharacter);
  return out;
}

}  // namespace quillmere::charset
