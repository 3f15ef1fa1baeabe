// TZDXVariant: the engine's typed, nullable value.
//
// A value keeps its bytes in the stored form of its storage type (texts with a
// terminating zero character, BLOBs as their bare bytes, everything else in its
// fixed-size form) and converts on the way in and out of the typed accessors. Its
// buffer is either owned (a block of MemoryManager) or linked: a linked buffer
// belongs to somebody else (a record buffer, another value), must outlive the
// value's use of it, and is never freed, resized or written by the value.
//
// A value is NULL when its null flag is set or it has no buffer; an empty text is
// never stored. Not thread-safe: a value belongs to one owner at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariantConvert.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

// An integer result that does not fit its type. Raised by the arithmetic of
// TZDXVariant; not an engine error, so Division reports it as a division error.
class EIntOverflow : public rtl::Exception {
 public:
  EIntOverflow() : rtl::Exception("Integer overflow") {}
};

class TZDXVariant {
 public:
  // A NULL value of DataType: no buffer, size 0, not linked.
  explicit TZDXVariant(TZDXBaseFieldType DataType = bftUnknown);
  virtual ~TZDXVariant();
  TZDXVariant(const TZDXVariant&) = delete;
  TZDXVariant& operator=(const TZDXVariant&) = delete;

  TZDXBaseFieldType DataType() const { return FDataType; }
  // A NULL value only changes its type (an owned buffer is released); any other
  // is cast, and when the cast fails it becomes NULL of the new type, silently.
  void SetDataType(TZDXBaseFieldType Value);
  std::int32_t DataSize() const { return FDataSize; }
  const void* pData() const { return FPData; }
  bool IsDataLinked() const { return FIsDataLinked; }
  bool IsNull() const { return FIsNull != 0 || FPData == nullptr; }

  // Releases an owned buffer; the value becomes a NULL of DataType.
  void Clear(TZDXBaseFieldType DataType);
  // Sets the null flag only: type, size and buffer stay. The argument is not used.
  void SetNull(TZDXBaseFieldType DataType = bftUnknown);
  // A NULL of DataType, as Clear makes it, that keeps an owned buffer for the
  // next copy of as many bytes to reuse (a linked buffer is let go).
  void ClearKeepingBuffer(TZDXBaseFieldType DataType);
  // Takes Source's type, size and null flag; its bytes are copied into an owned
  // buffer with CopyDataFlag (the own one when it holds them, as SetData), linked
  // otherwise.
  void Assign(const TZDXVariant& Source, bool CopyDataFlag);
  // Takes Size bytes at Buffer as a non-NULL value of DataType: copied (into the
  // own buffer when it is owned and of exactly Size bytes) or linked.
  void SetData(const void* Buffer, std::int32_t Size, TZDXBaseFieldType DataType,
               bool CopyDataFlag);
  // Copies all DataSize bytes to Buffer. False for NULL and for an empty text;
  // raises 20056 when MaxSize is not -1 and smaller than DataSize.
  bool CopyDataToAddress(void* Buffer, std::int32_t MaxSize) const;

  // The value stream: type byte, null byte (0 or 0xFF), and for a value that is
  // not NULL a 32-bit size and the bytes. Reading checks every field before it is
  // used; a damaged stream gives an engine error and leaves the value NULL.
  void LoadFromStream(rtl::TStream& Stream);
  void SaveToStream(rtl::TStream& Stream) const;

  bool IsNumericDataType() const { return IsNumericBaseFieldType(FDataType); }
  bool IsStringDataType() const { return IsStringBaseFieldType(FDataType); }
  bool IsWideStringDataType() const { return IsWideStringBaseFieldType(FDataType); }
  bool IsBlobDataType() const { return IsBlobBaseFieldType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeBaseFieldType(FDataType); }
  // Characters of a text value, from its size; -1 for NULL or a value of another type.
  std::int32_t StrLen() const;

