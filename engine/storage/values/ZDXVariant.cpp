/*
 * Holds a single typed value as a byte buffer (FPData, FDataSize, FDataType), plus a null flag
 * (FIsNull, 0xFF for null) and a link flag. A linked buffer belongs to someone else and is never
 * freed or written in place. Values come in through SetData, TakeBuffer, Assign, LoadFromStream
 * and the SetAs* accessors. They go out through the As* accessors and SaveToStream, and any type
 * change goes through ConvertValue into a freshly allocated block. Owned blocks come from
 * MemoryManager and are reused where their size allows. Arithmetic casts the left value to a
 * common result type and then writes the result back through SetData.
 */
#include "engine/storage/values/ZDXVariant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "engine/storage/values/ZDXStrUtils.h"
#include "engine/storage/values/ZDXVariantText.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/text/Utf.h"

namespace {

bool IsText8(TZDXBaseFieldType t) {
  return t == bftChar || t == bftVarchar;
}


// The stored form of a wide text: UTF-16 little-endian up to its first zero unit,
// then a zero unit.
std::string WideBytes(const std::u16string& Value) {
  // Example: u"ab" gives 6 zero-filled bytes, so the terminator unit is already in place.
  std::size_t n = 0;
  while (n < Value.size() && Value[n] != 0) ++n;
  std::string b((n + 1) * 2, '\0');
  for (std::size_t i = 0; i < n; ++i) rtl::WriteLE<std::uint16_t>(&b[2 * i], Value[i]);
  return b;
}

// units is an upper bound. Reading stops early at a zero unit, which is not stored.
std::u16string WideOf(const std::uint8_t* p, std::int32_t units) {
  std::u16string w;
  for (std::int32_t i = 0; i < units; ++i) {
    const char16_t c = rtl::ReadLE<std::uint16_t>(p + 2 * i);
    if (c == 0) break;
    w.push_back(c);
  }
  return w;
}

[[noreturn]] void RaiseNonNumeric(char Operator) {
  // Any operator other than +, - and * is reported as a division.
  const TZDXError& error = Operator == '+'   ? ZDXErrVariantAddNonNumeric
                           : Operator == '-' ? ZDXErrVariantSubtractNonNumeric
                           : Operator == '*' ? ZDXErrVariantMultiplyNonNumeric
                                             : ZDXErrVariantDivideNonNumeric;
  throw EZDXException(error, {std::string(1, Operator)});
}

class EDivByZero : public rtl::Exception {
 public:
  EDivByZero() : rtl::Exception("Division by zero") {}
};
class EMathError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Signed results must fit their type; unsigned ones wrap in their width.
template <typename T>
T IntegerResult(std::int64_t a, std::int64_t b, char op) {
  // Unsigned results are computed in 64 bits and truncated. Example: uint8 200 + 100 = 300, stored
  // as 44.
  if constexpr (std::is_unsigned_v<T>) {
    const std::uint64_t x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
    switch (op) {
      case '+':
        return static_cast<T>(x + y);
      case '-':
        return static_cast<T>(x - y);
      case '*':
        return static_cast<T>(x * y);
      default:
        if (y == 0) throw EDivByZero();
        return static_cast<T>(x / y);
    }
  } else {
    std::int64_t r;
    bool overflow;
    switch (op) {
      case '+':
        overflow = __builtin_add_overflow(a, b, &r);
        break;
      case '-':
        overflow = __builtin_sub_overflow(a, b, &r);
        break;
      case '*':
        overflow = __builtin_mul_overflow(a, b, &r);
        break;
      default:
        if (b == 0) throw EDivByZero();
        // INT64_MIN / -1 is treated as an overflow before dividing, because the quotient does not
        // fit in 64 bits.
        overflow = a == std::numeric_limits<std::int64_t>::min() && b == -1;
        r = overflow ? 0 : a / b;
        break;
    }
    // Each result is checked against T's range after the 64-bit check. Example: int8 100 + 100 =
    // 200 exceeds 127 and throws EIntOverflow.
    if (overflow || r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max())
      throw EIntOverflow();
    return static_cast<T>(r);
  }
}

// Declared ahead because FloatResult, defined next, calls it with arguments that do not depend on
// the template parameter.
long double Quotient(long double a, long double b, char op);

// The result in the float type T; a quotient too large for T is an overflow.
template <typename T>
T FloatResult(long double a, long double b, char op) {
  // The quotient is computed in long double and then narrowed. Only division checks that finite
  // operands did not give an infinite result. Example: for float, 1e30 / 1e-30 = 1e60 is infinite
  // after narrowing and is reported as an overflow.
  const T r = static_cast<T>(Quotient(a, b, op));
  if (op == '/' && std::isfinite(a) && std::isfinite(b) && !std::isfinite(r))
    throw EMathError("Floating point overflow");
  return r;
}

long double Quotient(long double a, long double b, char op) {
  switch (op) {
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    default:
      // 0/0 and NaN/0 are invalid operations. Any other value divided by 0 is a division by zero.
      if (b == 0) {
        if (a == 0 || std::isnan(a)) throw EMathError("Invalid floating point operation");
        throw EMathError("Floating point division by zero");
      }
      return a / b;
  }
}

}  // namespace

