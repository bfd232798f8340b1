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

constexpr MessageSignature with_args(Message number,
                                     std::initializer_list<ArgKind> kinds) {
  MessageSignature signature{};
  signature.number = static_cast<uint16_t>(number);
  signature.arg_count = static_cast<uint8_t>(kinds.size());
  int i = 0;
  for (ArgKind kind : kinds) signature.args[i++] = kind;
  return signature;
}

constexpr MessageSignature plain(Message number) {
  return with_args(number, {});
}

// One text argument. What it holds depends on the message: the version text
// (14, 17), the menu title (the menus and their short prompts), the reason
// text (the help texts of the menus), a user id, a topic, an addressee or a
// message number already turned into decimal text.
constexpr MessageSignature one_text(Message number) {
  return with_args(number, {kText});
}

// One integer: the longest text a prompt accepts (40, 85, 92, 93) or the
// command character of an unknown command (132, 133), printed with %c.
constexpr MessageSignature one_number(Message number) {
  return with_args(number, {kNumber});
}

// Message 101 lists the thirteen setting keywords, keyword 1 first.
constexpr MessageSignature keyword_list(Message number) {
  MessageSignature signature{};
  signature.number = static_cast<uint16_t>(number);
  signature.arg_count = 13;
  for (int i = 0; i < 13; ++i) signature.args[i] = kText;
  return signature;
}

constexpr std::array kMessages = {
    plain(kEntryPrompt),
    plain(kNoEntryKey),
    plain(kNoQuickscanKey),
    plain(kNewMessagesNotice),
    one_text(kMainMenuSysop),        // version text
    one_text(kMainMenuPromptSysop),  // title
    one_text(kMainMenuHelp),         // reason text
    one_text(kMainMenu),             // version text
    one_text(kMainMenuPrompt),       // title
    plain(kLeavingModule),
    plain(kMayNotEnterBoard),
    plain(kNoBoardExists),
    plain(kWhichBoardPrompt),
    one_text(kBoardMenuSysop),         // title
    one_text(kBoardMenuPromptSysop),   // title
    one_text(kBoardMenuHelp),          // reason text
    one_text(kBoardMenu),              // title
    one_text(kBoardMenuPrompt),        // title
    one_text(kDirectorOptionsHelp),    // reason text
    one_text(kDirectorOptionsMenu),    // title
    one_text(kDirectorOptionsPrompt),  // title
    plain(kGrantUserPrompt),
    one_text(kUserHasNoRecord),                           // user id
    with_args(kGrantValuePrompt, {kText, kText, kText}),  // id, access, id
    plain(kGrantValueInvalid),
    with_args(kGrantMade, {kText, kText}),  // id, access name
    one_text(kReadOptionsHelp),             // reason text
    one_text(kReadOptionsMenu),             // title
    one_text(kReadOptionsPrompt),           // title
    plain(kSearchTextHelp),
    one_number(kSearchTextPrompt),  // longest text, 40
    plain(kSearchFieldHelp),
    plain(kSearchFieldPrompt),
    plain(kSearchFieldInvalid),
    plain(kSearchGoesOn),
    plain(kNoFurtherMatch),
    plain(kForwardFromPrompt),
    plain(kReverseFromPrompt),
    plain(kNothingFromNumber),
    plain(kReadingRanOut),
    plain(kNothingNew),
    plain(kQuickscanOver),
    plain(kNothingBehind),
    one_text(kReadingHelpQuickscanChange),    // reason text
    one_text(kReadingMenuQuickscanChange),    // title
    one_text(kReadingPromptQuickscanChange),  // title
    one_text(kReadingHelpQuickscan),          // reason text
    one_text(kReadingMenuQuickscan),          // title
    one_text(kReadingPromptQuickscan),        // title
    one_text(kReadingHelpChange),             // reason text
    one_text(kReadingMenuChange),             // title
    one_text(kReadingPromptChange),           // title
    one_text(kReadingHelpSearchChange),       // reason text
    one_text(kReadingMenuSearchChange),       // title
    one_text(kReadingPromptSearchChange),     // title
    one_text(kReadingHelpSearch),             // reason text
    one_text(kReadingMenuSearch),             // title
    one_text(kReadingPromptSearch),           // title
    one_text(kReadingHelp),                   // reason text
    one_text(kReadingMenu),                   // title
    one_text(kReadingPrompt),                 // title
    one_text(kQuickscanHelp),                 // reason text
    one_text(kQuickscanMenu),                 // title
    one_text(kQuickscanPrompt),               // title
    plain(kNewListBegins),
    one_text(kAddToListPrompt),  // topic
    plain(kAnswerYesOrNo),
    plain(kNewListEmpty),
    plain(kNoList),
    plain(kSaveListPrompt),
    plain(kListSaved),
    plain(kListHeading),
    one_text(kSysopOptionsHelp),        // reason text
    one_text(kSysopOptionsMenu),        // title
    one_text(kSysopOptionsPrompt),      // title
    one_number(kNewBoardNumberPrompt),  // highest number, 20
    plain(kRetireBoardNumberPrompt),
    with_args(kConfirmRetirementPrompt, {kNumber, kText}),  // number, topic
    plain(kBoardRetired),
    plain(kBoardNumberInvalid),
    plain(kBoardExistsAlready),
    plain(kBoardNotYetPurged),
    one_number(kTopicPrompt),     // longest topic, 20
    one_number(kNewTopicPrompt),  // longest topic, 20
    plain(kFirstNumberPrompt),
    plain(kFirstNumberTooLow),
    plain(kCopyFromBoardPrompt),
    plain(kCopyWhichPrompt),
    plain(kMoveWhichPrompt),
    plain(kMoveToBoardPrompt),
    plain(kDescriptionComesNext),
    // the setting keywords, before a description
    keyword_list(kSettingKeywords),
    plain(kNewDirectorBoardPrompt),
    plain(kNewDirectorPrompt),
    plain(kNoSuchBoard),
    plain(kAbandonChangesPrompt),
    plain(kAbandonMessagePrompt),
    plain(kTextBlank),
    one_text(kMessageStored),  // number
    one_text(kEditStored),     // number
    one_text(kCopyStored),     // number
    one_text(kMoveStored),     // number
    plain(kBoardClosedToWriting),
    plain(kReadOnlyForUser),
    plain(kNewOrReplyPrompt),
    plain(kAnswerNewOrReply),
    one_text(kAddresseePrompt),  // the current addressee
    plain(kAnonymousPrompt),
    plain(kModifyWhichPrompt),
    plain(kDescriptionNotDeletable),
    plain(kDescriptionNotMovable),
    one_text(kNotYours),  // number
    plain(kEditingBegins),
    plain(kDeleteWhichPrompt),
    plain(kInUseNoDelete),
    plain(kInUseNoMove),
    one_text(kMessageDeleted),  // number
    plain(kNotAMessageNumber),
    one_text(kNoSuchMessage),  // number
    plain(kAddresseeNotNow),
    plain(kAddresseeNotForAccount),
    one_number(kUnknownCommand),             // the character
    one_number(kUnknownCommandRestDropped),  // character
    plain(kPlaceholderDescription),
    plain(kPostingNotStored),
    plain(kMoveNotMade),
    plain(kDeleteNotMade),
    one_text(kNoSuchDirector),  // the id
    plain(kBoardRetiredMeanwhile),
};

