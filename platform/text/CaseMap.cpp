#include "platform/text/CaseMap.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "platform/rtl/AsciiWords.h"
#include "platform/text/Utf.h"

namespace text {

namespace {

template <char32_t (*Map)(char32_t)>
std::u16string MapUtf16(std::u16string_view Text) {
  std::u16string out(Text);
  for (std::size_t pos = 0; pos < out.size();) {
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(std::u16string_view(out), pos);
    const char32_t m = Map(c);
    if (m == c || (m >= 0x10000) != (pos - start == 2)) continue;
    if (m < 0x10000) {
      out[start] = static_cast<char16_t>(m);
    } else {
      out[start] = static_cast<char16_t>(0xD800 + ((m - 0x10000) >> 10));
      out[start + 1] = static_cast<char16_t>(0xDC00 + ((m - 0x10000) & 0x3FF));
    }
  }
  return out;
}

template <char32_t (*Map)(char32_t)>
std::string MapUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t pos = 0; pos < Text.size();) {
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(Text, pos);
    if (c == ReplacementChar && pos - start == 1 && static_cast<unsigned char>(Text[start]) >= 0x80)
      out += Text[start];  // an ill-formed byte is kept as it is
    else
      AppendUtf8(out, Map(c));
  }
  return out;
}

}  // namespace

char32_t UpperChar(char32_t C) {
  if (C < 128) return C >= 'a' && C <= 'z' ? C - 32 : C;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(C)));
}

char32_t LowerChar(char32_t C) {
  if (C < 128) return C >= 'A' && C <= 'Z' ? C + 32 : C;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(C)));
}

std::u16string UpperCase(std::u16string_view Text) {
  return MapUtf16<UpperChar>(Text);
}
std::u16string LowerCase(std::u16string_view Text) {
  return MapUtf16<LowerChar>(Text);
}
std::string UpperCase(std::string_view Text) {
  return MapUtf8<UpperChar>(Text);
}
std::string LowerCase(std::string_view Text) {
  return MapUtf8<LowerChar>(Text);
}

bool SameUpperCase(std::string_view A, std::string_view B) {
  const std::size_t common = std::min(A.size(), B.size());
  std::size_t i = 0;
  // Whole words of ASCII; the first word that holds another byte is read byte by
  // byte below, so that an ASCII difference before that byte still decides.
  for (; i + 8 <= common; i += 8) {
    const std::uint64_t a = rtl::LoadAsciiWord(A.data() + i);
    const std::uint64_t b = rtl::LoadAsciiWord(B.data() + i);
    if (((a | b) & rtl::kAsciiWordHighBits) != 0) break;
    if (a != b && rtl::AsciiUpperWord(a) != rtl::AsciiUpperWord(b)) return false;
  }
  for (; i < common; ++i) {
    const auto a = static_cast<unsigned char>(A[i]);
    const auto b = static_cast<unsigned char>(B[i]);
    if (((a | b) & 0x80) != 0) return UpperCase(A) == UpperCase(B);
    if (UpperChar(a) != UpperChar(b)) return false;
  }
  // The common part maps to the same bytes; whatever follows in the longer text
  // maps to at least one byte more.
  return A.size() == B.size();
}

}  // namespace text