TZDXVariant::TZDXVariant(TZDXBaseFieldType DataType) : FDataType(DataType) {}

TZDXVariant::~TZDXVariant() {
  try {
    Clear(bftUnknown);
  } catch (...) {
    // A destructor must not throw; the memory manager has reported the damage it found.
  }
}

// A linked buffer is only forgotten. An owned one goes back to MemoryManager, with the pointer
// cleared before the call.
void TZDXVariant::FreeOwned() {
  if (FPData != nullptr && !FIsDataLinked) {
    void* p = FPData;
    FPData = nullptr;
    MemoryManager.FreeAndNillMem(p);
  }
  FPData = nullptr;
}

// Leaves a null, unlinked value of DataType with no buffer and size 0.
void TZDXVariant::Clear(TZDXBaseFieldType DataType) {
  FreeOwned();
  FDataType = DataType;
  FDataSize = 0;
  FIsDataLinked = false;
  FIsNull = 0xFF;
}

// Only the null flag changes. The type, size and any owned block stay, ready for reuse.
void TZDXVariant::SetNull(TZDXBaseFieldType /*DataType*/) {
  FIsNull = 0xFF;
}

// An owned block is kept so a later SetData or Assign can write into it. FDataSize is also kept.
void TZDXVariant::ClearKeepingBuffer(TZDXBaseFieldType DataType) {
  if (FPData == nullptr || FIsDataLinked) {
    Clear(DataType);
    return;
  }
  FDataType = DataType;
  FIsNull = 0xFF;
}

// The block is adopted without freeing any current one, so callers clear first. FreeOwned later
// returns it to MemoryManager.
void TZDXVariant::TakeBuffer(void* Buffer, std::int32_t Size, TZDXBaseFieldType DataType) {
  FPData = static_cast<std::uint8_t*>(Buffer);
  FDataSize = Size;
  FDataType = DataType;
  FIsDataLinked = false;
  FIsNull = 0;
}

void TZDXVariant::SetDataType(TZDXBaseFieldType Value) {
  // A null value only changes its type label. A held block is released.
  if (IsNull()) {
    if (FPData != nullptr)
      Clear(Value);
    else
      FDataType = Value;
    return;
  }
  try {
    Cast(Value);
  } catch (...) {
    // A value that cannot be converted becomes null in the new type instead of raising.
    Clear(Value);
  }
}

void TZDXVariant::Assign(const TZDXVariant& Source, bool CopyDataFlag) {
  if (&Source == this) return;
  // A copy goes into the owned block when that holds the bytes, by SetData's rule
  // (a BLOB's block is exactly as large as its bytes): a parameter bound again
  // at every run takes no block per run. The source may be linked to this block.
  if (CopyDataFlag && !Source.IsNull() && Source.FDataSize > 0 && FPData != nullptr && !FIsDataLinked) {
    const std::int64_t room = MemoryManager.GetMemoryBufferSize(FPData);
    if (IsBlobBaseFieldType(Source.FDataType) ? room == Source.FDataSize : room >= Source.FDataSize) {
      // memmove, not memcpy, because Source may be linked into this very block.
      std::memmove(FPData, Source.FPData, static_cast<std::size_t>(Source.FDataSize));
      FDataType = Source.FDataType;
      FDataSize = Source.FDataSize;
      FIsNull = Source.FIsNull;
      FIsDataLinked = false;
      return;
    }
  }
  // The copy is taken before the owned block goes: the source may point into it.
  std::uint8_t* copy = nullptr;
  if (CopyDataFlag && !Source.IsNull()) {
    copy = MemoryManager.GetMemAs<std::uint8_t>(Source.FDataSize);
    std::memcpy(copy, Source.FPData, static_cast<std::size_t>(Source.FDataSize));
  }
  const TZDXBaseFieldType type = Source.FDataType;
  const std::int32_t size = Source.FDataSize;
  const std::uint8_t isNull = Source.FIsNull;
  const bool sourceHasBuffer = Source.FPData != nullptr;
  std::uint8_t* const linked = Source.FPData;
  const bool sourceIsNull = Source.IsNull();
  Clear(bftUnknown);
  FDataType = type;
  FDataSize = size;
  FIsNull = isNull;
  FIsDataLinked = !CopyDataFlag;
  // A null source yields a null, unlinked value of its type with no buffer. No copy was made in
  // this case.
  if (sourceIsNull) {
    FIsDataLinked = false;
    FDataSize = sourceHasBuffer ? FDataSize : 0;
    FIsNull = 0xFF;
    return;
  }
  // Without copying, this value reads Source's bytes in place and never frees them, so they must
  // outlive it.
  FPData = CopyDataFlag ? copy : linked;
}

