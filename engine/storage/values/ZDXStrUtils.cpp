#include "engine/storage/values/ZDXStrUtils.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Collation.h"
#include "platform/text/Utf.h"

std::int32_t GetDataSize(TZDXBaseFieldType DataType, std::int32_t Size) {
  // Sizes come from definitions that may have been read from a file: the arithmetic
  // is done in 64 bits so that no value of Size is undefined behaviour.
  const std::int64_t declared = Size;
  switch (DataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return static_cast<std::int32_t>(declared + 1);
    case bftWideChar:
    case bftWideVarchar:
      return static_cast<std::int32_t>((declared + 1) * 2);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    case bftUnknown:
    case bftBFile:
      break;
  }
  throw EZDXException(ZDXErrStrUtilsUnknownDataType, {BaseFieldTypeName(DataType)});
}

void CopyValueToNewMemory(TZDXBaseFieldType DataType, const void* Value, void*& Buffer,
                          std::int32_t& Size) {
  std::int64_t size;
  if (DataType == bftChar || DataType == bftVarchar) {
    size = static_cast<std::int64_t>(std::strlen(static_cast<const char*>(Value))) + 1;
  } else if (DataType == bftWideChar || DataType == bftWideVarchar) {
    // The characters may lie at any address inside a record buffer: read each unit
    // by bytes.
    const auto* p = static_cast<const unsigned char*>(Value);
    std::int64_t units = 0;
    while (p[units * 2] != 0 || p[units * 2 + 1] != 0) ++units;
    size = (units + 1) * 2;
  } else {
    size = GetDataSize(DataType, 0);
  }
  Buffer = nullptr;
  Size = 0;
  if (size > INT32_MAX) return;
  try {
    Buffer = MemoryManager.GetMem(size);
  } catch (const EZDXException&) {
    return;
  }
  std::memcpy(Buffer, Value, static_cast<std::size_t>(size));
  Size = static_cast<std::int32_t>(size);
}

namespace {

std::int32_t Answer(int Order) {
  return Order < 0 ? CSTR_LESS_THAN : Order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

std::string_view AnsiPart(const char* Text, std::int32_t Count) {
  std::string_view s(Text);
  if (Count >= 0) s = s.substr(0, text::Utf8PrefixBytes(s, static_cast<std::size_t>(Count)));
  return s;
}

// The first Count characters (-1: all) of a zero-terminated wide text, as a view
// into the text itself. A text at an address a char16_t may not be read from (inside
// a record buffer) is copied into Scratch first, or into Spill when it is longer.
// Stored wide text is little-endian, as the host is (checked below), so aligned text
// needs no conversion and nothing is allocated.
static_assert(std::endian::native == std::endian::little);

template <std::size_t N>
std::u16string_view WidePart(const void* Text, std::int32_t Count, char16_t (&Scratch)[N],
                             std::u16string& Spill) {
  const auto* p = static_cast<const unsigned char*>(Text);
  std::size_t units = 0;
  while (p[units * 2] != 0 || p[units * 2 + 1] != 0) ++units;
  std::u16string_view s;
  if (reinterpret_cast<std::uintptr_t>(Text) % alignof(char16_t) == 0) {
    s = std::u16string_view(static_cast<const char16_t*>(Text), units);
  } else {
    char16_t* copy = Scratch;
    if (units > N) {
      Spill.resize(units);
      copy = Spill.data();
    }
    std::memcpy(copy, Text, units * 2);
    s = std::u16string_view(copy, units);
  }
  if (Count >= 0) {
    std::size_t pos = 0;
    for (std::int32_t n = 0; n < Count && pos < s.size(); ++n) text::NextCodePoint(s, pos);
    s = s.substr(0, pos);
  }
  return s;
}

}  // namespace

std::int32_t ZDXCompareStringA(bool IgnoreCase, const char* Text1, std::int32_t Count1,
                               const char* Text2, std::int32_t Count2) {
  try {
    return Answer(text::Compare(AnsiPart(Text1, Count1), AnsiPart(Text2, Count2), IgnoreCase));
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t ZDXCompareStringW(bool IgnoreCase, const void* Text1, std::int32_t Count1,
                               const void* Text2, std::int32_t Count2) {
  try {
    char16_t scratch1[128], scratch2[128];
    std::u16string spill1, spill2;
    return Answer(text::Compare(WidePart(Text1, Count1, scratch1, spill1),
                                WidePart(Text2, Count2, scratch2, spill2), IgnoreCase));
  } catch (const std::exception&) {
    return 0;
  }
}

std::u16string UnicodeUpperCase(const std::u16string& Text) {
  return text::UpperCase(Text);
}
std::u16string UnicodeLowerCase(const std::u16string& Text) {
  return text::LowerCase(Text);
}

namespace {

// One element of a LIKE pattern.
struct PatternItem {
  enum Kind { Any, One, Char, Never } kind;
  char32_t c;
};

// Reads the pattern element at Pos and moves Pos past it. The wildcard test comes
// before the escape test, so an escape character chosen as % or _ is a wildcard.
template <typename View, typename Escape>
PatternItem ReadItem(View Pattern, std::size_t& Pos, bool UseEscape, Escape EscapeChar) {
  char32_t c = text::NextCodePoint(Pattern, Pos);
  if (c == '%') return {PatternItem::Any, 0};
  if (c == '_') return {PatternItem::One, 0};
  if (UseEscape && c == static_cast<char32_t>(EscapeChar)) {
    if (Pos >= Pattern.size()) return {PatternItem::Never, 0};
    c = text::NextCodePoint(Pattern, Pos);
  }
  return {PatternItem::Char, c};
}

// Matching with one remembered %: on a mismatch the last % takes one more text
// character and matching resumes after it. Any earlier % never needs to take more,
// because whatever the later part could match at a later text position it can
// also match from the last %.
template <typename View, typename Escape>
bool LikeMatch(View Text, View Pattern, bool UseEscape, Escape EscapeChar, bool CaseInsensitive) {
  std::size_t t = 0, p = 0;
  std::size_t starP = View::npos, starT = 0;
  while (t < Text.size()) {
    if (p < Pattern.size()) {
      std::size_t next = p;
      const PatternItem item = ReadItem(Pattern, next, UseEscape, EscapeChar);
      if (item.kind == PatternItem::Any) {
        starP = p = next;
        starT = t;
        continue;
      }
      std::size_t tnext = t;
      const char32_t c = text::NextCodePoint(Text, tnext);
      if (item.kind == PatternItem::One ||
          (item.kind == PatternItem::Char && text::SameChar(item.c, c, CaseInsensitive))) {
        p = next;
        t = tnext;
        continue;
      }
    }
    if (starP == View::npos) return false;
    text::NextCodePoint(Text, starT);
    t = starT;
    p = starP;
  }
  while (p < Pattern.size()) {
    if (ReadItem(Pattern, p, UseEscape, EscapeChar).kind != PatternItem::Any) return false;
  }
  return true;
}

}  // namespace

bool AnsiLikeMatch(std::string_view Text, std::string_view Pattern, bool UseEscape,
                   char32_t EscapeChar, bool CaseInsensitive) {
  return LikeMatch(Text, Pattern, UseEscape, EscapeChar, CaseInsensitive);
}

bool WideLikeMatch(std::u16string_view Text, std::u16string_view Pattern, bool UseEscape,
                   char16_t EscapeChar, bool CaseInsensitive) {
  return LikeMatch(Text, Pattern, UseEscape, EscapeChar, CaseInsensitive);
}
