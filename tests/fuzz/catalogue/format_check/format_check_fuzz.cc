// The format checker and the formatter, given any format and arguments.
//
// The input: a byte for the number of arguments (0..16), then per argument
// a kind byte (even: a number of eight bytes; odd: a text of a length byte
// and that many bytes), a byte for the capacity of a bounded buffer, and
// the rest is the format.
//
// What must hold: the scanner's pieces cover the format exactly; the
// message-file check accepts the format exactly when every conversion is
// well formed and has an argument of its kind; the formatter writes each
// piece on its own as C's snprintf does wherever C defines the result
// (and a piece without its argument as it stands); the bounded formatter
// writes a prefix of the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/catalogue/declaration_check.h"
#include "host/catalogue/message_file.h"
#include "host/catalogue/printf_format.h"
#include "host/catalogue/safe_format.h"
#include "module/host/catalogue.h"
#include "module/host/output.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using namespace quillmere::catalogue;
using quillmere::fuzz::InputReader;
using quillmere::fuzz::shown;
using Kind = FormatPiece::Kind;

struct Arguments {
  std::vector<std::string> texts;  // owns the text arguments
  std::vector<host::FormatArg> args;
  std::vector<host::ArgKind> kinds;
};

Arguments read_arguments(InputReader& input) {
  Arguments a;
  const int count = input.byte() % (host::kMaxMessageArgs + 1);
  a.texts.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    if (input.byte() % 2 == 0) {
      a.args.emplace_back(static_cast<long long>(input.u64()));
      a.kinds.push_back(host::ArgKind::kNumber);
    } else {
      const std::string_view text = input.text();
      a.texts.emplace_back(text.substr(0, text.find('\0')));
      a.args.emplace_back(a.texts.back().c_str());
      a.kinds.push_back(host::ArgKind::kText);
    }
  }
  return a;
}

void scan(std::string_view format) {
  FormatScanner scanner(format);
  FormatPiece piece;
  std::size_t covered = 0;
  while (scanner.next(piece)) {
    const std::string what =
        "piece " + shown(piece.source) + " of " + shown(format);
    FUZZ_CHECK(!piece.source.empty(), "an empty " + what);
    FUZZ_CHECK(piece.source.data() == format.data() + covered,
               what + " does not follow the one before");
    covered += piece.source.size();
    switch (piece.kind) {
      case Kind::kLiteral:
        FUZZ_CHECK(piece.source.find('%') == std::string_view::npos,
                   "literal " + what + " holds a '%'");
        break;
      case Kind::kPercent:
        FUZZ_CHECK(piece.source == "%%", "percent " + what);
        break;
      case Kind::kConversion:
        FUZZ_CHECK(piece.source.front() == '%' &&
                       piece.source.back() == piece.conversion &&
                       std::strchr("diuxXocs", piece.conversion) != nullptr,
                   "conversion " + what);
        FUZZ_CHECK(
            piece.width <= kMaxFieldWidth && piece.precision <= kMaxFieldWidth,
            "conversion " + what + " wider than allowed");
        break;
      case Kind::kMalformed:
        FUZZ_CHECK(
            piece.fault != ConversionFault::kNone && piece.source[0] == '%',
            "malformed " + what + " without a fault");
        (void)conversion_display(format, covered - piece.source.size());
        break;
    }
  }
  FUZZ_CHECK(
      covered == format.size(),
      "the pieces of " + shown(format) + " stop at " + std::to_string(covered));
}

// Whether the message file check should accept `format` for a message
// passed arguments of `kinds` (with `declared` false: no declaration, so
// only malformed conversions count).
bool acceptable(std::string_view format,
                const std::vector<host::ArgKind>& kinds, bool declared) {
  FormatScanner scanner(format);
  FormatPiece piece;
  std::size_t conversions = 0;
  while (scanner.next(piece)) {
    if (piece.kind == Kind::kMalformed) return false;
    if (piece.kind != Kind::kConversion || !declared) continue;
    const std::size_t index = conversions++;
    if (index >= kinds.size()) return false;
    if (kinds[index] != argument_kind(piece.conversion)) return false;
  }
  return true;
}

void check_declaration(std::string_view format, const Arguments& a) {
  Entry entry;
  entry.number = 1;
  entry.line = 1;
  entry.text = std::string(format);
  std::vector<Entry> entries{entry};
  const CompiledMessageFile file("FUZZ.MCV", std::move(entries));

  host::MessageSignature signature{};
  signature.number = 1;
  for (host::ArgKind kind : a.kinds) {
    signature.args[signature.arg_count++] = kind;
  }
  const host::MessageCatalogue declared{{&signature, 1}, {}};

  std::vector<std::string> errors;
  check_message_formats(file, &declared, errors);
  FUZZ_CHECK(errors.empty() == acceptable(format, a.kinds, true),
             "the check " +
                 std::string(errors.empty() ? "accepts" : "refuses") + " " +
                 shown(format) + " for " + std::to_string(a.kinds.size()) +
                 " arguments");
  errors.clear();
  check_message_formats(file, nullptr, errors);
  FUZZ_CHECK(errors.empty() == acceptable(format, a.kinds, false),
             "without a declaration the check " +
                 std::string(errors.empty() ? "accepts " : "refuses ") +
                 shown(format));
}