void TZDXVariant::SetData(const void* Buffer, std::int32_t Size, TZDXBaseFieldType DataType,
                          bool CopyDataFlag) {
  if (CopyDataFlag) {
    // An owned block that holds Size bytes is used again (a value read field after
    // field takes no block per field), except for a BLOB: its block is exactly as
    // large as its bytes, which is how a BLOB without a known size is measured.
    bool reuse = FPData != nullptr && !FIsDataLinked;
    // Example: an owned 32-byte block holding 10 bytes takes a 20-byte Varchar in place. A 20-byte
    // BLOB, however, needs a block of exactly 20 bytes.
    if (reuse && IsBlobBaseFieldType(DataType))
      reuse = MemoryManager.GetMemoryBufferSize(FPData) == Size;
    else if (reuse)
      reuse = FDataSize == Size || MemoryManager.GetMemoryBufferSize(FPData) >= Size;
    if (!reuse) {
      // Clear frees the old owned block before the new one is taken.
      Clear(DataType);
      FPData = MemoryManager.GetMemAs<std::uint8_t>(Size);
    }
    std::memcpy(FPData, Buffer, static_cast<std::size_t>(Size));
    FIsDataLinked = false;
  } else {
    Clear(DataType);
    // A linked buffer is only read.
    FPData = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(Buffer));
    FIsDataLinked = true;
  }
  FDataType = DataType;
  FDataSize = Size;
  FIsNull = 0;
}

bool TZDXVariant::CopyDataToAddress(void* Buffer, std::int32_t MaxSize) const {
  if (IsNull()) return false;
  // A MaxSize of -1 means there is no limit. Otherwise, a value larger than the buffer raises
  // instead of being cut short.
  if (MaxSize != -1 && MaxSize < FDataSize) throw EZDXException(ZDXErrVariantBufferSizeExceeded);
  // A text of at most one byte holds only its terminator, so nothing is copied and false is
  // returned.
  if (IsStringDataType() && FDataSize <= 1) return false;
  std::memcpy(Buffer, FPData, static_cast<std::size_t>(FDataSize));
  return true;
}

// The stream holds a type byte and a null byte. A value that is not null is followed by a 4-byte
// little-endian size and that many data bytes.
void TZDXVariant::LoadFromStream(rtl::TStream& Stream) {
  Clear(bftUnknown);
  std::uint8_t type = 0, null = 0;
  ReadStreamChecked(&type, 1, Stream, ZDXErrVariantReadType.Code);
  if (type > bftBFile) throw EZDXException(ZDXErrVariantUnknownType, {type});
  ReadStreamChecked(&null, 1, Stream, ZDXErrVariantReadNull.Code);
  FDataType = static_cast<TZDXBaseFieldType>(type);
  // A null value carries no size or data, only its type.
  if (null != 0) return;
  std::uint8_t sizeBytes[4];
  ReadStreamChecked(sizeBytes, 4, Stream, ZDXErrVariantReadSize.Code);
  const std::int32_t size = rtl::ReadLE<std::int32_t>(sizeBytes);
  bool valid;
  const TZDXBaseFieldType t = FDataType;
  // Text and byte types need at least one byte. Wide text needs an even size of at least 2. Every
  // other known type must match its fixed size. Unknown and BFile values cannot be loaded.
  if (IsText8(t) || t == bftBytes || t == bftVarBytes || IsBlobBaseFieldType(t))
    valid = size >= 1;
  else if (IsWideStringBaseFieldType(t))
    valid = size >= 2 && size % 2 == 0;
  else if (t == bftUnknown || t == bftBFile)
    valid = false;
  else
    valid = size == GetDataSize(t, 0);
  if (!valid) throw EZDXException(ZDXErrVariantInvalidSize, {size, BaseFieldTypeName(t)});
  // A size beyond the end of the stream is a short read, found before any allocation.
  const std::int64_t left = Stream.Size() - Stream.Position();
  if (size > left)
    throw EZDXException(ZDXErrVariantReadData,
                        {Stream.Position(), Stream.Size(), size, left < 0 ? 0 : left});
  // The block is freed if the read or the terminator check throws. Release hands it to TakeBuffer
  // only after both succeed.
  TZDXMemBlock<std::uint8_t> block(size);
  ReadStreamChecked(block.Get(), size, Stream, ZDXErrVariantReadData.Code);
  const std::uint8_t* b = block.Get();
  // 8-bit text must end in a zero byte and wide text in a zero unit. Other types need no
  // terminator.
  const bool terminated =
      IsText8(t) ? b[size - 1] == 0
                 : !IsWideStringBaseFieldType(t) || (b[size - 1] == 0 && b[size - 2] == 0);
  if (!terminated) throw EZDXException(ZDXErrVariantUnterminatedText);
  TakeBuffer(block.Release(), size, t);
}

void TZDXVariant::SaveToStream(rtl::TStream& Stream) const {
  const std::uint8_t type = FDataType;
  // The null byte is written as 0xFF or 0, the same values LoadFromStream tests against zero.
  const std::uint8_t null = IsNull() ? 0xFF : 0;
  WriteStreamChecked(&type, 1, Stream, ZDXErrVariantWriteType.Code);
  WriteStreamChecked(&null, 1, Stream, ZDXErrVariantWriteNull.Code);
  if (null != 0) return;
  std::uint8_t sizeBytes[4];
  rtl::WriteLE<std::int32_t>(sizeBytes, FDataSize);
  WriteStreamChecked(sizeBytes, 4, Stream, ZDXErrVariantWriteSize.Code);
  WriteStreamChecked(FPData, FDataSize, Stream, ZDXErrVariantWriteData.Code);
}

