/*
 * Compares a compiled message file with a module's declaration from two sides, appending each
 * fault as one line to the caller's error vector. check_message_formats goes from the file to the
 * declaration: it looks up the signature for a message's number and has a short-lived FormatCheck
 * scan the text against it. check_declared_entries goes from the declaration to the file, so it
 * finds the numbers the file lacks, which the first pass cannot see. Neither stops at the first
 * fault, and the caller learns of success only from the vector having gained no lines. The passes
 * share nothing but that vector.
 */
#include "host/catalogue/declaration_check.h"

#include <algorithm>
#include <span>

#include "host/catalogue/printf_format.h"

namespace quillmere::catalogue {
namespace {

std::string arguments_text(int count) {
  if (count == 0) return "no arguments";
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

std::string kind_name(host::ArgKind kind) {
  return kind == host::ArgKind::kText ? "text" : "number";
}

std::string option_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::kNumberOption:
      return "number";
    case EntryKind::kKeyOption:
      return "key";
    case EntryKind::kTextOption:
      return "text";
    case EntryKind::kMessage:
      break;
  }
  return "message";
}

EntryKind entry_kind_of(host::OptionKind kind) {
  switch (kind) {
    case host::OptionKind::kNumber:
      return EntryKind::kNumberOption;
    case host::OptionKind::kKey:
      return EntryKind::kKeyOption;
    case host::OptionKind::kText:
      break;
  }
  return EntryKind::kTextOption;
}

// Checks the conversions of one message text against the arguments it is
// passed (when `check_arguments`).
class FormatCheck {
 public:
  // Keeps references to the entry and the error vector, so an instance must not outlive either.
  // The prefix is built once because one text can give several faults, and each line starts with
  // it, as in "QUIMET.MCV:212: message 87".
  FormatCheck(const CompiledMessageFile& file, const Entry& entry,
              std::vector<std::string>& errors)
      : entry_(entry),
        prefix_(file.name() + ":" + std::to_string(entry.line) + ": " +
                entry_label(entry.kind, entry.number)),
        errors_(errors) {}

  void run(std::span<const host::ArgKind> arguments, bool check_arguments) {
    FormatScanner scanner(entry_.text);
    FormatPiece piece;
    int conversions = 0;
    while (scanner.next(piece)) {
      if (piece.kind == FormatPiece::Kind::kMalformed) {
        report_malformed(piece);
      } else if (piece.kind == FormatPiece::Kind::kConversion) {
        // Conversions are matched to arguments by position, the first to arguments[0]. A malformed
        // piece is reported without taking a position.
        const int index = conversions++;
        // The index test comes before the kind comparison because a text may hold more conversions
        // than arguments. Those beyond the last argument have no kind to compare with and are left
        // to the count after the loop.
        if (check_arguments && index < int(arguments.size()) &&
            argument_kind(piece.conversion) != arguments[std::size_t(index)]) {
          report(" uses " + visible_text(piece.source) + " where a " +
                 kind_name(arguments[std::size_t(index)]) +
                 " argument is passed");
        }
        // With no arguments passed, only the first conversion is reported, so a text with five of
        // them gives one line and not five. The count check after the loop skips this case for the
        // same reason.
        if (check_arguments && index == 0 && arguments.empty()) {
          report(" uses " + visible_text(piece.source) +
                 " but is passed no arguments");
        }
      }
    }
    // Too many conversions give one line with the totals: three conversions against two arguments
    // read "uses 3 conversions but is passed 2 arguments". Using fewer than are passed is
    // accepted, since a text may ignore trailing arguments.
    if (check_arguments && !arguments.empty() &&
        conversions > int(arguments.size())) {
      report(" uses " + std::to_string(conversions) +
             " conversions but is passed " +
             arguments_text(int(arguments.size())));
    }
  }

 private:
  void report(const std::string& fault) { errors_.push_back(prefix_ + fault); }

  void report_malformed(const FormatPiece& piece) {
    // The subtraction needs piece.source to be a view into entry_.text itself. If the scanner were
    // given a copy of the text, the two pointers would belong to different buffers and the offset
    // would mean nothing.
    const std::size_t offset =
        std::size_t(piece.source.data() - entry_.text.data());
    const std::string shown = conversion_display(entry_.text, offset);
    switch (piece.fault) {
      case ConversionFault::kIncomplete:
        return report(" ends in an incomplete conversion " + shown +
                      " (write %% for a percent sign)");
      case ConversionFault::kStar:
        return report(" uses " + shown +
                      ": '*' widths and precisions are not allowed");
      case ConversionFault::kPositional:
        return report(" uses " + shown +
                      ": numbered arguments are not allowed");
      case ConversionFault::kWriteBack:
        return report(" uses " + shown + ", which is never allowed");
      case ConversionFault::kUnknownConversion:
        return report(" uses unknown conversion " + shown +
                      " (write %% for a percent sign)");
      case ConversionFault::kFieldTooWide:
        return report(" uses " + shown +
                      ": widths and precisions are at most " +
                      std::to_string(kMaxFieldWidth));
      case ConversionFault::kNone:
        break;
    }
  }

