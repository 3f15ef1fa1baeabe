/*
 * Holds the parameters of a statement: each TParam keeps a name, a field type, a direction and a
 * variant value, and TParams owns them in order and finds them by name with SameText. Typed
 * setters record the type and value together and mark the parameter bound; SetValue infers a type
 * only while it is ftUnknown, and SetDataType converts an existing value to the new type.
 * TParams::ParseSQL creates input parameters for the names the statement uses. Values move to and
 * from fields through AssignField and AssignToField.
 */
#include "platform/data/Params.h"

#include <algorithm>

#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/NameList.h"
#include "platform/data/ParseSQL.h"
#include "platform/rtl/VariantConvert.h"

namespace data {
namespace {

bool IsWideTextType(TFieldType T) { return T == ftWideString || T == ftFixedWideChar || T == ftWideMemo; }

bool IsTextType(TFieldType T) {
  return T == ftString || T == ftFixedChar || T == ftMemo || T == ftFmtMemo || T == ftGuid;
}

bool IsBinaryType(TFieldType T) {
  switch (T) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

// The value converted to the kind a parameter of type T holds; Empty when T keeps
// no particular kind.
rtl::Variant ConvertTo(TFieldType T, const rtl::Variant& V) {
  switch (T) {
    case ftSmallint: case ftShortint: case ftByte:
      // Shortint and byte values are held in a Smallint variant; the int16 cast keeps the low 16
      // bits of a larger integer, e.g. 70000 becomes 4464.
      return rtl::Variant::FromSmallint(static_cast<std::int16_t>(rtl::VarToInteger(V)));
    case ftWord: case ftInteger: case ftAutoInc:
      return rtl::Variant::FromInteger(rtl::VarToInteger(V));
    case ftLargeint: case ftLongWord:
      // ftLongWord goes to Int64 because its values pass the int32 range.
      return rtl::Variant::FromInt64(rtl::VarToInt64(V));
    case ftFloat: case ftExtended: case ftSingle:
      return rtl::Variant::FromDouble(rtl::VarToDouble(V));
    case ftCurrency: case ftBCD: case ftFMTBcd:
      // BCD and FMTBcd values are held as currency variants, like ftCurrency.
      return rtl::Variant::FromCurrency(rtl::VarToDouble(V));
    case ftBoolean:
      return rtl::Variant::FromBoolean(rtl::VarToBoolean(V));
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return rtl::Variant::FromDate(rtl::VarToDateTime(V));
    default:
      break;
  }
  if (IsTextType(T)) return rtl::Variant::FromString(rtl::VarToStr(V));
  if (IsWideTextType(T)) return rtl::Variant::FromUString(rtl::VarToWideStr(V));
  if (IsBinaryType(T)) return rtl::Variant::FromBytes(rtl::VarToBytes(V));
  // A type with no kind of its own, e.g. ftUnknown, keeps V unchanged.
  return V;
}

// The type SetValue records for a still-untyped parameter: e.g. a varWord gives ftInteger, a byte
// array ftBlob, any other kind ftUnknown.
TFieldType TypeOfKind(const rtl::Variant& V) {
  switch (V.VarType()) {
    case rtl::varSmallint: case rtl::varShortInt: case rtl::varByte:
      return ftSmallint;
    case rtl::varWord: case rtl::varInteger:
      return ftInteger;
    case rtl::varLongWord: case rtl::varInt64:
      return ftLargeint;
    case rtl::varSingle: case rtl::varDouble:
      return ftFloat;
    case rtl::varCurrency:
      return ftCurrency;
    case rtl::varDate:
      return ftDateTime;
    case rtl::varBoolean:
      return ftBoolean;
    case rtl::varString:
      return ftString;
    case rtl::varOleStr: case rtl::varUString:
      return ftWideString;
    default:
      break;
  }
  if (V.IsByteArray()) return ftBlob;
  return ftUnknown;
}

}  // namespace

TParam::TParam(TParams* Collection, TParamType ParamType) : collection_(Collection), param_type_(ParamType) {}

// Linear search of the owning list by address; -1 when detached or not found.
int TParam::Index() const {
  if (collection_ == nullptr) return -1;
  for (int i = 0; i < collection_->Count(); ++i) {
    if (&collection_->Items(i) == this) return i;
  }
  return -1;
}

void TParam::SetDataType(TFieldType Value) {
  data_type_ = Value;
  // With IsNull() true only the type changes; otherwise the value is converted to the new type.
  if (IsNull()) return;
  try {
    value_ = ConvertTo(Value, value_);
  } catch (const rtl::Exception&) {
    value_ = rtl::Variant();
  }
}

void TParam::SetValue(const rtl::Variant& Value) {
  // The type comes from the first value only: an already typed parameter keeps its type for a
  // value of another kind, and the value is not converted.
  if (data_type_ == ftUnknown) data_type_ = TypeOfKind(Value);
  value_ = Value;
  // An empty variant leaves the parameter unbound.
  bound_ = !Value.IsEmpty();
}

// Used by every typed setter: type and value change together and the parameter counts as bound,
// even for an empty string.
void TParam::SetTyped(TFieldType Type, rtl::Variant Value) {
  data_type_ = Type;
  value_ = std::move(Value);
  bound_ = true;
}

// With IsNull() true each reader gives its type's zero value rather than converting.
std::string TParam::AsString() const { return IsNull() ? std::string() : rtl::VarToStr(value_); }
std::u16string TParam::AsWideString() const { return IsNull() ? std::u16string() : rtl::VarToWideStr(value_); }
std::int32_t TParam::AsInteger() const { return IsNull() ? 0 : rtl::VarToInteger(value_); }
std::int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : rtl::VarToInt64(value_); }
double TParam::AsFloat() const { return IsNull() ? 0 : rtl::VarToDouble(value_); }
// Currency is read as a double through AsFloat.
double TParam::AsCurrency() const { return AsFloat(); }
bool TParam::AsBoolean() const { return IsNull() ? false : rtl::VarToBoolean(value_); }
rtl::TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : rtl::VarToDateTime(value_); }
TSQLTimeStamp TParam::AsSQLTimeStamp() const {
  return IsNull() ? NullSQLTimeStamp : DateTimeToSQLTimeStamp(rtl::VarToDateTime(value_));
}
std::string TParam::AsBlob() const { return IsNull() ? std::string() : rtl::VarToBytes(value_); }