std::int32_t TZDXVariant::StrLen() const {
  if (IsNull() || !IsStringDataType()) return -1;
  // The result counts units without the terminator. Example: a wide value of 8 bytes has length 3.
  return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

void TZDXVariant::Unlink() {
  // The linked bytes are copied into an owned block so they can be changed or resized. The linked
  // source is left untouched.
  if (FPData == nullptr || !FIsDataLinked) return;
  auto* copy = MemoryManager.GetMemAs<std::uint8_t>(FDataSize);
  std::memcpy(copy, FPData, static_cast<std::size_t>(FDataSize));
  FPData = copy;
  FIsDataLinked = false;
}

void TZDXVariant::Cast(TZDXBaseFieldType NewDataType) {
  if (NewDataType == FDataType) return;
  if (IsNull()) {
    Clear(NewDataType);
    return;
  }
  // Turning a CLOB into a Varchar only appends a zero byte in place. Example: 5 bytes become 6.
  if (FDataType == bftClob && NewDataType == bftVarchar) {
    Unlink();
    MemoryManager.ReallocMem(FPData, static_cast<std::int64_t>(FDataSize) + 1, false);
    FPData[FDataSize] = 0;
    ++FDataSize;
    FDataType = bftVarchar;
    return;
  }
  std::int32_t size = 0;
  // ConvertValue returns a new block of size bytes. The old block is freed by Clear before the new
  // one is adopted.
  void* converted = ConvertValue(FPData, FDataSize, FDataType, NewDataType, size);
  Clear(NewDataType);
  TakeBuffer(converted, size, NewDataType);
}

void TZDXVariant::InvertValue() {
  if (IsNull()) return;
  // The value is unlinked first, so negation never writes into a borrowed buffer.
  Unlink();
  std::uint8_t* p = FPData;
  switch (FDataType) {
    case bftSignedInt8:
      rtl::WriteLE<std::int8_t>(p, static_cast<std::int8_t>(-rtl::ReadLE<std::int8_t>(p)));
      return;
    case bftSignedInt16:
      rtl::WriteLE<std::int16_t>(p, static_cast<std::int16_t>(-rtl::ReadLE<std::int16_t>(p)));
      return;
    case bftSignedInt32: {
      const std::int32_t v = rtl::ReadLE<std::int32_t>(p);
      // INT32_MIN has no positive counterpart in 32 bits.
      if (v == std::numeric_limits<std::int32_t>::min()) throw EIntOverflow();
      rtl::WriteLE<std::int32_t>(p, -v);
      return;
    }
    case bftSignedInt64: {
      const std::int64_t v = rtl::ReadLE<std::int64_t>(p);
      if (v == std::numeric_limits<std::int64_t>::min()) throw EIntOverflow();
      rtl::WriteLE<std::int64_t>(p, -v);
      return;
    }
    case bftUnsignedInt8:
      // Unsigned negation wraps in the type's width. Example: uint8 1 becomes 255.
      rtl::WriteLE<std::uint8_t>(p, static_cast<std::uint8_t>(0u - rtl::ReadLE<std::uint8_t>(p)));
      return;
    case bftUnsignedInt16:
      rtl::WriteLE<std::uint16_t>(p,
                                  static_cast<std::uint16_t>(0u - rtl::ReadLE<std::uint16_t>(p)));
      return;
    case bftUnsignedInt32: {
      const std::uint32_t v = rtl::ReadLE<std::uint32_t>(p);
      if (v == 2147483648u) throw EIntOverflow();
      rtl::WriteLE<std::uint32_t>(p, 0u - v);
      return;
    }
    case bftSingle:
      rtl::WriteLE<float>(p, -rtl::ReadLE<float>(p));
      return;
    case bftDouble:
    case bftCurrency:
      rtl::WriteLE<double>(p, -rtl::ReadLE<double>(p));
      return;
    // Only the first 10 bytes of a long double are stored and copied.
    case bftExtended: {
      long double v = 0;
      std::memcpy(&v, p, 10);
      v = -v;
      std::memcpy(p, &v, 10);
      return;
    }
    case bftDate: {
      // The empty date has no negation and stays empty.
      const std::int32_t v = rtl::ReadLE<std::int32_t>(p);
      if (v != ZDXEmptyDate) rtl::WriteLE<std::int32_t>(p, -v);
      return;
    }
    case bftLogical:
      // A nonzero logical becomes 0, and 0 becomes 0xFFFF.
      rtl::WriteLE<std::uint16_t>(p, rtl::ReadLE<std::uint16_t>(p) != 0 ? 0 : 0xFFFF);
      return;
    default:
      throw EZDXException(ZDXErrVariantInvertNonNumeric, {BaseFieldTypeName(FDataType)});
  }
}

void TZDXVariant::Arithmetic(const TZDXVariant& Value, char Op) {
  // Both operands map to one result type. Only the types listed here take part, and text takes
  // part only in '+'.
  const TZDXBaseFieldType type = GetResultBaseFieldType(FDataType, Value.FDataType, false);
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftLogical:
      break;
    default:
      RaiseNonNumeric(Op);
  }
  if (IsStringBaseFieldType(type) && Op != '+') RaiseNonNumeric(Op);
  // The left value is converted to the result type first. The right value is read through the
  // accessor of that type.
  Cast(type);
  if (IsText8(type)) {
    // For text, '+' means concatenation, rebuilt through the string setter.
    const std::string text = AsAnsiString() + Value.AsAnsiString();
    Clear(type);
    SetAsAnsiString(text);
    return;
  }
  if (IsWideStringBaseFieldType(type)) {
    const std::u16string text = AsWideString() + Value.AsWideString();
    Clear(type);
    SetAsWideString(text);
    return;
  }
  // 10 bytes is the largest fixed size written here, which is the extended type.
  std::uint8_t result[10] = {};
  std::int32_t size = GetDataSize(type, 0);
  switch (type) {
    case bftSignedInt8:
      rtl::WriteLE<std::int8_t>(result,
                                IntegerResult<std::int8_t>(AsInt64(), Value.AsShortint(), Op));
      break;
    case bftSignedInt16:
      rtl::WriteLE<std::int16_t>(result,
                                 IntegerResult<std::int16_t>(AsInt64(), Value.AsSmallint(), Op));
      break;
    case bftSignedInt32:
      rtl::WriteLE<std::int32_t>(result,
                                 IntegerResult<std::int32_t>(AsInt64(), Value.AsInteger(), Op));
      break;
    case bftSignedInt64:
      rtl::WriteLE<std::int64_t>(result,
                                 IntegerResult<std::int64_t>(AsInt64(), Value.AsInt64(), Op));
      break;
    case bftUnsignedInt8:
      rtl::WriteLE<std::uint8_t>(result,
                                 IntegerResult<std::uint8_t>(AsInt64(), Value.AsByte(), Op));
      break;
    case bftUnsignedInt16:
      rtl::WriteLE<std::uint16_t>(result,
                                  IntegerResult<std::uint16_t>(AsInt64(), Value.AsWord(), Op));
      break;
    case bftUnsignedInt32:
      rtl::WriteLE<std::uint32_t>(result,
                                  IntegerResult<std::uint32_t>(AsInt64(), Value.AsCardinal(), Op));
      break;
    case bftSingle:
      rtl::WriteLE<float>(result, FloatResult<float>(AsSingle(), Value.AsSingle(), Op));
      break;
    case bftDouble:
      rtl::WriteLE<double>(result, FloatResult<double>(AsDouble(), Value.AsDouble(), Op));
      break;
    case bftCurrency:
      rtl::WriteLE<double>(result, FloatResult<double>(AsCurrency(), Value.AsCurrency(), Op));
      break;
    case bftExtended: {
      const long double r = FloatResult<long double>(AsExtended(), Value.AsExtended(), Op);
      std::memcpy(result, &r, 10);
      break;
    }
    case bftDate:
      rtl::WriteLE<std::int32_t>(result,
                                 IntegerResult<std::int32_t>(AsZDXDate(), Value.AsZDXDate(), Op));
      break;
    case bftTime:
      rtl::WriteLE<std::int32_t>(result,
                                 IntegerResult<std::int32_t>(AsZDXTime(), Value.AsZDXTime(), Op));
      break;
    case bftDateTime: {
      const TZDXDateTime a = AsZDXDateTime(), b = Value.AsZDXDateTime();
      std::int64_t date = IntegerResult<std::int32_t>(a.Date, b.Date, Op);
      // Dates and times are combined part by part, each checked as a 32-bit integer.
      std::int64_t time = IntegerResult<std::int32_t>(a.Time, b.Time, Op);
      // Whole days of a time past midnight move into the date; a negative time stays.
      if (time >= rtl::MSecsPerDay) {
        date = IntegerResult<std::int32_t>(date, time / rtl::MSecsPerDay, '+');
        time %= rtl::MSecsPerDay;
      }
      rtl::WriteLE<std::int32_t>(result, static_cast<std::int32_t>(date));
      rtl::WriteLE<std::int32_t>(result + 4, static_cast<std::int32_t>(time));
      break;
    }
    case bftLogical:
      // Every operator on two logicals gives their OR.
      rtl::WriteLE<std::uint16_t>(result, AsBoolean() || Value.AsBoolean() ? 0xFFFF : 0);
      break;
    default:
      RaiseNonNumeric(Op);
  }
  // The bytes are copied, reusing this value's owned block when it is large enough.
  SetData(result, size, type, true);
}