// Whether C gives the conversion a meaning: '#' only with o x X, '0' not
// with c or s, a precision not with c. Elsewhere snprintf's output is
// undefined and only the formatter's own consistency is checked.
bool defined_in_c(const FormatPiece& piece) {
  const char c = piece.conversion;
  if ((piece.flags & kFlagAlt) != 0 && std::strchr("oxX", c) == nullptr) {
    return false;
  }
  if ((piece.flags & kFlagZero) != 0 && (c == 'c' || c == 's')) return false;
  if (piece.precision >= 0 && c == 'c') return false;
  return true;
}

template <typename... T>
std::string c_printf(const std::string& format, T... value) {
  const int length = std::snprintf(nullptr, 0, format.c_str(), value...);
  FUZZ_CHECK(length >= 0, "snprintf refused " + shown(format));
  std::string out(std::size_t(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), value...);
  out.resize(std::size_t(length));
  return out;
}

// What C's snprintf writes for the conversion given `arg`, passed as the
// type the conversion and its length letter expect.
std::string c_conversion(const FormatPiece& piece, const host::FormatArg& arg) {
  const std::string format(piece.source);
  const long long n = arg.number;
  const bool is_signed = piece.conversion == 'd' || piece.conversion == 'i';
  if (piece.conversion == 's') return c_printf(format, arg.text);
  if (piece.conversion == 'c') return c_printf(format, static_cast<int>(n));
  switch (piece.length) {
    case LengthModifier::kLong:
      return is_signed ? c_printf(format, static_cast<long>(n))
                       : c_printf(format, static_cast<unsigned long>(n));
    case LengthModifier::kLongLong:
      return is_signed ? c_printf(format, n)
                       : c_printf(format, static_cast<unsigned long long>(n));
    default:
      return is_signed ? c_printf(format, static_cast<int>(n))
                       : c_printf(format, static_cast<unsigned>(n));
  }
}

std::string formatted(const std::string& format,
                      std::span<const host::FormatArg> args) {
  std::string out;
  format_append(out, format.c_str(), args);
  return out;
}

void check_formatting(const std::string& format, const Arguments& a) {
  const std::string whole = formatted(format, a.args);
  std::string expected;
  FormatScanner scanner(format);
  FormatPiece piece;
  std::size_t next_arg = 0;
  while (scanner.next(piece)) {
    const std::string source(piece.source);
    if (piece.kind != Kind::kConversion) {
      expected += piece.kind == Kind::kPercent ? "%" : source;
      continue;
    }
    const std::size_t index = next_arg++;
    if (index >= a.args.size() ||
        a.args[index].kind != argument_kind(piece.conversion)) {
      expected += source;
      continue;
    }
    const host::FormatArg& arg = a.args[index];
    const std::string alone = formatted(source, {&arg, 1});
    if (defined_in_c(piece)) {
      const std::string c = c_conversion(piece, arg);
      FUZZ_CHECK(alone == c, shown(source) + " of " +
                                 std::to_string(arg.number) + " / " +
                                 shown(arg.text ? arg.text : "") + " gave " +
                                 shown(alone) + ", C gives " + shown(c));
    }
    expected += alone;
  }
  FUZZ_CHECK(whole == expected, shown(format) + " gave " + shown(whole) +
                                    ", piece by piece " + shown(expected));
}

void check_bounded(const std::string& format, const Arguments& a,
                   std::size_t capacity) {
  const std::string whole = formatted(format, a.args);
  std::string buffer(capacity, '\x55');
  const std::size_t length =
      host::format_into(buffer.data(), capacity, format.c_str(), a.args);
  const std::size_t wanted = std::min(whole.size(), capacity - 1);
  FUZZ_CHECK(length == wanted && buffer[length] == '\0' &&
                 buffer.compare(0, length, whole, 0, length) == 0,
             "format_into(" + std::to_string(capacity) + ") of " +
                 shown(format) + " is not the start of " + shown(whole));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const Arguments a = read_arguments(input);
  const std::size_t capacity = std::size_t(input.byte()) + 1;
  const std::string_view rest = input.rest();
  // Formats are NUL-terminated texts wherever the host meets them.
  const std::string format(rest.substr(0, rest.find('\0')));

  scan(format);
  check_declaration(format, a);
  check_formatting(format, a);
  check_bounded(format, a, capacity);
  return 0;
}
