// TParams and TParam: the named parameters of an SQL statement, as a query
// component keeps them for its text's ":name" placeholders. A parameter holds a
// Variant value, a field data type, a parameter type and the bound flag; writing
// through an As... accessor sets the value and the matching data type, reading
// converts the value (a parameter without value reads as 0, "", False).
//
// TParams owns its parameters; pointers and references to a parameter stay valid
// until it is removed or the list cleared. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/FieldType.h"
#include "platform/data/SQLTimeStamp.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

namespace data {

class TField;
class TParams;

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  explicit TParam(TParams* Collection = nullptr, TParamType ParamType = ptUnknown);
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;

  TParams* Collection() const { return collection_; }
  int Index() const;

  const std::string& Name() const { return name_; }
  void SetName(std::string Value) { name_ = std::move(Value); }
  std::string DisplayName() const { return name_; }

  TFieldType DataType() const { return data_type_; }
  // A value the parameter holds is converted to the new type's kind; a value that
  // does not convert is dropped (the parameter becomes null).
  void SetDataType(TFieldType Value);
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType Value) { param_type_ = Value; }
  // True once a value was given (also Null through Value or Clear after a value).
  bool Bound() const { return bound_; }
  void SetBound(bool Value) { bound_ = Value; }
  int Size() const { return size_; }
  void SetSize(int Value) { size_ = Value; }
  int Precision() const { return precision_; }
  void SetPrecision(int Value) { precision_ = Value; }
  int NumericScale() const { return numeric_scale_; }
  void SetNumericScale(int Value) { numeric_scale_ = Value; }

  // Null or no value at all.
  bool IsNull() const { return value_.IsEmpty() || value_.IsNull(); }
  // Drops the value (the parameter reads as null); type and bound flag stay.
  void Clear() { value_ = rtl::Variant(); }

  const rtl::Variant& Value() const { return value_; }
  // Stores the value; a parameter of type ftUnknown takes the type that matches the
  // value's kind. Bound becomes True unless Value is Empty.
  void SetValue(const rtl::Variant& Value);

  // Readers convert the value (rtl::VarTo...); a null parameter reads as 0, "", False.
  std::string AsString() const;
  std::u16string AsWideString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  double AsCurrency() const;
  bool AsBoolean() const;
  rtl::TDateTime AsDateTime() const;
  TSQLTimeStamp AsSQLTimeStamp() const;
  // The bytes of a BLOB or bytes value (a text's bytes for a text value).
  std::string AsBlob() const;
  std::string AsBytes() const { return AsBlob(); }

  // Writers set the value and the data type named in brackets.
  void SetAsString(const std::string& Value);          // ftString (ftFixedChar stays)
  void SetAsWideString(const std::u16string& Value);   // ftWideString
  void SetAsMemo(const std::string& Value);            // ftMemo
  void SetAsWideMemo(const std::u16string& Value);     // ftWideMemo
  void SetAsSmallInt(std::int32_t Value);              // ftSmallint
  void SetAsWord(std::int32_t Value);                  // ftWord
  void SetAsInteger(std::int32_t Value);               // ftInteger
  void SetAsLargeInt(std::int64_t Value);              // ftLargeint
  void SetAsFloat(double Value);                       // ftFloat
  void SetAsCurrency(double Value);                    // ftCurrency
  void SetAsBCD(double Value);                         // ftBCD
  void SetAsBoolean(bool Value);                       // ftBoolean
  void SetAsDate(rtl::TDateTime Value);                // ftDate
  void SetAsTime(rtl::TDateTime Value);                // ftTime
  void SetAsDateTime(rtl::TDateTime Value);            // ftDateTime
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);  // ftTimeStamp
  void SetAsBlob(const std::string& Bytes);            // ftBlob
  void SetAsBytes(const std::string& Bytes);           // ftVarBytes
  void SetAsVariant(const rtl::Variant& Value) { SetValue(Value); }

  // The bytes of Size bytes at Buffer as a BLOB value (ftBlob).
  void SetBlobData(const void* Buffer, std::int64_t Size);
  // The rest of Stream as a BLOB value of BlobType (ftBlob, ftMemo, ftGraphic ...).
  void LoadFromStream(rtl::TStream& Stream, TFieldType BlobType);
  void LoadFromFile(const std::string& FileName, TFieldType BlobType);

  // Name, types, value, bound flag, size and precision of Source.
  void Assign(const TParam& Source);
  // Type and value of Field (as its Value), name := the field's name, bound.
  void AssignField(const TField& Field);
  // Type of Field and the given value; a null value clears; bound.
  void AssignFieldValue(const TField& Field, const rtl::Variant& Value);
  // Writes the value into Field (a null parameter clears it).
  void AssignToField(TField& Field) const;

 private:
  void SetTyped(TFieldType Type, rtl::Variant Value);

  TParams* collection_ = nullptr;
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  bool bound_ = false;
  int size_ = 0;
  int precision_ = 0;
  int numeric_scale_ = 0;
  rtl::Variant value_;
};

class TParams {
 public:
  // Owner (a dataset) names errors; it may be nullptr.
  explicit TParams(rtl::TComponent* Owner = nullptr) : owner_(Owner) {}
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  rtl::TComponent* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Index outside 0..Count-1 raises EDatabaseError "List index out of bounds (%d)".
  TParam& Items(int Index) const;
  TParam& operator[](int Index) const { return Items(Index); }

  TParam& AddParameter();
  TParam& CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
  // Takes ownership of Param.
  void AddParam(std::unique_ptr<TParam> Param);
  // Removes and destroys Param.
  void RemoveParam(TParam* Param);
  void Clear();

  // The first parameter of that name, ASCII case ignored; nullptr when none.
  TParam* FindParam(std::string_view Name) const;
  // As FindParam; none raises EDatabaseError "Parameter '%s' not found" (owner's name in front).
  TParam& ParamByName(std::string_view Name) const;
  // The parameters named in a ';'-separated list (blanks around names ignored);
  // an unknown name raises as ParamByName.
  std::vector<TParam*> GetParamList(std::string_view ParamNames) const;
  // One parameter's value, or an array of the values of several ("a;b").
  rtl::Variant ParamValues(std::string_view ParamNames) const;
  // One value, or an array with one item per name.
  void SetParamValues(std::string_view ParamNames, const rtl::Variant& Value);

  // The text with ":name" placeholders replaced by '?' (ParseSQL.h); with DoCreate
  // a parameter of type ftUnknown and ptInput is appended for each name not yet held.
  std::string ParseSQL(std::string_view SQL, bool DoCreate);

  // Copies of every parameter of Source (this list is cleared first).
  void Assign(const TParams& Source);
  // For each parameter of Source, the equally named one here (if any) takes it.
  void AssignValues(const TParams& Source);
  // Same count, and pairwise the same name, type and value.
  bool IsEqual(const TParams& Other) const;

 private:
  rtl::TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace data
