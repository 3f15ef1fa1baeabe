// Value helpers of the expression nodes.
#include "engine/sql/expr/ZDXExprValues.h"

#include <cstring>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "platform/rtl/ByteOrder.h"

bool ComparisonHolds(TZDXDataOperator Op, TZDXCompareResult r, bool ThreeValued) {
  switch (Op) {
    case doEQ:
      return r == cmprEqual;
    case doNE:
      // Without ThreeValued, every result other than cmprEqual makes "<>" hold, including the
      // result for a NULL side.
      return ThreeValued ? (r == cmprLower || r == cmprGreater) : r != cmprEqual;
    case doGT:
      return r == cmprGreater;
    case doLT:
      return r == cmprLower;
    case doGE:
      return r == cmprEqual || r == cmprGreater;
    case doLE:
      return r == cmprEqual || r == cmprLower;
    default:
      throw EZDXException(ZDXErrExprComparisonOperator, {GetOperatorText(Op)});
  }
}

// A logical value is a 16-bit little-endian word, true when nonzero; a NULL, another type or fewer
// than two bytes goes through AsBoolean.
bool ExprBoolean(const TZDXVariant& Value) {
  if (Value.DataType() == bftLogical && !Value.IsNull() && Value.DataSize() >= 2)
    return rtl::ReadLE<std::uint16_t>(Value.pData()) != 0;
  return Value.AsBoolean();
}

// CHAR and VARCHAR bytes are viewed up to the first zero byte, so a 4-byte "ab\0\0" gives "ab".
// Other values are converted into Scratch, so the view holds only while Scratch is unchanged.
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

void CopyExprValue(TZDXVariant& Dest, const TZDXVariant& Source) {
  if (&Dest == &Source) return;
  if (Source.IsNull()) {
    // A NULL keeps Dest's buffer through SetNull only when the type already matches and Dest is
    // not linked; otherwise Clear resets Dest to the source's type.
    if (Dest.DataType() == Source.DataType() && !Dest.IsDataLinked())
      Dest.SetNull(Source.DataType());
    else
      Dest.Clear(Source.DataType());
    return;
  }
  // A Dest linked to bytes it does not own is cleared before the data is set.
  if (Dest.IsDataLinked()) Dest.Clear(Source.DataType());
  Dest.SetData(Source.pData(), Source.DataSize(), Source.DataType(), true);
}
