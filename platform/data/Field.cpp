/*
 * Implements TField's bookkeeping and value access. Every read or write goes through the bound
 * dataset, except while Validate runs, when reads see the pending buffer instead. The typed
 * accessors here raise an access error, so each field class overrides the ones its type offers.
 * The wide-string, variant, text and assign paths are built on those accessors.
 */
#include "platform/data/Field.h"

#include <cstring>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/VariantConvert.h"
#include "platform/text/Utf.h"

namespace data {

TField::TField(rtl::TComponent* AOwner) : TComponent(AOwner) { SetPlainNotification(); }

void TField::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

// Takes the field out of the dataset's field list so the list keeps no pointer to a destroyed
// field.
TField::~TField() {
  if (dataset_ != nullptr) {
    dataset_->fields_.Remove(this);
    dataset_ = nullptr;
  }
}

void TField::CheckInactive() const {
  if (dataset_ != nullptr) dataset_->CheckInactive();
}

void TField::SetFieldName(const std::string& Value) {
  // An unchanged name returns before the inactive check, so assigning it again works even while
  // the dataset is open.
  if (Value == field_name_) return;
  CheckInactive();
  NoteSetting();
  if (dataset_ != nullptr) dataset_->fields_.CheckFieldName(Value, this);
  field_name_ = Value;
}

int TField::DisplayWidth() const {
  // An explicit width wins. Otherwise the width is the larger of Size and the label's code points,
  // and at least 10. Example: Size 0 with the label "Name" gives 10, Size 25 gives 25, and a
  // 14-character label with Size 5 gives 14.
  if (display_width_ > 0) return display_width_;
  const int label = static_cast<int>(text::CodePointCount(DisplayLabel()));
  return size_ > label ? size_ : (label > 10 ? label : 10);
}

void TField::SetSize(int Value) {
  CheckInactive();
  NoteSetting();
  CheckTypeSize(Value);
  size_ = Value;
}

void TField::CheckTypeSize(int Value) const {
  // Only 0 passes here; the method is virtual, so a class can accept other sizes.
  if (Value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == field_kind_) return;
  CheckInactive();
  if (Value == fkAggregate) DatabaseError(SInvalidFieldKind);
  NoteSetting();
  field_kind_ = Value;
}

void TField::SetDataSet(TDataSetBase* Value) {
  if (Value == dataset_) return;
  // Both datasets are checked, and the name is checked in the new one, before any change, so a
  // raised error leaves the field in its old list.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (Value != nullptr) {
    Value->CheckInactive();
    Value->fields_.CheckFieldName(field_name_, this);
  }
  NoteSetting();
  if (dataset_ != nullptr) dataset_->fields_.Remove(this);
  dataset_ = Value;
  if (dataset_ != nullptr) dataset_->fields_.Add(this);
}

int TField::Index() const { return dataset_ == nullptr ? -1 : dataset_->fields_.IndexOf(this); }

void TField::SetIndex(int Value) {
  NoteSetting();
  if (dataset_ != nullptr) dataset_->fields_.SetIndex(this, Value);
}

bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  // Calculated and lookup fields take values only while the dataset computes them (dsCalcFields).
  if (field_kind_ == fkCalculated || field_kind_ == fkLookup) return dataset_->State() == dsCalcFields;
  return dataset_->CanModify();
}

bool TField::IsIndexField() const { return dataset_ != nullptr && dataset_->GetIsIndexField(this); }

