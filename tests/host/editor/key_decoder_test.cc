// The keys the full-screen editor reads from a terminal's bytes: the
// arrows and edit keys of the usual encodings, control keys, Esc as a key
// of its own, and what must never arrive as letters.
#include "host/editor/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::editor {
namespace {

// Each call starts a fresh decoder, so a case cannot inherit a half-read sequence from the one
// before.
std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const char byte : bytes) {
    // One byte can settle several keys: push hands out the first and pending the rest, until it
    // returns none. After ESC and then 'A', the 'A' byte yields Escape from push and the letter
    // from pending.
    for (auto key = decoder.push(static_cast<unsigned char>(byte)); key;
         key = decoder.pending()) {
      keys.push_back(*key);
    }
  }
  return keys;
}

Key character(char c) { return Key{Key::kCharacter, c}; }
// Keys that carry no character are expected with a zero second member.
Key of(Key::Kind kind) { return Key{kind, 0}; }

TEST(KeyDecoder, BytesBecomeKeys) {
  const struct {
    const char* name;
    // A std::string so that a case can hold a NUL, given an explicit length as in the CR NUL row.
    // Rows put "\x1b" and a following hex digit in separate literals, since a hex escape would
    // otherwise take the 'A' in as one more digit.
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"letters",
       "aZ ~",
       {character('a'), character('Z'), character(' '), character('~')}},
      {"CR LF, CR NUL and a lone LF are one Enter each",
       std::string("\r\n\r\0\n", 5),
       {of(Key::kEnter), of(Key::kEnter), of(Key::kEnter)}},
      {"BS and DEL erase",
       "\b\x7f",
       {of(Key::kBackspace), of(Key::kBackspace)}},
      {"CSI arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {of(Key::kUp), of(Key::kDown), of(Key::kRight), of(Key::kLeft)}},
      {"SS3 arrows", "\x1bOA\x1bOD", {of(Key::kUp), of(Key::kLeft)}},
      {"Home and End, every encoding",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF",
       {of(Key::kHome), of(Key::kEnd), of(Key::kHome), of(Key::kEnd),
        of(Key::kHome), of(Key::kEnd), of(Key::kHome), of(Key::kEnd)}},
      {"Delete", "\x1b[3~", {of(Key::kDelete)}},
      {"control keys by letter",
       "\x03\x19\x1a",
       {Key{Key::kControl, 'C'}, Key{Key::kControl, 'Y'},
        Key{Key::kControl, 'Z'}}},
      {"Esc then a letter is two keys",
       "\x1b"
       "A",
       {of(Key::kEscape), character('A')}},
      {"Esc Esc", "\x1b\x1b[A", {of(Key::kEscape), of(Key::kUp)}},
      {"function keys and modified arrows give nothing",
       "\x1b[15~\x1b[1;5A\x1bOP",
       {}},
      {"CP437 letters are characters",
       "\x82\x8bx",
       {character('\x82'), character('\x8b'), character('x')}},
      {"a control byte ends a sequence and counts",
       "\x1b[1\r",
       {of(Key::kEnter)}},
      {"a flood of parameters stays one sequence",
       "\x1b[" + std::string(1000, '1') + "~x",
       {character('x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, ASequenceSplitBetweenPushesIsFollowed) {
  KeyDecoder decoder;
  // The lone ESC yields nothing yet, because the next byte decides whether it was the Esc key or
  // the start of a sequence.
  EXPECT_FALSE(decoder.push(0x1b));
  EXPECT_FALSE(decoder.push('['));
  EXPECT_EQ(decoder.push('A'), of(Key::kUp));
  EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace quillmere::editor
