// One name for every numbered message of QUIMET.MCV the module shows, and
// for every sub-state a user can be in. A prompt's number is also the
// sub-state in which its answer is routed, so a prompt's name serves as
// both; kInEditor and kSearchStepping are the two sub-states that are no
// prompt. The module's output calls take a Message, never a bare number,
// and the catalogue (catalogue.h) declares exactly these messages.
//
// Menus come in a full form and a short prompt one number above it; the
// reading menu in six variants (help text, full menu, prompt each).
#ifndef QUILLMERE_MODULE_MESSAGES_MESSAGE_NAMES_H_
#define QUILLMERE_MODULE_MESSAGES_MESSAGE_NAMES_H_

#include <cstdint>

namespace quimet {

enum Message : int16_t {
  kEntryPrompt = 0,  // prompt of sub-state 0, after a refused entry
  kNoEntryKey = 5,
  kNoQuickscanKey = 7,
  kNewMessagesNotice = 13,  // at logon
  kMainMenuSysop = 14,
  kMainMenuPromptSysop = 15,
  kMainMenuHelp = 16,
  kMainMenu = 17,
  kMainMenuPrompt = 18,
  kLeavingModule = 19,
  kMayNotEnterBoard = 20,
  kNoBoardExists = 21,
  kWhichBoardPrompt = 22,
  kBoardMenuSysop = 23,
  kBoardMenuPromptSysop = 24,
  kBoardMenuHelp = 25,
  kBoardMenu = 26,
  kBoardMenuPrompt = 27,
  kDirectorOptionsHelp = 28,
  kDirectorOptionsMenu = 29,
  kDirectorOptionsPrompt = 30,
  kGrantUserPrompt = 31,
  kUserHasNoRecord = 32,
  kGrantValuePrompt = 33,
  kGrantValueInvalid = 34,
  kGrantMade = 35,
  kReadOptionsHelp = 36,
  kReadOptionsMenu = 37,
  kReadOptionsPrompt = 38,
  kSearchTextHelp = 39,
  kSearchTextPrompt = 40,
  kSearchFieldHelp = 41,
  kSearchFieldPrompt = 42,
  kSearchFieldInvalid = 43,
  kSearchGoesOn = 44,
  kNoFurtherMatch = 45,
  kForwardFromPrompt = 46,
  kReverseFromPrompt = 47,
  kNothingFromNumber = 48,
  kReadingRanOut = 49,
  kNothingNew = 50,
  kQuickscanOver = 51,
  kNothingBehind = 52,  // nothing in the other direction
  // The reading menu: from the quickscan, by a user who may change the
  // message; from the quickscan; may change; searching and may change;
  // searching; plain.
  kReadingHelpQuickscanChange = 53,
  kReadingMenuQuickscanChange = 54,
  kReadingPromptQuickscanChange = 55,
  kReadingHelpQuickscan = 56,
  kReadingMenuQuickscan = 57,
  kReadingPromptQuickscan = 58,
  kReadingHelpChange = 59,
  kReadingMenuChange = 60,
  kReadingPromptChange = 61,
  kReadingHelpSearchChange = 62,
  kReadingMenuSearchChange = 63,
  kReadingPromptSearchChange = 64,
  kReadingHelpSearch = 65,
  kReadingMenuSearch = 66,
  kReadingPromptSearch = 67,
  kReadingHelp = 68,
  kReadingMenu = 69,
  kReadingPrompt = 70,
  kQuickscanHelp = 71,
  kQuickscanMenu = 72,
  kQuickscanPrompt = 73,
  kNewListBegins = 74,
  kAddToListPrompt = 75,
  kAnswerYesOrNo = 76,
  kNewListEmpty = 77,
  kNoList = 78,
  kSaveListPrompt = 79,
  kListSaved = 80,
  kListHeading = 81,
  kSysopOptionsHelp = 82,
  kSysopOptionsMenu = 83,
  kSysopOptionsPrompt = 84,
  kNewBoardNumberPrompt = 85,
  kRetireBoardNumberPrompt = 86,
  kConfirmRetirementPrompt = 87,
  kBoardRetired = 88,
  kBoardNumberInvalid = 89,
  kBoardExistsAlready = 90,
  kBoardNotYetPurged = 91,
  kTopicPrompt = 92,
  kNewTopicPrompt = 93,
  kFirstNumberPrompt = 94,
  kFirstNumberTooLow = 95,
  kCopyFromBoardPrompt = 96,
  kCopyWhichPrompt = 97,
  kMoveWhichPrompt = 98,
  kMoveToBoardPrompt = 99,
  kDescriptionComesNext = 100,
  kSettingKeywords = 101,
  kNewDirectorBoardPrompt = 102,
  kNewDirectorPrompt = 103,
  kNoSuchBoard = 104,
  kAbandonChangesPrompt = 105,
  kAbandonMessagePrompt = 106,
  kTextBlank = 107,
  kMessageStored = 108,
  kEditStored = 109,
  kCopyStored = 110,
  kMoveStored = 111,
  kBoardClosedToWriting = 112,
  kReadOnlyForUser = 113,
  kNewOrReplyPrompt = 114,
  kAnswerNewOrReply = 115,
  kAddresseePrompt = 116,
  kAnonymousPrompt = 117,
  kModifyWhichPrompt = 118,
  kDescriptionNotDeletable = 119,
  kDescriptionNotMovable = 120,
  kNotYours = 121,
  kEditingBegins = 122,
  kDeleteWhichPrompt = 123,
  kInUseNoDelete = 124,
  kInUseNoMove = 125,
  kMessageDeleted = 127,
  kNotAMessageNumber = 128,
  kNoSuchMessage = 129,
  kAddresseeNotNow = 130,
  kAddresseeNotForAccount = 131,
  kUnknownCommand = 132,
  kUnknownCommandRestDropped = 133,
  kPlaceholderDescription = 151,
  kPostingNotStored = 152,
  kMoveNotMade = 153,
  kDeleteNotMade = 154,
  kNoSuchDirector = 155,         // a new Director names no account
  kBoardRetiredMeanwhile = 156,  // the text is not stored
};

// The sub-states that are no prompt: the user is in the host's editor, or
// a search is stepping through status events.
inline constexpr int16_t kInEditor = 149;
inline constexpr int16_t kSearchStepping = 150;

// The prompt a sub-state names (the host keeps the sub-state as a number).
inline Message prompt_of_state(int state) {
  return static_cast<Message>(state);
}

// A menu's full form and its help text, by the menu's short prompt: one
// and two numbers below it.
inline Message full_menu_of(Message prompt) {
  return static_cast<Message>(prompt - 1);
}
inline Message help_of(Message prompt) {
  return static_cast<Message>(prompt - 2);
}

}  // namespace quimet

#endif  // QUILLMERE_MODULE_MESSAGES_MESSAGE_NAMES_H_