  // Converts in place. A NULL value only takes the type; a failed conversion
  // (30051, 30052) leaves the value unchanged.
  void Cast(TZDXBaseFieldType NewDataType);
  // Unary minus in place; logical NOT for bftLogical; 30123 for other types.
  void InvertValue();
  // Arithmetic in place on this value in the promoted type of both operands.
  // Strings concatenate under Add (a NULL text acting as the empty text); any other
  // NULL operand gives NULL. Signed integer results that do not fit their type
  // raise EIntOverflow; unsigned ones wrap in their width.
  void Add(const TZDXVariant& Value);
  void Sub(const TZDXVariant& Value);
  void Mul(const TZDXVariant& Value);
  // Integer quotients truncate toward zero. A division by zero and any other
  // error that is not an engine error raise 30128 "Division error: %s".
  void Division(const TZDXVariant& Value);
  // Orders this value against Value (CompareValues). With TrueFalseNullLogic a
  // NULL side gives cmprLeftNull, cmprRightNull or cmprBothNull; without it NULL
  // sorts below every value and two NULLs are equal. PartialKey compares only as
  // many characters as Value's text has.
  TZDXCompareResult Compare(const TZDXVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                            bool PartialKey) const;
  // A wide text that converts to 8-bit text and back unchanged becomes a bftVarchar value.
  void TryToReduceWideStringToAnsiString();

  // Typed accessors. A setter stores its own type while the value is still
  // bftUnknown and converts into the value's type otherwise; an empty text leaves
  // the value NULL. A getter converts from the stored type; reading NULL gives the
  // empty text for the text accessors and raises 30016 "Value is Null" for the others.
  std::int8_t AsShortint() const;
  void SetAsShortint(std::int8_t Value);
  std::int16_t AsSmallint() const;
  void SetAsSmallint(std::int16_t Value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t Value);
  std::int64_t AsInt64() const;
  void SetAsInt64(std::int64_t Value);
  std::uint8_t AsByte() const;
  void SetAsByte(std::uint8_t Value);
  std::uint16_t AsWord() const;
  void SetAsWord(std::uint16_t Value);
  std::uint32_t AsCardinal() const;
  void SetAsCardinal(std::uint32_t Value);
  std::uint32_t AsLongWord() const { return AsCardinal(); }
  void SetAsLongWord(std::uint32_t Value) { SetAsCardinal(Value); }
  float AsSingle() const;
  void SetAsSingle(float Value);
  double AsDouble() const;
  void SetAsDouble(double Value);
  long double AsExtended() const;
  void SetAsExtended(long double Value);
  std::string AsAnsiString() const;
  void SetAsAnsiString(const std::string& Value);
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& Value);
  std::int32_t AsZDXDate() const;
  void SetAsZDXDate(std::int32_t Value);
  std::int32_t AsZDXTime() const;
  void SetAsZDXTime(std::int32_t Value);
  TZDXDateTime AsZDXDateTime() const;
  void SetAsZDXDateTime(const TZDXDateTime& Value);
  rtl::TDateTime AsTDate() const;
  void SetAsTDate(rtl::TDateTime Value);
  rtl::TDateTime AsTTime() const;
  void SetAsTTime(rtl::TDateTime Value);
  rtl::TDateTime AsTDateTime() const;
  void SetAsTDateTime(rtl::TDateTime Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  bool AsLogical() const { return AsBoolean(); }
  void SetAsLogical(bool Value) { SetAsBoolean(Value); }
  double AsCurrency() const;
  void SetAsCurrency(double Value);
  // The value as a platform variant of the kind its stored type has (NULL: the null
  // variant); 30114 for a type without a variant kind (BLOB texts, bytes).
  rtl::Variant AsVariant() const;
  // Stores through the typed setter of the variant's kind; empty and null make the
  // value NULL (type and buffer stay); 30113 for any other kind.
  void SetAsVariant(const rtl::Variant& Value);

 private:
  // Stores the value in Value's stored form of type Own (a text: its characters
  // and terminator, Size bytes) following the typed setter rules.
  void SetTyped(TZDXBaseFieldType Own, const void* Value, std::int32_t Size);
  // Reads the value as type Own into Out (Size bytes); not for texts.
  void GetTyped(TZDXBaseFieldType Own, void* Out, std::int32_t Size) const;
  // Converts the value to a text type; the caller frees the block.
  void* TextBlock(TZDXBaseFieldType Own, std::int32_t& Size) const;
  // Takes an owned copy of a linked buffer, so that the bytes may change.
  void Unlink();
  void TakeBuffer(void* Buffer, std::int32_t Size, TZDXBaseFieldType DataType);
  void FreeOwned();
  // Operand checks and result type shared by the four operators.
  void Arithmetic(const TZDXVariant& Value, char Operator);

  TZDXBaseFieldType FDataType;
  std::int32_t FDataSize = 0;
  std::uint8_t* FPData = nullptr;
  bool FIsDataLinked = false;
  std::uint8_t FIsNull = 0xFF;
};