void TParam::SetAsString(const std::string& Value) {
  // Keeps ftFixedChar when the parameter already has it; any other type becomes ftString.
  SetTyped(data_type_ == ftFixedChar ? ftFixedChar : ftString, rtl::Variant::FromString(Value));
}
void TParam::SetAsWideString(const std::u16string& Value) {
  SetTyped(ftWideString, rtl::Variant::FromUString(Value));
}
void TParam::SetAsMemo(const std::string& Value) { SetTyped(ftMemo, rtl::Variant::FromString(Value)); }
void TParam::SetAsWideMemo(const std::u16string& Value) { SetTyped(ftWideMemo, rtl::Variant::FromUString(Value)); }
// SetAsSmallInt and SetAsWord store an Integer variant; only the recorded type differs.
void TParam::SetAsSmallInt(std::int32_t Value) { SetTyped(ftSmallint, rtl::Variant::FromInteger(Value)); }
void TParam::SetAsWord(std::int32_t Value) { SetTyped(ftWord, rtl::Variant::FromInteger(Value)); }
void TParam::SetAsInteger(std::int32_t Value) { SetTyped(ftInteger, rtl::Variant::FromInteger(Value)); }
void TParam::SetAsLargeInt(std::int64_t Value) { SetTyped(ftLargeint, rtl::Variant::FromInt64(Value)); }
void TParam::SetAsFloat(double Value) { SetTyped(ftFloat, rtl::Variant::FromDouble(Value)); }
void TParam::SetAsCurrency(double Value) { SetTyped(ftCurrency, rtl::Variant::FromCurrency(Value)); }
void TParam::SetAsBCD(double Value) { SetTyped(ftBCD, rtl::Variant::FromCurrency(Value)); }
void TParam::SetAsBoolean(bool Value) { SetTyped(ftBoolean, rtl::Variant::FromBoolean(Value)); }
void TParam::SetAsDate(rtl::TDateTime Value) { SetTyped(ftDate, rtl::Variant::FromDate(Value)); }
void TParam::SetAsTime(rtl::TDateTime Value) { SetTyped(ftTime, rtl::Variant::FromDate(Value)); }
void TParam::SetAsDateTime(rtl::TDateTime Value) { SetTyped(ftDateTime, rtl::Variant::FromDate(Value)); }
void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  SetTyped(ftTimeStamp, rtl::Variant::FromDate(SQLTimeStampToDateTime(Value)));
}
void TParam::SetAsBlob(const std::string& Bytes) { SetTyped(ftBlob, rtl::Variant::FromBytes(Bytes)); }
void TParam::SetAsBytes(const std::string& Bytes) { SetTyped(ftVarBytes, rtl::Variant::FromBytes(Bytes)); }

