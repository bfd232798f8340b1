// Prepared text to telnet bytes: see prepared_text.h.
#include "host/net/prepared_text.h"

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::net {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kIac = '\xff';
constexpr std::string_view kEscapedIac = "\xff\xff";

bool changes_on_the_way_out(char c) {
  return c == '\r' || c == '\f' || c == '\0' || c == kIac;
}

// The first byte in [p, end) that changes on the way out, or end. Every
// reply passes through here, most of it a message text with a line end
// every 60 to 80 bytes, so the scan looks at 16 bytes at a time where the
// processor allows.
const char* next_change(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i line_end = _mm_set1_epi8('\r');
  const __m128i form_feed = _mm_set1_epi8('\f');
  const __m128i nul = _mm_setzero_si128();
  const __m128i iac = _mm_set1_epi8(kIac);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, line_end), _mm_cmpeq_epi8(v, form_feed)),
        _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, iac)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && !changes_on_the_way_out(*p)) ++p;
  return p;
}

std::string_view translation(char c) {
  switch (c) {
    case '\r':
      return kLineEnd;
    case '\f':
      return kClearScreen;
    case kIac:
      return kEscapedIac;
    default:  // NUL
      return {};
  }
}

}  // namespace

// Runs of ordinary bytes are copied whole; only the bytes that change on
// the way out are looked at one by one. Doing the IAC escaping here too
// saves a second pass over every reply.
void append_prepared_text(std::string_view prepared, std::string& out) {
  out.reserve(out.size() + prepared.size() + prepared.size() / 16);
  const char* p = prepared.data();
  const char* const end = p + prepared.size();
  while (p != end) {
    const char* run = p;
    p = next_change(p, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    out.append(translation(*p));
    ++p;
  }
}

}  // namespace quillmere::net