void TZDXVariant::Add(const TZDXVariant& Value) {
  // With a null right side, text keeps its value (null concatenates as nothing), while any other
  // type becomes null.
  if (Value.IsNull()) {
    if (!IsStringDataType()) SetNull();
    return;
  }
  if (IsNull()) {
    // A null text takes a copy of the right side. A null of another type stays null.
    if (IsStringDataType()) Assign(Value, true);
    return;
  }
  Arithmetic(Value, '+');
}

void TZDXVariant::Sub(const TZDXVariant& Value) {
  // A null on either side gives a null result.
  if (Value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  Arithmetic(Value, '-');
}

void TZDXVariant::Mul(const TZDXVariant& Value) {
  if (Value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  Arithmetic(Value, '*');
}

void TZDXVariant::Division(const TZDXVariant& Value) {
  if (Value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  // Engine exceptions pass through unchanged. Any other std::exception is wrapped with its message
  // as a division error.
  try {
    Arithmetic(Value, '/');
  } catch (const EZDXException&) {
    throw;
  } catch (const std::exception& e) {
    throw EZDXException(ZDXErrVariantDivision, {std::string(e.what())});
  }
}

TZDXCompareResult TZDXVariant::Compare(const TZDXVariant& Value, bool TrueFalseNullLogic,
                                       bool CaseInsensitive, bool PartialKey) const {
  // Texts take part by characters; an 8-bit text's size counts bytes of UTF-8.
  std::int32_t length = -1;
  // For a partial key, Value's text sets the compare length in code points, not bytes. Example:
  // "é" is 2 UTF-8 bytes but counts as 1. A length of -1 compares the whole value.
  if (PartialKey && Value.StrLen() >= 0)
    length = static_cast<std::int32_t>(Value.IsWideStringDataType()
                                           ? text::CodePointCount(Value.AsWideString())
                                           : text::CodePointCount(Value.AsAnsiString()));
  const TZDXCompareResult r =
      CompareValues(FPData, Value.FPData, FDataType, Value.FDataType, IsNull(), Value.IsNull(),
                    length, CaseInsensitive, LOCALE_USER_DEFAULT, FDataSize, Value.FDataSize);
  // When null results are not kept, null sorts below every value and two nulls compare equal.
  if (TrueFalseNullLogic) return r;
  switch (r) {
    case cmprLeftNull:
      return cmprLower;
    case cmprRightNull:
      return cmprGreater;
    case cmprBothNull:
      return cmprEqual;
    default:
      return r;
  }
}

void TZDXVariant::TryToReduceWideStringToAnsiString() {
  if (!IsWideStringDataType()) return;
  // A null wide value becomes a null Varchar. A value that cannot be held as 8-bit text stays
  // wide.
  if (IsNull()) {
    Clear(bftVarchar);
    return;
  }
  const std::u16string wide = AsWideString();
  if (!WideFitsText8(wide)) return;
  const std::string text = WideToText8(wide);
  Clear(bftVarchar);
  SetAsAnsiString(text);
}

// ---------------------------------------------------------------------------
// Typed accessors

void TZDXVariant::SetTyped(TZDXBaseFieldType Own, const void* Value, std::int32_t Size) {
  // A value already of type Own, owned, not text and of the same size is overwritten in place.
  // Otherwise a new block is built.
  TZDXBaseFieldType t = FDataType;
  if (t != Own || FPData == nullptr || IsStringBaseFieldType(t) || FIsDataLinked ||
      FDataSize != Size) {
    if (FPData != nullptr) Clear(t);
    // A value with a known type keeps it, and the input is converted from Own into that type. Only
    // an unknown type adopts Own.
    if (t == bftUnknown) {
      t = Own;
      FDataType = Own;
    }
    FIsDataLinked = false;
    // An empty text, meaning only a terminator, leaves the value null.
    if (IsStringBaseFieldType(Own) && Size <= (IsWideStringBaseFieldType(Own) ? 2 : 1)) return;
    void* buffer = nullptr;
    std::int32_t size = 0;
    if (t == Own)
      CopyValueToNewMemory(Own, Value, buffer, size);
    else
      buffer = ConvertValue(Value, -1, Own, t, size);
    FPData = static_cast<std::uint8_t*>(buffer);
    FDataSize = size;
    // If the conversion returns no block, the value stays null.
    FIsNull = buffer != nullptr ? 0 : 0xFF;
  } else {
    std::memcpy(FPData, Value, static_cast<std::size_t>(FDataSize));
    FIsNull = 0;
  }
  FIsDataLinked = false;
}

void TZDXVariant::GetTyped(TZDXBaseFieldType Own, void* Out, std::int32_t Size) const {
  if (IsNull()) throw EZDXException(ZDXErrVariantIsNull);
  // Out is zeroed first, so a shorter converted result leaves zero bytes after it.
  std::memset(Out, 0, static_cast<std::size_t>(Size));
  if (Own == FDataType) {
    // With MaxSize equal to Size, a stored value larger than Out raises.
    CopyDataToAddress(Out, Size);
    return;
  }
  std::int32_t size = 0;
  const auto block =
      TZDXMemBlock<void>::Adopt(ConvertValue(FPData, FDataSize, FDataType, Own, size));
  std::memcpy(Out, block.Get(), static_cast<std::size_t>(size < Size ? size : Size));
}

void* TZDXVariant::TextBlock(TZDXBaseFieldType Own, std::int32_t& Size) const {
  // The caller owns the returned block and sets Size to its byte count.
  return ConvertValue(FPData, FDataSize, FDataType, Own, Size);
}

// Each pair moves a value through a little-endian byte buffer of the type's fixed size into
// GetTyped or SetTyped.
#define ZDX_FIXED_ACCESSORS(Name, CType, Own)  \
  CType TZDXVariant::As##Name() const {        \
    std::uint8_t b[sizeof(CType)];             \
    GetTyped(Own, b, GetDataSize(Own, 0));     \
    return rtl::ReadLE<CType>(b);              \
  }                                            \
  void TZDXVariant::SetAs##Name(CType Value) { \
    std::uint8_t b[sizeof(CType)];             \
    rtl::WriteLE<CType>(b, Value);             \
    SetTyped(Own, b, GetDataSize(Own, 0));     \
  }

ZDX_FIXED_ACCESSORS(Shortint, std::int8_t, bftSignedInt8)
ZDX_FIXED_ACCESSORS(Smallint, std::int16_t, bftSignedInt16)
ZDX_FIXED_ACCESSORS(Integer, std::int32_t, bftSignedInt32)
ZDX_FIXED_ACCESSORS(Int64, std::int64_t, bftSignedInt64)
ZDX_FIXED_ACCESSORS(Byte, std::uint8_t, bftUnsignedInt8)
ZDX_FIXED_ACCESSORS(Word, std::uint16_t, bftUnsignedInt16)
ZDX_FIXED_ACCESSORS(Cardinal, std::uint32_t, bftUnsignedInt32)
ZDX_FIXED_ACCESSORS(Single, float, bftSingle)
ZDX_FIXED_ACCESSORS(Double, double, bftDouble)
ZDX_FIXED_ACCESSORS(ZDXDate, std::int32_t, bftDate)
ZDX_FIXED_ACCESSORS(ZDXTime, std::int32_t, bftTime)
ZDX_FIXED_ACCESSORS(Currency, double, bftCurrency)

#undef ZDX_FIXED_ACCESSORS

long double TZDXVariant::AsExtended() const {
  // Only 10 bytes are filled, and the rest of the buffer stays zero.
  std::uint8_t b[16] = {};
  GetTyped(bftExtended, b, 10);
  long double v = 0;
  std::memcpy(&v, b, 10);
  return v;
}

void TZDXVariant::SetAsExtended(long double Value) {
  std::uint8_t b[16] = {};
  std::memcpy(b, &Value, 10);
  SetTyped(bftExtended, b, 10);
}

TZDXDateTime TZDXVariant::AsZDXDateTime() const {
  std::uint8_t b[8];
  GetTyped(bftDateTime, b, 8);
  return {rtl::ReadLE<std::int32_t>(b), rtl::ReadLE<std::int32_t>(b + 4)};
}

void TZDXVariant::SetAsZDXDateTime(const TZDXDateTime& Value) {
  std::uint8_t b[8];
  rtl::WriteLE<std::int32_t>(b, Value.Date);
  rtl::WriteLE<std::int32_t>(b + 4, Value.Time);
  SetTyped(bftDateTime, b, 8);
}

bool TZDXVariant::AsBoolean() const {
  std::uint8_t b[2];
  GetTyped(bftLogical, b, 2);
  return rtl::ReadLE<std::uint16_t>(b) != 0;
}

void TZDXVariant::SetAsBoolean(bool Value) {
  std::uint8_t b[2];
  rtl::WriteLE<std::uint16_t>(b, Value ? 0xFFFF : 0);
  SetTyped(bftLogical, b, 2);
}

rtl::TDateTime TZDXVariant::AsTDate() const {
  return ZDXDateToTDate(AsZDXDate());
}
void TZDXVariant::SetAsTDate(rtl::TDateTime Value) {
  SetAsZDXDate(TDateToZDXDate(Value));
}
rtl::TDateTime TZDXVariant::AsTTime() const {
  return ZDXTimeToTTime(AsZDXTime());
}
void TZDXVariant::SetAsTTime(rtl::TDateTime Value) {
  SetAsZDXTime(TTimeToZDXTime(Value));
}
rtl::TDateTime TZDXVariant::AsTDateTime() const {
  return ZDXDateTimeToTDateTime(AsZDXDateTime());
}
void TZDXVariant::SetAsTDateTime(rtl::TDateTime Value) {
  SetAsZDXDateTime(TDateTimeToZDXDateTime(Value));
}

std::string TZDXVariant::AsAnsiString() const {
  if (IsNull()) return {};
  // 8-bit text is read directly, up to its first zero byte or FDataSize bytes.
  if (IsText8(FDataType)) {
    const char* c = reinterpret_cast<const char*>(FPData);
    return std::string(c, strnlen(c, static_cast<std::size_t>(FDataSize)));
  }
  std::int32_t size = 0;
  const auto block = TZDXMemBlock<char>::Adopt(static_cast<char*>(TextBlock(bftVarchar, size)));
  // The converted text's size includes its terminator, which is left out here.
  return std::string(block.Get(), static_cast<std::size_t>(size > 0 ? size - 1 : 0));
}

void TZDXVariant::SetAsAnsiString(const std::string& Value) {
  // strlen stops at any embedded zero. The size passed on includes the terminator byte.
  const std::size_t n = std::strlen(Value.c_str());
  SetTyped(bftVarchar, Value.c_str(), static_cast<std::int32_t>(n + 1));
}

std::u16string TZDXVariant::AsWideString() const {
  if (IsNull()) return {};
  if (IsWideStringDataType()) return WideOf(FPData, FDataSize / 2);
  std::int32_t size = 0;
  const auto block =
      TZDXMemBlock<std::uint8_t>::Adopt(static_cast<std::uint8_t*>(TextBlock(bftWideVarchar, size)));
  // size / 2 - 1 leaves out the terminator unit. Example: 8 bytes give 3 units.
  std::u16string w(static_cast<std::size_t>(size > 0 ? size / 2 - 1 : 0), u'\0');
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = rtl::ReadLE<std::uint16_t>(block.Get() + 2 * i);
  return w;
}

void TZDXVariant::SetAsWideString(const std::u16string& Value) {
  const std::string bytes = WideBytes(Value);
  SetTyped(bftWideVarchar, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

rtl::Variant TZDXVariant::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  // BLOBs come back as 8-bit strings. All float types are read as double, and dates and times are
  // read as date values.
  switch (FDataType) {
    case bftChar:
    case bftVarchar:
    case bftBlob:
      return rtl::Variant::FromString(AsAnsiString());
    case bftWideChar:
    case bftWideVarchar:
      return rtl::Variant::FromOleStr(AsWideString());
    case bftSignedInt8:
      return rtl::Variant::FromShortInt(AsShortint());
    case bftSignedInt16:
      return rtl::Variant::FromSmallint(AsSmallint());
    case bftSignedInt32:
      return rtl::Variant::FromInteger(AsInteger());
    case bftSignedInt64:
      return rtl::Variant::FromInt64(AsInt64());
    case bftUnsignedInt8:
      return rtl::Variant::FromByte(AsByte());
    case bftUnsignedInt16:
      return rtl::Variant::FromWord(AsWord());
    case bftUnsignedInt32:
      return rtl::Variant::FromLongWord(AsCardinal());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return rtl::Variant::FromDouble(AsDouble());
    case bftDate:
      return rtl::Variant::FromDate(AsTDate());
    case bftTime:
      return rtl::Variant::FromDate(AsTTime());
    case bftDateTime:
      return rtl::Variant::FromDate(AsTDateTime());
    case bftLogical:
      return rtl::Variant::FromBoolean(AsBoolean());
    default:
      throw EZDXException(ZDXErrVariantUnsupportedType, {BaseFieldTypeName(FDataType)});
  }
}

void TZDXVariant::SetAsVariant(const rtl::Variant& Value) {
  const std::uint16_t kind = Value.VarType();
  switch (kind) {
    case rtl::varEmpty:
    case rtl::varNull:
      // Empty and null variants only set the null flag and keep the current type.
      SetNull();
      return;
    case rtl::varSmallint:
      SetAsSmallint(static_cast<std::int16_t>(Value.IntegerValue()));
      return;
    case rtl::varInteger:
      SetAsInteger(static_cast<std::int32_t>(Value.IntegerValue()));
      return;
    case rtl::varSingle:
      SetAsSingle(static_cast<float>(Value.FloatValue()));
      return;
    case rtl::varDouble:
      SetAsDouble(Value.FloatValue());
      return;
    case rtl::varCurrency:
      SetAsCurrency(Value.FloatValue());
      return;
    case rtl::varDate:
      SetAsTDateTime(Value.FloatValue());
      return;
    case rtl::varOleStr:
      SetAsWideString(Value.WideValue());
      return;
    case rtl::varBoolean:
      SetAsBoolean(Value.BooleanValue());
      return;
    case rtl::varShortInt:
      SetAsShortint(static_cast<std::int8_t>(Value.IntegerValue()));
      return;
    case rtl::varByte:
      SetAsByte(static_cast<std::uint8_t>(Value.IntegerValue()));
      return;
    case rtl::varWord:
      SetAsWord(static_cast<std::uint16_t>(Value.IntegerValue()));
      return;
    case rtl::varLongWord:
      SetAsCardinal(static_cast<std::uint32_t>(Value.IntegerValue()));
      return;
    case rtl::varInt64:
      SetAsInt64(Value.IntegerValue());
      return;
    default:
      break;
  }
  // Kinds from 256 to 287 are taken as text: varUString as wide text and every other kind in that
  // range as 8-bit text.
  if (kind >= 256 && kind <= 287) {
    if (kind == rtl::varUString)
      SetAsWideString(Value.WideValue());
    else
      SetAsAnsiString(Value.StringValue());
    return;
  }
  throw EZDXException(ZDXErrVariantUnsupportedKind, {std::to_string(kind)});
}
