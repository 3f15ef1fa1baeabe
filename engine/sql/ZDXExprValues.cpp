// Value helpers of the expression nodes.
#include "engine/sql/ZDXExprValues.h"

#include <cstring>

#include "platform/rtl/ByteOrder.h"

// A non-null logical value of at least 2 bytes is read as a little-endian 16-bit word, and any
// nonzero word is true. Every other case goes to AsBoolean.
bool ExprBoolean(const TZDXVariant& Value) {
  if (Value.DataType() == bftLogical && !Value.IsNull() && Value.DataSize() >= 2)
    return rtl::ReadLE<std::uint16_t>(Value.pData()) != 0;
  return Value.AsBoolean();
}

// The result is false for NULL, for a type outside the seven listed, or for a buffer shorter than
// the type. Otherwise the little-endian value is widened to 64 bits with its sign kept: int8 byte
// 0xFF gives -1, and uint32 0xFFFFFFFF gives 4294967295.
bool ReadExprInteger(const TZDXVariant& Value, std::int64_t& Out) {
  if (Value.IsNull()) return false;
  const void* p = Value.pData();
  const std::int32_t size = Value.DataSize();
  switch (Value.DataType()) {
    case bftSignedInt8:
      if (size < 1) return false;
      Out = rtl::ReadLE<std::int8_t>(p);
      return true;
    case bftSignedInt16:
      if (size < 2) return false;
      Out = rtl::ReadLE<std::int16_t>(p);
      return true;
    case bftSignedInt32:
      if (size < 4) return false;
      Out = rtl::ReadLE<std::int32_t>(p);
      return true;
    case bftSignedInt64:
      if (size < 8) return false;
      Out = rtl::ReadLE<std::int64_t>(p);
      return true;
    case bftUnsignedInt8:
      if (size < 1) return false;
      Out = rtl::ReadLE<std::uint8_t>(p);
      return true;
    case bftUnsignedInt16:
      if (size < 2) return false;
      Out = rtl::ReadLE<std::uint16_t>(p);
      return true;
    case bftUnsignedInt32:
      if (size < 4) return false;
      Out = rtl::ReadLE<std::uint32_t>(p);
      return true;
    default:
      return false;
  }
}

// Char and Varchar are viewed in place, up to the first zero byte or DataSize, so the view lives
// only as long as Value's data. Other values are converted into Scratch, and the view then depends
// on Scratch staying unchanged.
std::string_view ExprTextView(const TZDXVariant& Value, std::string& Scratch) {
  if (!Value.IsNull() && (Value.DataType() == bftChar || Value.DataType() == bftVarchar)) {
    const char* p = static_cast<const char*>(Value.pData());
    const auto size = static_cast<std::size_t>(Value.DataSize());
    const void* zero = std::memchr(p, 0, size);
    return std::string_view(p, zero ? static_cast<const char*>(zero) - p : size);
  }
  Scratch = Value.AsAnsiString();
  return Scratch;
}

TZDXCompareResult CompareExprValues(const TZDXVariant& Left, const TZDXVariant& Right,
                                    bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey) {
  // Two readable integers of any widths are compared as int64: int8 -1 against uint32 5 gives
  // cmprLower. A NULL or short integer fails to read and falls through to Compare with the
  // caller's flags.
  if (IsIntegerBaseFieldType(Left.DataType()) && IsIntegerBaseFieldType(Right.DataType())) {
    std::int64_t a = 0, b = 0;
    if (ReadExprInteger(Left, a) && ReadExprInteger(Right, b))
      return a < b ? cmprLower : (a > b ? cmprGreater : cmprEqual);
  }
  return Left.Compare(Right, TrueFalseNullLogic, CaseInsensitive, PartialKey);
}

void CopyExprValue(TZDXVariant& Dest, const TZDXVariant& Source) {
  if (&Dest == &Source) return;
  // A NULL source keeps Dest's buffer through SetNull only when the types match and Dest is not
  // linked. Otherwise Dest is cleared to the source type.
  if (Source.IsNull()) {
    if (Dest.DataType() == Source.DataType() && !Dest.IsDataLinked())
      Dest.SetNull(Source.DataType());
    else
      Dest.Clear(Source.DataType());
    return;
  }
  // A linked Dest is cleared before its data is set.
  if (Dest.IsDataLinked()) Dest.Clear(Source.DataType());
  Dest.SetData(Source.pData(), Source.DataSize(), Source.DataType(), true);
}
