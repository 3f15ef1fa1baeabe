// TDataSetBase: the part of a dataset that its fields, field definitions and
// parameters rely on. The dataset core (navigation, editing, record buffers, data
// links) derives from it and implements the storage services below over its record
// buffers; fields never touch a record buffer themselves.
//
// Storage services a dataset implements (each works on the record buffer of the
// dataset's current state):
// - GetFieldData(Field, Buffer): copies the field's value in its native form
//   (TField::DataSize bytes) to Buffer; False when the value is null; Buffer may be
//   nullptr to ask only that.
// - SetFieldData(Field, Buffer): stores Buffer (nullptr: null). It is expected to
//   refuse states that take no values ("Dataset not in edit or insert mode"), to
//   call Field->Validate(Buffer) before storing, and to report
//   DataEvent(deFieldChange, Field) afterwards.
// - CreateBlobStream(Field, Mode): a stream over a BLOB field's value (BlobStream.h
//   offers one kept in memory).
// The NativeFormat overloads convert through DataConvert, which here translates
// dates, times and date-times between their native and TDateTime forms:
//   ftDate      native int32 days from 0001-01-01 counting that day as 1 (TDateTime + 693594)
//   ftTime      native int32 milliseconds of the day
//   ftDateTime  native double milliseconds from 0001-01-01 00:00 (days as for ftDate)
//   ftTimeStamp native and converted form both TSQLTimeStamp
//
// Fields: Fields() lists the field objects; CreateFields makes default fields from
// FieldDefs (owned by the dataset); BindFields(True) gives data fields their numbers
// from FieldDefs (checking that types agree and that text and bytes fields have
// the definition's size, so native buffers match; a GUID definition of size 0 means
// the GUID's 38) and calculated and lookup fields their offsets in the calculation
// area (CalcFieldsSize bytes in all).
//
// Not thread-safe: a dataset is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DBTypes.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

namespace data {

class TField;

// The ftDateTime buffer form and back: milliseconds from 0001-01-01 00:00, the
// whole days of the date (as ftDate counts them) times 86400000 plus the time of
// day, which counts forward from midnight also before 1899-12-30 (-1.25, that is
// 1899-12-29 06:00, is 693593 days and 6 hours). A dataset whose record keeps
// dates in another form converts through these. Both raise rtl::EConvertError for
// a value outside 0001-01-01 .. 9999-12-31.
double DateTimeToMSecs(rtl::TDateTime Value);
rtl::TDateTime MSecsToDateTime(double MSecs);

class TDataSetBase : public rtl::TComponent {
 public:
  explicit TDataSetBase(rtl::TComponent* AOwner = nullptr);
  // Destroys the fields the dataset owns and unbinds the others.
  ~TDataSetBase() override;

  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  bool Modified() const { return modified_; }

  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  // Asking for the definitions first makes those the dataset left due.
  TFieldDefs& FieldDefs() {
    SettleFieldDefs();
    return field_defs_;
  }
  const TFieldDefs& FieldDefs() const {
    SettleFieldDefs();
    return field_defs_;
  }
  TField* FindField(std::string_view FieldName) const { return fields_.FindField(FieldName); }
  // Raises EDatabaseError "<dataset>: Field '%s' not found".
  TField& FieldByName(std::string_view FieldName) const { return fields_.FieldByName(FieldName); }
  // The fields named in a ';'-separated list (blanks around names ignored); an
  // unknown name raises as FieldByName.
  std::vector<TField*> GetFieldList(std::string_view FieldNames) const;
  // One field's value, or an array of the values of several ("a;b").
  rtl::Variant FieldValues(std::string_view FieldNames) const;
  // One value, or an array with one item per name; another number of items raises
  // "Number of values does not match the fields '%s'".
  void SetFieldValues(std::string_view FieldNames, const rtl::Variant& Value);
  // True while the fields were made from the definitions (no persistent fields).
  bool DefaultFields() const { return default_fields_; }
  int CalcFieldsSize() const { return calc_fields_size_; }
  bool CanModify() const { return GetCanModify(); }

  // --- storage services (see the file comment)
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  // Source and Dest of the sizes the forms need; a value outside the date range
  // raises rtl::EConvertError.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) = 0;
  // Told when a BLOB stream of Field is closed.
  virtual void CloseBlob(TField* Field);
  // Here: deFieldChange marks the dataset modified (data fields) and runs the
  // field's OnChange. The dataset core extends it to its data links.
  virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
  virtual bool GetCanModify() const { return true; }
  virtual bool GetIsIndexField(const TField* Field) const;
  // Reads the definitions into FieldDefs (TFieldDefs::Update calls it).
  virtual void InitFieldDefs() {}
  // Reads the index definitions (TIndexDefs::Update calls it).
  virtual void UpdateIndexDefs() {}
  // A host changed field or index definitions (Sender is the list).
  virtual void DefChanged(const void* Sender);
  // The field's value in another state (dsOldValue, dsCurValue, dsNewValue):
  // here the state is switched for the read and restored.
  virtual rtl::Variant GetStateFieldValue(TDataSetState State, TField* Field);