bool TField::GetData(void* Buffer, bool NativeFormat) const {
  if (dataset_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // Inside OnValidate the pending value is read: a null buffer reads as null, native reads copy
  // DataSize bytes, and other reads go through the dataset's DataConvert.
  if (validating_) {
    if (value_buffer_ == nullptr) return false;
    if (Buffer != nullptr) {
      if (NativeFormat) {
        std::memcpy(Buffer, value_buffer_, static_cast<std::size_t>(DataSize()));
      } else {
        dataset_->DataConvert(const_cast<TField*>(this), value_buffer_, Buffer, false);
      }
    }
    return true;
  }
  return dataset_->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (dataset_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // The read-only check runs before the dataset sees the value.
  CheckReadOnly();
  dataset_->SetFieldData(this, Buffer, NativeFormat);
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  // A nested write from the handler would otherwise see the value being checked.
  const bool wasValidating = validating_;
  const void* wasBuffer = value_buffer_;
  validating_ = true;
  value_buffer_ = Buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    validating_ = wasValidating;
    value_buffer_ = wasBuffer;
    throw;
  }
  validating_ = wasValidating;
  value_buffer_ = wasBuffer;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::CheckReadOnly() const {
  if (!read_only_ || dataset_ == nullptr) return;
  const TDataSetState state = dataset_->State();
  // Key, filter and calculation states may write read-only fields; every other state raises.
  if (state != dsSetKey && state != dsFilter && state != dsCalcFields && state != dsInternalCalc) {
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
  }
}

// A null buffer asks GetData only whether a value exists.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

void TField::RangeError(double Value, double Min, double Max) const {
  DatabaseErrorFmt(SFieldRangeError,
                   {rtl::FloatToStr(Value), DisplayName(), rtl::FloatToStr(Min), rtl::FloatToStr(Max)});
}

void TField::ConvertError(const char* Pattern, const std::string& Value) const {
  DatabaseErrorFmt(Pattern, {Value, DisplayName()});
}

// AccessError never returns, so these base accessors need no return statement.
rtl::Variant TField::AsVariant() const { AccessError("Variant"); }

void TField::SetAsVariant(const rtl::Variant& Value) {
  if (Value.IsEmpty() || Value.IsNull()) {
    Clear();
  } else {
    SetVarValue(Value);
  }
}

void TField::SetVarValue(const rtl::Variant&) { AccessError("Variant"); }

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
// Built on AsString through UTF-8, so a field that offers AsString gets wide access too; otherwise
// the String access error is raised.
std::u16string TField::AsWideString() const { return text::Utf8ToUtf16(AsString()); }
void TField::SetAsWideString(const std::u16string& Value) { SetAsString(text::Utf16ToUtf8(Value)); }
std::int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(std::int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
rtl::TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(rtl::TDateTime) { AccessError("DateTime"); }
TSQLTimeStamp TField::AsSQLTimeStamp() const { AccessError("SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
std::string TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const std::string&) { AccessError("Bytes"); }

void TField::AssignValue(const rtl::Variant& Value) {
  switch (Value.VarType()) {
    case rtl::varEmpty:
    case rtl::varNull:
      Clear();
      return;
    // Types that fit in 32 bits go to SetAsInteger; LongWord goes with Int64 because its range
    // exceeds int32.
    case rtl::varSmallint: case rtl::varInteger: case rtl::varShortInt: case rtl::varByte: case rtl::varWord:
      SetAsInteger(static_cast<std::int32_t>(Value.IntegerValue()));
      return;
    case rtl::varLongWord: case rtl::varInt64:
      SetAsLargeInt(Value.IntegerValue());
      return;
    case rtl::varBoolean:
      SetAsBoolean(Value.BooleanValue());
      return;
    case rtl::varSingle: case rtl::varDouble:
      SetAsFloat(Value.FloatValue());
      return;
    case rtl::varCurrency:
      SetAsCurrency(Value.FloatValue());
      return;
    case rtl::varDate:
      SetAsDateTime(Value.FloatValue());
      return;
    case rtl::varString:
      SetAsString(Value.StringValue());
      return;
    case rtl::varOleStr: case rtl::varUString:
      SetAsWideString(Value.WideValue());
      return;
    default:
      break;
  }
  // Byte arrays are tested after the switch; any other kind is refused.
  if (Value.IsByteArray()) {
    SetAsBytes(Value.BytesValue());
    return;
  }
  DatabaseErrorFmt(SFieldValueError, {DisplayName()});
}

void TField::Assign(const TField& Source) {
  // Assigning a field to itself does nothing. Otherwise the value goes through a Variant, so a
  // null source clears this field.
  if (&Source == this) return;
  SetAsVariant(Source.AsVariant());
}

rtl::Variant TField::OldValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // Same dataset check as GetData, then the dataset reads the field in the dsOldValue record
  // state.
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

rtl::Variant TField::NewValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

rtl::Variant TField::CurValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

// The base text is AsString for edit and display alike; the flag is ignored.
void TField::GetText(std::string& Text, bool) const { Text = AsString(); }

std::string TField::Text() const {
  std::string text;
  // OnGetText replaces the type's text entirely and starts from an empty string.
  if (OnGetText) {
    OnGetText(const_cast<TField&>(*this), text, false);
  } else {
    GetText(text, false);
  }
  return text;
}

void TField::SetText(const std::string& Value) {
  // OnSetText replaces the write entirely, so the handler must store the value itself.
  if (OnSetText) {
    OnSetText(*this, Value);
  } else {
    SetAsString(Value);
  }
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField&>(*this), text, true);
  } else {
    GetText(text, true);
  }
  return text;
}

}  // namespace data
