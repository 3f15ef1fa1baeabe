// TField: one column of a dataset as the data-access framework shows it: its name
// and kind, where its value lies (FieldNo for data fields, Offset in the dataset's
// calculation area for calculated and lookup fields), and the accessors that read
// and write the value as another type (AsString, AsInteger, Value ...), converting
// on the way or raising the conversion's error.
//
// A field never holds its value: every read and write goes through its dataset's
// GetFieldData / SetFieldData (DataSetBase.h), in the field's native buffer form
// (DataSize bytes; the forms are listed with each field class), or through the
// dataset's CreateBlobStream for BLOB fields. The dataset decides which record
// buffer its state reads and writes. A field without dataset raises
// "Field '%s' has no dataset" on any value access.
//
// Errors: an accessor the field's type does not offer raises EDatabaseError
// "Cannot access field '%s' as type %s"; a text that does not convert
// "'%s' is not a valid integer value for field '%s'" and the like; a number
// outside the field's range "%s is not a valid value for field '%s'. The allowed
// range is %s to %s"; writing a ReadOnly field (outside key, filter and
// calculation states) "Field '%s' cannot be modified".
//
// Ownership: a field is a component; the dataset destroys the fields it owns
// (default fields) and unbinds the others when it goes; a field removes itself
// from its dataset when destroyed. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/DBTypes.h"
#include "platform/data/FieldType.h"
#include "platform/data/SQLTimeStamp.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace data {

class TDataSetBase;

class TField : public rtl::TComponent {
 public:
  explicit TField(rtl::TComponent* AOwner = nullptr);
  ~TField() override;