  // --- field objects
  // Default fields: one owned field per definition that has a type and is not hidden.
  // The fields the last close set aside (SetFieldsAside) come back instead while the
  // definitions would make the same ones and nobody set anything on them.
  void CreateFields();
  // Destroys the fields the dataset owns (the default fields, also those set aside).
  void DestroyFields();
  void BindFields(bool Binding);
  // Raises "Cannot perform this operation on an open dataset" while active.
  void CheckInactive() const;
  // Raises "Cannot perform this operation on a closed dataset" while inactive.
  void CheckActive() const;

 protected:
  void SetStateValue(TDataSetState Value) { state_ = Value; }
  // Switches to Value for a moment; answers the state to restore.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value) { state_ = Value; }
  void SetModified(bool Value) { modified_ = Value; }
  void SetDefaultFields(bool Value) { default_fields_ = Value; }
  // Closing with default fields: they leave the field list all at once (one
  // deFieldListChange, the list then empty), but the dataset keeps them,
  // in no list and without dataset, for CreateFields of the next open. A query
  // opened again and again on one statement thereby makes its fields only once. A
  // field a user changed, or hooked an event to, is not taken back: it is destroyed
  // then and a new one made, so what was set on a default field is gone after a
  // close as ever. Fields that are not the ones CreateFields made are destroyed.
  void SetFieldsAside();
  // A dataset that has read its definitions may fill FieldDefs from them only
  // when they are first asked for: it marks them due, and MakeDueFieldDefs fills
  // them then. FieldDefsAsTheyAre hands the list out without doing so.
  void SetFieldDefsDue(bool Value) { field_defs_due_ = Value; }
  bool FieldDefsDue() const { return field_defs_due_; }
  virtual void MakeDueFieldDefs(TFieldDefs&) {}
  TFieldDefs& FieldDefsAsTheyAre() { return field_defs_; }

 private:
  friend class TField;

  // The converting halves of the NativeFormat overloads, kept out of line so
  // that a native read or write (every field of every row a list shows) passes
  // straight through without the conversion's stack frame.
  bool GetConvertedFieldData(TField* Field, void* Buffer);
  void SetConvertedFieldData(TField* Field, const void* Buffer);
  void SettleFieldDefs() const {
    if (field_defs_due_) [[unlikely]]
      const_cast<TDataSetBase*>(this)->MakeFieldDefsNow();
  }
  void MakeFieldDefsNow();
  // What each field CreateFields made was made from: a definition's name, type,
  // size, precision, attributes and internal-calc flag; and the number and offset
  // the last binding of the made fields gave it.
  struct TMadeField {
    TField* Field;
    std::string Name;
    TFieldType DataType;
    int Size;
    int Precision;
    TFieldAttributes Attributes;
    bool InternalCalc;
    int FieldNo = 0;
    int Offset = 0;
  };
  static bool MakesField(const TFieldDef& Def) { return Def.DataType() != ftUnknown && !(Def.Attributes() & faHiddenCol); }
  // The fields set aside back in the list, when the definitions would make the same
  // ones and each is as it was made; else False and nothing changed.
  bool TakeFieldsBack();
  void DestroyFieldsAside();

  TFields fields_;
  TFieldDefs field_defs_;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool default_fields_ = false;
  bool field_defs_due_ = false;
  int calc_fields_size_ = 0;
  // The fields the last CreateFields made from the definitions, in order (empty
  // when it found fields in the list); fields_aside_: they are set aside.
  std::vector<TMadeField> made_fields_;
  bool fields_aside_ = false;
  // The definitions' change count when the made fields were made
  // (made_defs_changes_), and when BindFields last bound exactly them
  // (bound_defs_changes_, made_fields_bound_; bound_calc_size_ its
  // CalcFieldsSize). The same count again: the definitions are just as then.
  std::uint64_t made_defs_changes_ = 0;
  std::uint64_t bound_defs_changes_ = 0;
  bool made_fields_bound_ = false;
  int bound_calc_size_ = 0;
  // The field list is the made fields taken back by the last CreateFields, and
  // nothing but BindFields has run on it since.
  bool fields_taken_back_ = false;
  // Whether the list holds exactly the made fields, in order.
  bool HoldsMadeFields() const;
};

}  // namespace data