constexpr std::array kOptions = {
    OptionDeclaration{kEntryKeyOption, OptionKind::kKey},
    OptionDeclaration{kQuickscanKeyOption, OptionKind::kKey},
    OptionDeclaration{kMaxTotalMessagesOption, OptionKind::kNumber},
    OptionDeclaration{kHeaderColourOption, OptionKind::kNumber},
    OptionDeclaration{kTextColourOption, OptionKind::kNumber},
    OptionDeclaration{134, OptionKind::kText},  // keyword entry 0, unused
    OptionDeclaration{135, OptionKind::kText},  // keyword 1: open
    OptionDeclaration{136, OptionKind::kText},  // keyword 2: read-only
    OptionDeclaration{137, OptionKind::kText},  // keyword 3: private
    OptionDeclaration{138, OptionKind::kText},  // keyword 4: posting closed
    OptionDeclaration{139, OptionKind::kText},  // keyword 5: locked
    OptionDeclaration{140, OptionKind::kText},  // keyword 6: anonymous
    OptionDeclaration{141, OptionKind::kText},  // keyword 7: colour codes
    OptionDeclaration{142, OptionKind::kText},  // keyword 8: screen codes
    OptionDeclaration{143, OptionKind::kText},  // keyword 9: unchecked
    OptionDeclaration{144, OptionKind::kText},  // keyword 10: setting 0
    OptionDeclaration{145, OptionKind::kText},  // keyword 11: setting 1
    OptionDeclaration{146, OptionKind::kText},  // keyword 12: setting 2
    OptionDeclaration{147, OptionKind::kText},  // keyword 13: setting 3
};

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