  const Entry& entry_;
  std::string prefix_;
  std::vector<std::string>& errors_;
};

// Declared signatures by message number; null where none is declared.
std::vector<const host::MessageSignature*> index_signatures(
    const host::MessageCatalogue& declared) {
  // One slot for each number from 0 to kMaxEntryNumber, hence the + 1. If a number is declared
  // twice, the later signature replaces the earlier one.
  std::vector<const host::MessageSignature*> index(kMaxEntryNumber + 1,
                                                   nullptr);
  for (const host::MessageSignature& signature : declared.messages) {
    // A number above the range has no slot and would write past the end of the vector. It does not
    // go unnoticed: find() returns null for it, so check_declared_entries reports it as missing.
    if (signature.number <= kMaxEntryNumber)
      index[signature.number] = &signature;
  }
  return index;
}

std::span<const host::ArgKind> arguments_of(
    const host::MessageSignature* signature) {
  // An undeclared message gets an empty span, which FormatCheck treats as being passed no
  // arguments.
  if (signature == nullptr) return {};
  // The declared count is capped at kMaxMessageArgs, so a larger arg_count cannot make the span
  // reach beyond the args array.
  const std::size_t count =
      std::min<std::size_t>(signature->arg_count, host::kMaxMessageArgs);
  return std::span<const host::ArgKind>(signature->args, count);
}

}  // namespace

void check_message_formats(const CompiledMessageFile& file,
                           const host::MessageCatalogue* declared,
                           std::vector<std::string>& errors) {
  std::vector<const host::MessageSignature*> signatures;
  if (declared != nullptr) signatures = index_signatures(*declared);
  for (const Entry& entry : file.entries()) {
    // Option values are not used as printf formats here, so a '%' in one is no fault.
    if (entry.kind != EntryKind::kMessage) continue;
    // The index stays empty without a declaration, so it may be read only when one was given. The
    // null signature then yields no arguments, and the flag passed to run() keeps that from being
    // reported as a mismatch.
    const host::MessageSignature* signature =
        declared != nullptr ? signatures[std::size_t(entry.number)] : nullptr;
    FormatCheck(file, entry, errors)
        .run(arguments_of(signature), declared != nullptr);
  }
}

void check_declared_entries(const CompiledMessageFile& file,
                            const host::MessageCatalogue& declared,
                            std::vector<std::string>& errors) {
  auto at_line = [&](const Entry& entry) {
    return file.name() + ":" + std::to_string(entry.line) + ": ";
  };
  for (const host::MessageSignature& signature : declared.messages) {
    const std::string wanted =
        entry_label(EntryKind::kMessage, signature.number);
    // Messages and options share one number range, so the lookup goes by number alone and the kind
    // is compared afterwards.
    const Entry* entry = file.find(signature.number);
    if (entry == nullptr) {
      errors.push_back(file.name() + ": " + wanted + " is missing");
    } else if (entry->kind != EntryKind::kMessage) {
      errors.push_back(at_line(*entry) +
                       entry_label(entry->kind, entry->number) +
                       " stands where the module uses " + wanted);
    }
  }
  for (const host::OptionDeclaration& option : declared.options) {
    const EntryKind kind = entry_kind_of(option.kind);
    const std::string wanted = entry_label(kind, option.number);
    const Entry* entry = file.find(option.number);
    if (entry == nullptr) {
      errors.push_back(file.name() + ": " + wanted + " is missing");
    } else if (entry->kind == EntryKind::kMessage) {
      errors.push_back(at_line(*entry) +
                       entry_label(entry->kind, entry->number) +
                       " stands where the module uses " + wanted);
    } else if (entry->kind != kind) {
      // Both sides are options here, and only the kind differs. If the file holds option 9 as text
      // and the module declares it as a number, the line reads "option 9 is a text option where
      // the module reads a number option".
      errors.push_back(at_line(*entry) + wanted + " is a " +
                       option_kind_name(entry->kind) +
                       " option where the module reads a " +
                       option_kind_name(kind) + " option");
    }
  }
}

}  // namespace quillmere::catalogue