void TParam::SetBlobData(const void* Buffer, std::int64_t Size) {
  std::string bytes;
  // A null Buffer or a Size of 0 or less stores an empty blob, still bound.
  if (Buffer != nullptr && Size > 0) bytes.assign(static_cast<const char*>(Buffer), static_cast<std::size_t>(Size));
  SetAsBlob(bytes);
}

void TParam::LoadFromStream(rtl::TStream& Stream, TFieldType BlobType) {
  // Reads from the current position to the end; a stream already at its end gives an empty value.
  const std::int64_t size = Stream.Size() - Stream.Position();
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (BlobType == ftMemo || BlobType == ftFmtMemo) {
    SetTyped(BlobType, rtl::Variant::FromString(std::move(bytes)));
  } else if (BlobType == ftWideMemo) {
    // A wide memo's bytes are UTF-16 in little-endian order.
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    SetTyped(ftWideMemo, rtl::Variant::FromUString(std::move(text)));
  } else {
    SetTyped(BlobType, rtl::Variant::FromBytes(std::move(bytes)));
  }
}

void TParam::LoadFromFile(const std::string& FileName, TFieldType BlobType) {
  // The stream is closed when it leaves scope, after the load.
  rtl::TFileStream stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  LoadFromStream(stream, BlobType);
}

void TParam::Assign(const TParam& Source) {
  // collection_ is not copied, so the parameter stays in its own list.
  if (&Source == this) return;
  name_ = Source.name_;
  data_type_ = Source.data_type_;
  param_type_ = Source.param_type_;
  bound_ = Source.bound_;
  size_ = Source.size_;
  precision_ = Source.precision_;
  numeric_scale_ = Source.numeric_scale_;
  value_ = Source.value_;
}

void TParam::AssignFieldValue(const TField& Field, const rtl::Variant& Value) {
  data_type_ = Field.DataType();
  // Empty and null field values are both stored as an empty variant, yet the parameter is marked
  // bound.
  if (Value.IsEmpty() || Value.IsNull()) {
    value_ = rtl::Variant();
  } else {
    value_ = Value;
  }
  // Size is taken from the field only while this parameter has none.
  if (Field.Size() > 0 && size_ == 0) size_ = Field.Size();
  bound_ = true;
}

void TParam::AssignField(const TField& Field) {
  AssignFieldValue(Field, Field.Value());
  // The name is set after the value, from the field's FieldName.
  name_ = Field.FieldName();
}

void TParam::AssignToField(TField& Field) const {
  if (IsNull()) {
    Field.Clear();
  } else {
    Field.SetValue(value_);
  }
}

TParam& TParams::Items(int Index) const {
  // The index is checked before use; out of range raises with owner_ passed to the error.
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index}, owner_);
  return *items_[static_cast<std::size_t>(Index)];
}

TParam& TParams::AddParameter() {
  // The new parameter points back to this list; its other attributes start at TParam's defaults.
  items_.push_back(std::make_unique<TParam>(this));
  return *items_.back();
}

