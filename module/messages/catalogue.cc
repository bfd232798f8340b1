// The module's message and option index: which numbers of QUIMET.MCV it
// uses and what each message is formatted with. A message's argument list
// here must match every call that prints it; the host checks the file's
// texts against this list at start-up, so a text can never read an argument
// that the module does not pass.
#include "module/messages/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace quimet {
namespace {

using host::ArgKind;
using host::MessageSignature;
using host::OptionDeclaration;
using host::OptionKind;

constexpr ArgKind kText = ArgKind::kText;
constexpr ArgKind kNumber = ArgKind::kNumber;

constexpr MessageSignature with_args(uint16_t number,
                                     std::initializer_list<ArgKind> kinds) {
  MessageSignature signature{};
  signature.number = number;
  signature.arg_count = static_cast<uint8_t>(kinds.size());
  int i = 0;
  for (ArgKind kind : kinds) signature.args[i++] = kind;
  return signature;
}

constexpr MessageSignature plain(uint16_t number) {
  return with_args(number, {});
}

// One text argument. What it holds depends on the message: the version text
// (14, 17), the menu title (the menus and their short prompts), the reason
// text (the help texts of the menus), a user id, a topic, an addressee or a
// message number already turned into decimal text.
constexpr MessageSignature one_text(uint16_t number) {
  return with_args(number, {kText});
}

// One integer: the longest text a prompt accepts (40, 85, 92, 93) or the
// command character of an unknown command (132, 133), printed with %c.
constexpr MessageSignature one_number(uint16_t number) {
  return with_args(number, {kNumber});
}

// Message 101 lists the thirteen setting keywords, keyword 1 first.
constexpr MessageSignature keyword_list(uint16_t number) {
  MessageSignature signature{};
  signature.number = number;
  signature.arg_count = 13;
  for (int i = 0; i < 13; ++i) signature.args[i] = kText;
  return signature;
}

// clang-format off
constexpr std::array kMessages = {
    plain(0),          // prompt of sub-state 0, after a refused entry
    plain(5),          // entry refused: the user lacks the entry key
    plain(7),          // quickscan refused: the user lacks its key
    plain(13),         // logon notice: new messages
    one_text(14),      // full main menu, privileged (version text)
    one_text(15),      // main menu prompt, privileged (title)
    one_text(16),      // main menu help (reason text)
    one_text(17),      // full main menu (version text)
    one_text(18),      // main menu prompt (title)
    plain(19),         // leaving the module
    plain(20),         // may not enter that sub-board
    plain(21),         // no sub-board exists
    plain(22),         // which sub-board
    one_text(23),      // full sub-board menu, privileged (title)
    one_text(24),      // sub-board prompt, privileged (title)
    one_text(25),      // sub-board help (reason text)
    one_text(26),      // full sub-board menu (title)
    one_text(27),      // sub-board prompt (title)
    one_text(28),      // Director options help (reason text)
    one_text(29),      // full Director options menu (title)
    one_text(30),      // Director options prompt (title)
    plain(31),         // whose access to set
    one_text(32),      // that user has no record yet (user id)
    with_args(33, {kText, kText, kText}),  // grant prompt: id, access, id
    plain(34),         // grant value not 0..3
    with_args(35, {kText, kText}),  // grant made: id, access name
    one_text(36),      // read options help (reason text)
    one_text(37),      // full read options menu (title)
    one_text(38),      // read options prompt (title)
    plain(39),         // search text help
    one_number(40),    // search text prompt (longest text, 40)
    plain(41),         // search field help
    plain(42),         // search field prompt
    plain(43),         // search field not 1..4
    plain(44),         // search starts or goes on
    plain(45),         // no further match
    plain(46),         // read forward from which number
    plain(47),         // read backward from which number
    plain(48),         // nothing from the number asked for
    plain(49),         // the reading ran out
    plain(50),         // nothing new
    plain(51),         // quickscan sweep over
    plain(52),         // nothing in the other direction
    one_text(53),      // reading help: quickscan, may change (reason text)
    one_text(54),      // full reading menu: quickscan, may change (title)
    one_text(55),      // reading prompt: quickscan, may change (title)
    one_text(56),      // reading help: quickscan (reason text)
    one_text(57),      // full reading menu: quickscan (title)
    one_text(58),      // reading prompt: quickscan (title)
    one_text(59),      // reading help: may change (reason text)
    one_text(60),      // full reading menu: may change (title)
    one_text(61),      // reading prompt: may change (title)
    one_text(62),      // reading help: search, may change (reason text)
    one_text(63),      // full reading menu: search, may change (title)
    one_text(64),      // reading prompt: search, may change (title)
    one_text(65),      // reading help: search (reason text)
    one_text(66),      // full reading menu: search (title)
    one_text(67),      // reading prompt: search (title)
    one_text(68),      // reading help (reason text)
    one_text(69),      // full reading menu (title)
    one_text(70),      // reading prompt (title)
    one_text(71),      // quickscan help (reason text)
    one_text(72),      // full quickscan menu (title)
    one_text(73),      // quickscan prompt (title)
    plain(74),         // a new quickscan list begins
    one_text(75),      // add this sub-board to the list (topic)
    plain(76),         // answer Y or N
    plain(77),         // the new list is empty
    plain(78),         // no list to show or scan
    plain(79),         // save the list
    plain(80),         // list saved
    plain(81),         // heading of the list
    one_text(82),      // sysop options help (reason text)
    one_text(83),      // full sysop options menu (title)
    one_text(84),      // sysop options prompt (title)
    one_number(85),    // number of the new sub-board (highest number, 20)
    plain(86),         // number of the sub-board to retire
    with_args(87, {kNumber, kText}),  // retire confirmation: number, topic
    plain(88),         // sub-board retired
    plain(89),         // sub-board number not 1..20
    plain(90),         // sub-board exists
    plain(91),         // sub-board retired, not yet purged
    one_number(92),    // topic of the new sub-board (longest topic, 20)
    one_number(93),    // new topic (longest topic, 20)
    plain(94),         // first message number
    plain(95),         // first message number below 1
    plain(96),         // copy from which sub-board
    plain(97),         // copy which message
    plain(98),         // move which message
    plain(99),         // move to which sub-board
    plain(100),        // a new sub-board's description comes next
    keyword_list(101), // the setting keywords, before a description
    plain(102),        // which sub-board gets a new Director
    plain(103),        // the new Director
    plain(104),        // no such sub-board
    plain(105),        // abandon the changes?
    plain(106),        // abandon the new message?
    plain(107),        // the text is blank
    one_text(108),     // new message stored (number)
    one_text(109),     // edit stored (number)
    one_text(110),     // copy stored (number)
    one_text(111),     // move stored (number)
    plain(112),        // sub-board closed to writing
    plain(113),        // user may only read here
    plain(114),        // new message or reply
    plain(115),        // answer N or R
    one_text(116),     // addressee prompt (the current addressee)
    plain(117),        // post anonymously?
    plain(118),        // which message to modify
    plain(119),        // the description cannot be deleted
    plain(120),        // the description cannot be moved
    one_text(121),     // not yours to change (number)
    plain(122),        // editing begins
    plain(123),        // which message to delete
    plain(124),        // in use: cannot delete
    plain(125),        // in use: cannot move
    one_text(127),     // message deleted (number)
    plain(128),        // not a message number
    one_text(129),     // no such message (number)
    plain(130),        // addressee refused: not possible now
    plain(131),        // addressee refused: not for this account
    one_number(132),   // unknown command (the character)
    one_number(133),   // unknown command, rest of line dropped (character)
    plain(151),        // placeholder description text
    plain(152),        // a posting could not be stored
    plain(153),        // a move could not be made; the message stays
    plain(154),        // a delete could not be made
    one_text(155),     // a new Director names no account (the id)
    plain(156),        // the sub-board was retired: the text is not stored
};

constexpr std::array kOptions = {
    OptionDeclaration{kEntryKeyOption, OptionKind::kKey},
    OptionDeclaration{kQuickscanKeyOption, OptionKind::kKey},
    OptionDeclaration{kMaxTotalMessagesOption, OptionKind::kNumber},
    OptionDeclaration{kHeaderColourOption, OptionKind::kNumber},
    OptionDeclaration{kTextColourOption, OptionKind::kNumber},
    OptionDeclaration{134, OptionKind::kText},   // keyword entry 0, unused
    OptionDeclaration{135, OptionKind::kText},   // keyword 1: open
    OptionDeclaration{136, OptionKind::kText},   // keyword 2: read-only
    OptionDeclaration{137, OptionKind::kText},   // keyword 3: private
    OptionDeclaration{138, OptionKind::kText},   // keyword 4: posting closed
    OptionDeclaration{139, OptionKind::kText},   // keyword 5: locked
    OptionDeclaration{140, OptionKind::kText},   // keyword 6: anonymous
    OptionDeclaration{141, OptionKind::kText},   // keyword 7: colour codes
    OptionDeclaration{142, OptionKind::kText},   // keyword 8: screen codes
    OptionDeclaration{143, OptionKind::kText},   // keyword 9: unchecked
    OptionDeclaration{144, OptionKind::kText},   // keyword 10: setting 0
    OptionDeclaration{145, OptionKind::kText},   // keyword 11: setting 1
    OptionDeclaration{146, OptionKind::kText},   // keyword 12: setting 2
    OptionDeclaration{147, OptionKind::kText},   // keyword 13: setting 3
};
// clang-format on

template <typename Entry, std::size_t N>
constexpr bool strictly_ascending(const std::array<Entry, N>& entries) {
  for (std::size_t i = 1; i < N; ++i) {
    if (entries[i - 1].number >= entries[i].number) return false;
  }
  return true;
}

// Lookups rely on the order; the host relies on each number appearing once.
static_assert(strictly_ascending(kMessages));
static_assert(strictly_ascending(kOptions));

// Messages and options share one numbering in the file.
constexpr bool numbers_disjoint() {
  for (const auto& option : kOptions) {
    for (const auto& message : kMessages) {
      if (option.number == message.number) return false;
    }
  }
  return true;
}
static_assert(numbers_disjoint());

static_assert(kOptions[5].number == kFirstKeywordOption &&
              kOptions.size() - 5 == kKeywordTextCount);

const host::MessageCatalogue kCatalogue{kMessages, kOptions};

}  // namespace

const host::MessageCatalogue& message_catalogue() { return kCatalogue; }

const host::MessageSignature* find_message_signature(int n) {
  const auto* found =
      std::lower_bound(kMessages.begin(), kMessages.end(), n,
                       [](const MessageSignature& entry, int number) {
                         return entry.number < number;
                       });
  if (found == kMessages.end() || found->number != n) return nullptr;
  return found;
}

}  // namespace quimet