  // --- identity and layout
  const std::string& FieldName() const { return field_name_; }
  // Raises SDataSetOpen on an active dataset, "Field name missing" for an empty
  // name and "Duplicate field name '%s'" when another field of the dataset has it.
  void SetFieldName(const std::string& Value);
  // DisplayLabel when set, else FieldName.
  std::string DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string Value) {
    NoteSetting();
    display_label_ = std::move(Value);
  }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int Value) {
    NoteSetting();
    display_width_ = Value;
  }
  TFieldType DataType() const { return data_type_; }
  // Characters of a text, bytes of a bytes field, decimals of a BCD field; 0 for others.
  int Size() const { return size_; }
  void SetSize(int Value);
  // Bytes of the native buffer form.
  virtual int DataSize() const = 0;
  // 1-based position among the dataset's field definitions while bound; -1 for
  // calculated and lookup fields; 0 while unbound.
  int FieldNo() const { return field_no_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind Value);
  // Start of the field's slot in the calculation area (calculated and lookup fields):
  // a flag byte (1: has a value) followed by DataSize bytes.
  int Offset() const { return offset_; }
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  virtual bool IsBlob() const { return false; }

  TDataSetBase* DataSet() const { return dataset_; }
  // Moves the field into Value's field list (nullptr: none). Both datasets must be
  // inactive; the name must be free in the new one.
  void SetDataSet(TDataSetBase* Value);
  // Position in the dataset's field list; -1 without dataset.
  int Index() const;
  void SetIndex(int Value);

  bool Required() const { return required_; }
  void SetRequired(bool Value) {
    NoteSetting();
    required_ = Value;
  }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value) {
    NoteSetting();
    read_only_ = Value;
  }
  bool Visible() const { return visible_; }
  void SetVisible(bool Value) {
    NoteSetting();
    visible_ = Value;
  }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value) {
    NoteSetting();
    alignment_ = Value;
  }
  TProviderFlags ProviderFlags() const { return provider_flags_; }
  void SetProviderFlags(TProviderFlags Value) {
    NoteSetting();
    provider_flags_ = Value;
  }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string Value) {
    NoteSetting();
    origin_ = std::move(Value);
  }
  // Not read only, of a kind that takes values, and the dataset can modify.
  bool CanModify() const;
  bool IsIndexField() const;

  // --- lookup definition (fkLookup); the dataset resolves it
  TDataSetBase* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSetBase* Value) {
    NoteSetting();
    lookup_dataset_ = Value;
  }
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string Value) {
    NoteSetting();
    key_fields_ = std::move(Value);
  }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string Value) {
    NoteSetting();
    lookup_key_fields_ = std::move(Value);
  }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string Value) {
    NoteSetting();
    lookup_result_field_ = std::move(Value);
  }
  bool LookupCache() const { return lookup_cache_; }
  void SetLookupCache(bool Value) {
    NoteSetting();
    lookup_cache_ = Value;
  }

  // --- raw access
  // Reads the value into Buffer (native form, or the converted form the dataset's
  // DataConvert gives); False when null. Buffer may be nullptr to ask only that.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  // Writes Buffer (nullptr: null) through the dataset.
  void SetData(const void* Buffer, bool NativeFormat = true);
  // Called by the dataset before it stores Buffer: runs OnValidate, during which
  // reads of this field see Buffer's value.
  void Validate(const void* Buffer);
  // Called by the dataset after the value changed: runs OnChange.
  void Change();

  // --- typed access
  virtual bool IsNull() const;
  virtual void Clear();
  rtl::Variant Value() const { return AsVariant(); }
  void SetValue(const rtl::Variant& Value) { SetAsVariant(Value); }
  virtual rtl::Variant AsVariant() const;
  // Empty or Null clear the field; any other value goes to the type's writer.
  void SetAsVariant(const rtl::Variant& Value);
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& Value);
  virtual std::u16string AsWideString() const;
  virtual void SetAsWideString(const std::u16string& Value);
  virtual std::int32_t AsInteger() const;
  virtual void SetAsInteger(std::int32_t Value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual double AsCurrency() const { return AsFloat(); }
  virtual void SetAsCurrency(double Value) { SetAsFloat(Value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual rtl::TDateTime AsDateTime() const;
  virtual void SetAsDateTime(rtl::TDateTime Value);
  virtual TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
  // The bytes of a bytes or BLOB value (a text field gives its text's bytes).
  virtual std::string AsBytes() const;
  virtual void SetAsBytes(const std::string& Value);

  // Writes a value by its kind: integers through AsInteger/AsLargeInt, floats
  // AsFloat, currency AsCurrency, dates AsDateTime, Booleans AsBoolean, texts
  // AsString, byte arrays AsBytes, Null and Empty clear; an array of variants raises
  // "Invalid value for field '%s'".
  void AssignValue(const rtl::Variant& Value);
  // Takes Source's value (null clears).
  virtual void Assign(const TField& Source);

  // The value in another record state of the dataset (dsOldValue ...).
  rtl::Variant OldValue() const;
  rtl::Variant NewValue() const;
  rtl::Variant CurValue() const;

  // --- text
  // The value as edit text (OnGetText when assigned, else the type's text).
  std::string Text() const;
  void SetText(const std::string& Value);
  // The value as shown (DisplayFormat and DisplayValues applied).
  std::string DisplayText() const;

  // --- events
  std::function<void(TField&)> OnChange;
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&, std::string& Text, bool DisplayText)> OnGetText;
  std::function<void(TField&, const std::string& Text)> OnSetText;

 protected:
  // Every setter of a property (here and in the field classes) notes that it ran:
  // a dataset takes its default fields back at its next open only while nobody
  // set anything on them since they were made (DataSetBase.h).
  void NoteSetting() { settings_noted_ = true; }
  // Set type and size without checks (field classes call them from their constructors).
  void SetDataType(TFieldType Value) { data_type_ = Value; }
  void InitSize(int Value) { size_ = Value; }
  virtual void GetText(std::string& Text, bool DisplayText) const;
  // The writer of a non-null Variant; raises AccessError("Variant") here.
  virtual void SetVarValue(const rtl::Variant& Value);
  // Refuses a size the type cannot have ("Invalid field size").
  virtual void CheckTypeSize(int Value) const;
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void RangeError(double Value, double Min, double Max) const;
  [[noreturn]] void ConvertError(const char* Pattern, const std::string& Value) const;
  // Raises SDataSetOpen when the dataset is active.
  void CheckInactive() const;
  // Raises "Field '%s' cannot be modified" for a ReadOnly field outside the key,
  // filter and calculation states.
  void CheckReadOnly() const;
  // A field hears notices as every component does, and no field class changes that:
  // its dataset need not tell it of every other field made or destroyed.
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) final;

 private:
  friend class TDataSetBase;

  std::string field_name_;
  std::string display_label_;
  std::string origin_;
  int display_width_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int field_no_ = 0;
  int offset_ = 0;
  TFieldKind field_kind_ = fkData;
  TDataSetBase* dataset_ = nullptr;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  TAlignment alignment_ = taLeftJustify;
  TProviderFlags provider_flags_ = pfInWhere | pfInUpdate;
  TDataSetBase* lookup_dataset_ = nullptr;
  std::string key_fields_;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  bool lookup_cache_ = false;
  bool validating_ = false;
  bool settings_noted_ = false;
  const void* value_buffer_ = nullptr;
};

}  // namespace data