TParam& TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
  TParam& p = AddParameter();
  p.SetName(ParamName);
  p.SetDataType(FldType);
  p.SetParamType(ParamType);
  return p;
}

void TParams::AddParam(std::unique_ptr<TParam> Param) {
  // A null pointer is ignored; the list takes ownership, and names are not checked, so duplicates
  // can be added.
  if (!Param) return;
  items_.push_back(std::move(Param));
}

void TParams::RemoveParam(TParam* Param) {
  // Destroys the parameter if the list holds it; a pointer it does not hold leaves the list
  // unchanged.
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const std::unique_ptr<TParam>& p) { return p.get() == Param; }),
               items_.end());
}

void TParams::Clear() { items_.clear(); }

TParam* TParams::FindParam(std::string_view Name) const {
  const std::string name(Name);
  // With repeated names the first match wins.
  for (const auto& p : items_) {
    if (rtl::SameText(p->Name(), name)) return p.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view Name) const {
  TParam* p = FindParam(Name);
  if (p == nullptr) DatabaseErrorFmt(SParameterNotFound, {std::string(Name)}, owner_);
  return *p;
}

std::vector<TParam*> TParams::GetParamList(std::string_view ParamNames) const {
  std::vector<TParam*> out;
  // Names split on ';' only; any unknown name raises before a list is returned, e.g. "ID;Nmae"
  // fails on Nmae.
  for (const std::string& name : SplitNameList(ParamNames)) out.push_back(&ParamByName(name));
  return out;
}

rtl::Variant TParams::ParamValues(std::string_view ParamNames) const {
  const std::vector<TParam*> list = GetParamList(ParamNames);
  // One name gives its value itself; several give a variant array in list order.
  if (list.size() == 1) return list[0]->Value();
  std::vector<rtl::Variant> values;
  for (TParam* p : list) values.push_back(p->Value());
  return rtl::Variant::Array(std::move(values));
}

void TParams::SetParamValues(std::string_view ParamNames, const rtl::Variant& Value) {
  const std::vector<TParam*> list = GetParamList(ParamNames);
  // A single name with a non-array value is set directly; otherwise Value must be a variant array
  // with one item per name, e.g. "A;B" needs two items.
  if (list.size() == 1 && !Value.IsVariantArray()) {
    list[0]->SetValue(Value);
    return;
  }
  if (!Value.IsVariantArray() || Value.Items().size() != list.size()) {
    DatabaseError("Number of values does not match the parameters '" + std::string(ParamNames) + "'", owner_);
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(Value.Items()[i]);
}

std::string TParams::ParseSQL(std::string_view SQL, bool DoCreate) {
  std::vector<std::string> names;
  // Names are collected only with DoCreate; existing parameters are left as they are, and each new
  // name becomes an ftUnknown input parameter.
  std::string text = data::ParseSQL(SQL, DoCreate ? &names : nullptr);
  for (const std::string& name : names) {
    if (FindParam(name) == nullptr) CreateParam(ftUnknown, name, ptInput);
  }
  return text;
}

void TParams::Assign(const TParams& Source) {
  if (&Source == this) return;
  // Existing parameters are destroyed first, then each source parameter is copied into a new one
  // this list owns.
  items_.clear();
  for (const auto& p : Source.items_) AddParameter().Assign(*p);
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& p : Source.items_) {
    TParam* mine = FindParam(p->Name());
    // Matches by name with SameText and copies every attribute, the name included, so its spelling
    // follows the source; source names with no match here are ignored.
    if (mine != nullptr && mine != p.get()) mine->Assign(*p);
  }
}

bool TParams::IsEqual(const TParams& Other) const {
  // Compares position by position, so the same parameters in another order differ; names compare
  // exactly, values through VarSameValue, and size, precision and scale not at all.
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam& a = Items(i);
    const TParam& b = Other.Items(i);
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.ParamType() != b.ParamType() ||
        a.Bound() != b.Bound() || !rtl::VarSameValue(a.Value(), b.Value())) {
      return false;
    }
  }
  return true;
}

}  // namespace data
