/*
 * Decodes UTF-8 and UTF-16 one code point at a time and encodes code points back; counting,
 * cutting and conversion are all built on the two NextCodePoint overloads. Both decoders read a
 * malformed start as U+FFFD and advance by a single byte or unit. Both encoders turn surrogates
 * and values above U+10FFFF into U+FFFD, so the converters always produce well-formed output.
 */
#include "platform/text/Utf.h"

namespace text {

char32_t NextCodePoint(std::string_view Text, std::size_t& Pos) {
  const auto b0 = static_cast<unsigned char>(Text[Pos]);
  if (b0 < 0x80) {
    ++Pos;
    return b0;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  // The check on min rejects the other overlong forms after decoding: E0 80 80 decodes to 0, which
  // is below 0x800.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++Pos;
    return ReplacementChar;
  }
  // A sequence cut short by the text's end yields U+FFFD for its lead byte only; the continuation
  // bytes after it then each become U+FFFD in turn.
  if (Text.size() - Pos < len) {
    ++Pos;
    return ReplacementChar;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(Text[Pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++Pos;
      return ReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++Pos;
    return ReplacementChar;
  }
  Pos += len;
  return c;
}

char32_t NextCodePoint(std::u16string_view Text, std::size_t& Pos) {
  const char16_t u = Text[Pos++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. A lone surrogate of either kind consumes one unit and yields U+FFFD.
  if (u <= 0xDBFF && Pos < Text.size() && Text[Pos] >= 0xDC00 && Text[Pos] <= 0xDFFF) {
    const char16_t low = Text[Pos++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
  }
  return ReplacementChar;
}

std::size_t CodePointCount(std::string_view Text) {
  std::size_t n = 0;
  // Each malformed byte, read as U+FFFD, counts as one character.
  for (std::size_t pos = 0; pos < Text.size(); ++n) NextCodePoint(Text, pos);
  return n;
}

std::size_t CodePointCount(std::u16string_view Text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < Text.size(); ++n) NextCodePoint(Text, pos);
  return n;
}

std::size_t Utf8PrefixBytes(std::string_view Text, std::size_t Count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < Count && pos < Text.size(); ++i) NextCodePoint(Text, pos);
  return pos;
}

std::size_t Utf8FitBytes(std::string_view Text, std::size_t MaxBytes) {
  // A step never leaves the text: all of a text that fits is taken whole.
  if (Text.size() <= MaxBytes) return Text.size();
  std::size_t pos = 0;
  while (pos < Text.size()) {
    std::size_t next = pos;
    NextCodePoint(Text, next);
    // Stops before the character that would cross MaxBytes. For 61 C3 A9 with MaxBytes 2 the
    // result is 1, so the cut never falls inside the two-byte character.
    if (next > MaxBytes) break;
    pos = next;
  }
  return pos;
}

void AppendUtf8(std::string& Out, char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = ReplacementChar;
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

void AppendUtf16(std::u16string& Out, char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = ReplacementChar;
  if (C < 0x10000) {
    Out += static_cast<char16_t>(C);
  } else {
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  }
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  // No code point takes more UTF-16 units than it had UTF-8 bytes, so this reserve covers the
  // whole output.
  out.reserve(Text.size());
  for (std::size_t pos = 0; pos < Text.size();) AppendUtf16(out, NextCodePoint(Text, pos));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  // This is only a starting size, since a single unit can grow to three bytes.
  out.reserve(Text.size());
  for (std::size_t pos = 0; pos < Text.size();) AppendUtf8(out, NextCodePoint(Text, pos));
  return out;
}

}  // namespace text
