// The string functions UPPER .. SUBSTRING and the declared types and sizes of the
// string function node. 8-bit text is UTF-8: lengths, positions and cuts count
// characters, never bytes, and a cut never falls inside a character.
#include <algorithm>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "platform/text/CaseMap.h"
#include "platform/text/Utf.h"

namespace {

// Gives each text unit as an unsigned code, so one comparison with 32 serves both 8-bit and UTF-16
// texts. A UTF-8 byte of 0x80 or above reads as 128 or more and is always kept.
std::uint32_t Unit(char c) { return static_cast<unsigned char>(c); }
std::uint32_t Unit(char16_t c) { return c; }

// Without the leading / trailing characters of code 32 or below (in UTF-8 these
// are single bytes, so a byte walk never splits a character).
template <typename S>
S Trim(const S& s, bool Leading, bool Trailing) {
  // b and e close in from both ends and stop at each other, so an all-blank text gives b == e and
  // the empty result. Example: " ab " with only Leading set keeps "ab ".
  std::size_t b = 0, e = s.size();
  if (Leading)
    while (b < e && Unit(s[b]) <= 32) ++b;
  if (Trailing)
    while (e > b && Unit(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// Characters [Start, Start + Count) of a UTF-16 text, by code points.
std::u16string WideCharSlice(std::u16string_view s, std::int64_t Start, std::int64_t Count) {
  std::u16string out;
  std::size_t pos = 0;
  std::int64_t index = 0;
  // Each pass steps over one whole code point, so a surrogate pair is copied or skipped as a unit.
  // The walk ends after Start + Count characters or at the end of the text, so a slice past the
  // end is just shorter. Example: "abcd" with Start 1 and Count 2 gives "bc".
  while (pos < s.size() && index < Start + Count) {
    const std::size_t at = pos;
    text::NextCodePoint(s, pos);
    if (index >= Start) out.append(s.substr(at, pos - at));
    ++index;
  }
  return out;
}

std::string Utf8CharSlice(std::string_view s, std::int64_t Start, std::int64_t Count) {
  // Two prefix measures. The byte length of the first Start characters gives where the slice
  // begins. The byte length of Count characters of the rest gives where it ends.
  const std::size_t from = text::Utf8PrefixBytes(s, static_cast<std::size_t>(Start));
  const std::string_view rest = s.substr(from);
  return std::string(rest.substr(0, text::Utf8PrefixBytes(rest, static_cast<std::size_t>(Count))));
}

TZDXAdvancedFieldType StringResultType(TZDXAdvancedFieldType Operand) {
  // Long-text operands map to the matching short string types, so these functions report a string
  // type; every other operand type passes through unchanged.
  if (IsStringAdvancedFieldType(Operand)) return Operand;
  const TZDXBaseFieldType base = AdvancedToBaseFieldType(Operand);
  if (base == bftClob) return aftString;
  if (base == bftWideClob) return aftWideString;
  return Operand;
}

}  // namespace

// POS(sub, text) gives the 1-based character position of the first occurrence. It gives 0 when sub
// is absent, when either side is NULL, or when sub is empty. Example: POS('c', 'abc') finds byte
// 2, counts 2 characters before it and returns 3.
void TZDXExprNodeStringFunction::EvaluatePosition() {
  // NULL counts as the empty text, which is never found.
  const TZDXVariant* sub = Children[0]->GetDataValue();
  const bool subNull = sub->IsNull();
  const bool subWide = sub->IsWideStringDataType();
  std::u16string subW;
  std::string sub8;
  if (!subNull) {
    if (subWide)
      subW = sub->AsWideString();
    else
      sub8 = sub->AsAnsiString();
  }
  const TZDXVariant* s = Children[1]->GetDataValue();
  std::int64_t position = 0;
  if (!subNull && !s->IsNull()) {
    // When either side is UTF-16, both are compared as UTF-16, and an 8-bit sub is converted
    // first, so a wide text and an 8-bit sub still match.
    if (subWide || s->IsWideStringDataType()) {
      if (!subWide) subW = text::Utf8ToUtf16(sub8);
      const std::u16string sW = s->AsWideString();
      const std::size_t at = subW.empty() ? std::u16string::npos : sW.find(subW);
      if (at != std::u16string::npos)
        position = static_cast<std::int64_t>(text::CodePointCount(std::u16string_view(sW).substr(0, at))) + 1;
    } else {
      const std::string s8 = s->AsAnsiString();
      const std::size_t at = sub8.empty() ? std::string::npos : s8.find(sub8);
      if (at != std::string::npos)
        position = static_cast<std::int64_t>(text::CodePointCount(std::string_view(s8).substr(0, at))) + 1;
    }
  }
  PrepareResult(Value, bftSignedInt32);
  Value.SetAsInteger(static_cast<std::int32_t>(position));
}

void TZDXExprNodeStringFunction::EvaluateSubstring(bool Wide) {
  // Start and length are read before the NULL test, so those children are evaluated even when the
  // text is NULL.
  const std::int64_t start = Children[1]->GetDataValue()->AsInteger();
  std::int64_t length = 0;
  const bool hasLength = Children.size() >= 3;
  if (hasLength) length = Children[2]->GetDataValue()->AsInteger();
  if (Value.IsNull()) return;
  // A start below 1 counts as 1 and the length is kept. Example: start -3 with length 2 gives the
  // first two characters.
  const std::int64_t from = std::max<std::int64_t>(start, 1) - 1;
  if (Wide) {
    const std::u16string s = Value.AsWideString();
    // Without a length the whole character count is used, which reaches past the end for any later
    // start; the slice just stops at the end.
    if (!hasLength) length = static_cast<std::int64_t>(text::CodePointCount(std::u16string_view(s)));
    // A negative length becomes 0 and gives the empty text.
    Value.SetAsWideString(WideCharSlice(s, from, std::max<std::int64_t>(length, 0)));
  } else {
    const std::string s = Value.AsAnsiString();
    if (!hasLength) length = static_cast<std::int64_t>(text::CodePointCount(s));
    Value.SetAsAnsiString(Utf8CharSlice(s, from, std::max<std::int64_t>(length, 0)));
  }
}

void TZDXExprNodeStringFunction::EvaluateFunction() {
  switch (Operator) {
    case doUPPER: case doLOWER: case doTRIM: case doLTRIM: case doRTRIM:
    case doLENGTH: case doSUBSTRING:
      break;
    case doPOS:
      EvaluatePosition();
      return;
    default:
      throw EZDXException(ZDXErrExprStringOperator, {GetOperatorText(Operator)});
  }

  // The operand is copied into Value, and a non-string operand is cast to varchar. Every branch
  // below therefore works on text, and LENGTH counts the characters of the operand's text form.
  CopyExprValue(Value, *Children[0]->GetDataValue());
  if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
  const bool wide = Value.IsWideStringDataType();

  if (Operator == doLENGTH) {
    std::int64_t length = 0;
    // A NULL text gives length 0 here, not NULL.
    if (!Value.IsNull())
      length = wide ? static_cast<std::int64_t>(text::CodePointCount(Value.AsWideString()))
                    : static_cast<std::int64_t>(text::CodePointCount(Value.AsAnsiString()));
    PrepareResult(Value, bftSignedInt32);
    Value.SetAsInteger(static_cast<std::int32_t>(length));
    return;
  }
  if (Operator == doSUBSTRING) {
    EvaluateSubstring(wide);
    return;
  }
  if (Value.IsNull()) return;
  // TRIM strips both ends, LTRIM only the leading end and RTRIM only the trailing end; UPPER and
  // LOWER ignore these flags.
  const bool leading = Operator != doRTRIM;
  const bool trailing = Operator != doLTRIM;
  if (wide) {
    const std::u16string s = Value.AsWideString();
    if (Operator == doUPPER)
      Value.SetAsWideString(UnicodeUpperCase(s));
    else if (Operator == doLOWER)
      Value.SetAsWideString(UnicodeLowerCase(s));
    else
      Value.SetAsWideString(Trim(s, leading, trailing));
  } else {
    const std::string s = Value.AsAnsiString();
    if (Operator == doUPPER)
      Value.SetAsAnsiString(text::UpperCase(s));
    else if (Operator == doLOWER)
      Value.SetAsAnsiString(text::LowerCase(s));
    else
      Value.SetAsAnsiString(Trim(s, leading, trailing));
  }
}

TZDXAdvancedFieldType TZDXExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case doLENGTH:
    case doPOS:
      return aftInteger;
    case doUPPER: case doLOWER: case doTRIM: case doLTRIM: case doRTRIM: case doSUBSTRING:
      return StringResultType(Children[0]->GetDataType());
    default:
      return TZDXExprNode::GetDataType();
  }
}

std::int32_t TZDXExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    // Each child is cast to the node's type first, so it reports its size in that type. The sum is
    // kept in 64 bits and capped at INT32_MAX, so many long parts cannot wrap.
    case doCONCAT: {
      const TZDXAdvancedFieldType t = GetDataType();
      for (std::size_t i = 0; i < Children.size(); ++i) CastChildTo(i, t);
      std::int64_t size = 0;
      for (auto& c : Children) size += c->GetDataSize();
      return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
    }
    case doUPPER: case doLOWER: case doTRIM: case doLTRIM: case doRTRIM:
      return Children[0]->GetDataSize();
    case doLENGTH:
    case doPOS:
      // Integer results declare size 0.
      return 0;
    case doSUBSTRING: {
      const std::int32_t size = Children[0]->GetDataSize();
      // A known operand size is the result size, and so is the size of a non-string result. Only
      // an unsized string result needs a bound: 4096 without a length, else the given length held
      // within 0..ZDXMaxDeclaredTextSize.
      if (size != 0 || !IsStringAdvancedFieldType(GetDataType())) return size;
      if (Children.size() < 3) return 4096;
      // A length from the SQL text sizes a column: bounded before it is used.
      const std::int32_t length = Children[2]->GetDataValue()->AsInteger();
      return std::clamp<std::int32_t>(length, 0, ZDXMaxDeclaredTextSize);
    }
    default:
      throw EZDXException(ZDXErrExprStringOperator, {GetOperatorText(Operator)});
  }
}
