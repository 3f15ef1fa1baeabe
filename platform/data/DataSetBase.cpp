#include "platform/data/DataSetBase.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/data/BlobFields.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldType.h"
#include "platform/data/NameList.h"
#include "platform/data/SQLTimeStamp.h"
#include "platform/rtl/DateTime.h"

namespace data {
namespace {

constexpr double kMSecsPerDay = rtl::MSecsPerDay;

// Room for a field's native value while it is converted. Every converted type
// (dates, times, time stamps) fits in the inline bytes, so reading a date of
// every row of a result takes no heap; a larger value would take the heap.
class TNativeScratch {
 public:
  explicit TNativeScratch(std::size_t Size) {
    if (Size > sizeof FInline) {
      FLarge.resize(Size);
      FData = FLarge.data();
    }
  }
  TNativeScratch(const TNativeScratch&) = delete;
  TNativeScratch& operator=(const TNativeScratch&) = delete;
  unsigned char* Data() { return FData; }

 private:
  unsigned char FInline[32] = {};
  std::vector<unsigned char> FLarge;
  unsigned char* FData = FInline;  // non-owning: FInline or FLarge's bytes
};

}  // namespace

// Day and time are split before the time is rounded: rounding the whole value
// first would carry a negative value's last millisecond of a day back to the day
// before.
double DateTimeToMSecs(rtl::TDateTime Value) {
  // Validates the range (raises rtl::EConvertError outside 0001..9999).
  std::int32_t y, m, d;
  rtl::DecodeDate(Value, y, m, d);
  const double days = std::trunc(Value);
  const double time = std::nearbyint(std::fabs(Value - days) * kMSecsPerDay);
  return (days + rtl::DateDelta) * kMSecsPerDay + time;
}

rtl::TDateTime MSecsToDateTime(double MSecs) {
  if (!(MSecs >= 0 && MSecs < 3652059.0 * kMSecsPerDay + kMSecsPerDay)) {
    throw rtl::EConvertError("Invalid date-time value in record buffer");
  }
  const double days = std::floor(MSecs / kMSecsPerDay) - rtl::DateDelta;
  const double time = std::fmod(MSecs, kMSecsPerDay) / kMSecsPerDay;
  return rtl::ComposeDateTime(days, time);
}

TDataSetBase::TDataSetBase(rtl::TComponent* AOwner) : TComponent(AOwner), fields_(this), field_defs_(this) {}

TDataSetBase::~TDataSetBase() {
  Destroying();
  DestroyFieldsAside();
  // Owned fields go with the dataset; others stay, without dataset.
  while (fields_.Count() > 0) {
    TField* f = fields_.items_.back();
    fields_.items_.pop_back();
    f->dataset_ = nullptr;
    if (f->Owner() == this) delete f;
  }
}

std::vector<TField*> TDataSetBase::GetFieldList(std::string_view FieldNames) const {
  std::vector<TField*> out;
  for (const std::string& name : SplitNameList(FieldNames)) out.push_back(&FieldByName(name));
  return out;
}

rtl::Variant TDataSetBase::FieldValues(std::string_view FieldNames) const {
  const std::vector<TField*> list = GetFieldList(FieldNames);
  if (list.size() == 1) return list[0]->Value();
  std::vector<rtl::Variant> values;
  values.reserve(list.size());
  for (TField* f : list) values.push_back(f->Value());
  return rtl::Variant::Array(std::move(values));
}

void TDataSetBase::SetFieldValues(std::string_view FieldNames, const rtl::Variant& Value) {
  const std::vector<TField*> list = GetFieldList(FieldNames);
  if (list.size() == 1 && !Value.IsVariantArray()) {
    list[0]->SetValue(Value);
    return;
  }
  if (!Value.IsVariantArray() || Value.Items().size() != list.size()) {
    DatabaseErrorFmt("Number of values does not match the fields '%s'", {std::string(FieldNames)}, this);
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(Value.Items()[i]);
}

void TDataSetBase::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSetBase::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

bool TDataSetBase::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer == nullptr) return GetFieldData(Field, Buffer);
  return GetConvertedFieldData(Field, Buffer);
}

void TDataSetBase::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer == nullptr) {
    SetFieldData(Field, Buffer);
    return;
  }
  SetConvertedFieldData(Field, Buffer);
}

[[gnu::noinline]] bool TDataSetBase::GetConvertedFieldData(TField* Field, void* Buffer) {
  TNativeScratch native(static_cast<std::size_t>(Field->DataSize()) + 1);
  const bool has = GetFieldData(Field, native.Data());
  if (has) DataConvert(Field, native.Data(), Buffer, false);
  return has;
}

[[gnu::noinline]] void TDataSetBase::SetConvertedFieldData(TField* Field, const void* Buffer) {
  TNativeScratch native(static_cast<std::size_t>(Field->DataSize()) + 1);
  DataConvert(Field, Buffer, native.Data(), true);
  SetFieldData(Field, native.Data());
}

void TDataSetBase::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate: {
      if (ToNative) {
        rtl::TDateTime v;
        std::memcpy(&v, Source, sizeof v);
        std::int32_t y, m, d;
        rtl::DecodeDate(v, y, m, d);  // refuses values outside the date range
        const std::int32_t days = static_cast<std::int32_t>(std::trunc(v)) + rtl::DateDelta;
        std::memcpy(Dest, &days, sizeof days);
      } else {
        std::int32_t days;
        std::memcpy(&days, Source, sizeof days);
        const rtl::TDateTime v = static_cast<double>(days) - rtl::DateDelta;
        std::memcpy(Dest, &v, sizeof v);
      }
      return;
    }
    case ftTime: {
      if (ToNative) {
        rtl::TDateTime v;
        std::memcpy(&v, Source, sizeof v);
        std::int32_t h, n, s, z;
        rtl::DecodeTime(v, h, n, s, z);
        const std::int32_t ms = ((h * 60 + n) * 60 + s) * 1000 + z;
        std::memcpy(Dest, &ms, sizeof ms);
      } else {
        std::int32_t ms;
        std::memcpy(&ms, Source, sizeof ms);
        const rtl::TDateTime v = static_cast<double>(ms) / kMSecsPerDay;
        std::memcpy(Dest, &v, sizeof v);
      }
      return;
    }
    case ftDateTime: {
      double in;
      std::memcpy(&in, Source, sizeof in);
      const double out = ToNative ? DateTimeToMSecs(in) : MSecsToDateTime(in);
      std::memcpy(Dest, &out, sizeof out);
      return;
    }
    default:
      std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
      return;
  }
}

void TDataSetBase::CloseBlob(TField*) {}

void TDataSetBase::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deFieldChange && Info != 0) {
    auto* field = reinterpret_cast<TField*>(Info);
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    field->Change();
  }
}

bool TDataSetBase::GetIsIndexField(const TField*) const { return false; }

void TDataSetBase::DefChanged(const void*) {}

rtl::Variant TDataSetBase::GetStateFieldValue(TDataSetState State, TField* Field) {
  const TDataSetState saved = SetTempState(State);
  try {
    rtl::Variant v = Field->AsVariant();
    RestoreState(saved);
    return v;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

TDataSetState TDataSetBase::SetTempState(TDataSetState Value) {
  const TDataSetState old = state_;
  state_ = Value;
  return old;
}

void TDataSetBase::MakeFieldDefsNow() {
  // Cleared first: the making may ask for the list itself.
  field_defs_due_ = false;
  try {
    MakeDueFieldDefs(field_defs_);
  } catch (...) {
    field_defs_due_ = true;
    throw;
  }
}

void TDataSetBase::CreateFields() {
  SettleFieldDefs();
  fields_taken_back_ = false;
  const int before = fields_.Count();
  if (before == 0 && fields_aside_ && TakeFieldsBack()) {
    fields_taken_back_ = true;
    return;
  }
  DestroyFieldsAside();
  made_fields_.clear();
  made_fields_bound_ = false;
  int made = 0;
  try {
    for (int i = 0; i < field_defs_.Count(); ++i) {
      const TFieldDef& def = field_defs_[i];
      if (!MakesField(def)) continue;
      // Non-empty definition names are unique, compared as field names are: while
      // the list holds only the fields made here, a new one cannot clash with them
      // and only a missing name needs the check.
      if (before != 0 || fields_.Count() != made) {
        def.CreateField(this, this);
        ++made;
        continue;
      }
      TField* field = def.MakeField(this, this);
      try {
        CheckInactive();
        if (field->FieldName().empty()) fields_.CheckFieldName(field->FieldName(), field);
        made_fields_.push_back({field, def.Name(), def.DataType(), def.Size(), def.Precision(), def.Attributes(),
                                def.InternalCalcField()});
        field->dataset_ = this;
        fields_.Add(field);
      } catch (...) {
        if (!made_fields_.empty() && made_fields_.back().Field == field) made_fields_.pop_back();
        delete field;
        throw;
      }
      // What the making set is the field as made, not a user's setting.
      field->settings_noted_ = false;
      ++made;
    }
  } catch (...) {
    // None of the fields stays: kept, they would pass for the host's own fields
    // and the next open would make no others.
    made_fields_.clear();
    for (int i = fields_.Count() - 1; i >= before; --i) {
      TField* f = fields_.items_[static_cast<std::size_t>(i)];
      if (f->Owner() == this) delete f;
    }
    throw;
  }
  // Fields made besides others in the list are no set of default fields.
  if (before != 0) made_fields_.clear();
  made_defs_changes_ = field_defs_.ChangeCount();
}

bool TDataSetBase::TakeFieldsBack() {
  // Definitions not changed since the fields were made from them would make the
  // same fields: only the fields themselves are looked at then.
  if (field_defs_.ChangeCount() != made_defs_changes_) {
    std::size_t n = 0;
    for (int i = 0; i < field_defs_.Count(); ++i) {
      const TFieldDef& def = field_defs_[i];
      if (!MakesField(def)) continue;
      if (n == made_fields_.size()) return false;
      const TMadeField& m = made_fields_[n++];
      if (def.Name() != m.Name || def.DataType() != m.DataType || def.Size() != m.Size ||
          def.Precision() != m.Precision || def.Attributes() != m.Attributes ||
          def.InternalCalcField() != m.InternalCalc)
        return false;
    }
    if (n != made_fields_.size()) return false;
    made_defs_changes_ = field_defs_.ChangeCount();
  }
  for (const TMadeField& m : made_fields_) {
    // As made: nothing set on it, no event hooked, in no list, known to no other
    // component.
    const TField* f = m.Field;
    if (f->settings_noted_ || f->dataset_ != nullptr || f->Owner() != this || !f->Name().empty() ||
        f->ComponentCount() != 0 || f->HasState(rtl::csFreeNotification) || f->OnChange || f->OnValidate ||
        f->OnGetText || f->OnSetText)
      return false;
  }
  CheckInactive();
  fields_aside_ = false;
  // The list is empty (see CreateFields): it takes them back in one go, and its
  // listeners hear of the change once, with the list as it ends up.
  fields_.items_.reserve(made_fields_.size());
  for (const TMadeField& m : made_fields_) {
    m.Field->dataset_ = this;
    fields_.items_.push_back(m.Field);
  }
  if (!made_fields_.empty()) DataEvent(deFieldListChange, 0);
  return true;
}

bool TDataSetBase::HoldsMadeFields() const {
  if (made_fields_.size() != fields_.items_.size()) return false;
  for (std::size_t i = 0; i < made_fields_.size(); ++i)
    if (made_fields_[i].Field != fields_.items_[i]) return false;
  return true;
}

void TDataSetBase::SetFieldsAside() {
  DestroyFieldsAside();
  fields_taken_back_ = false;
  if (!HoldsMadeFields()) {
    DestroyFields();
    return;
  }
  // The list holds just these fields (HoldsMadeFields): it is emptied in one go,
  // and its listeners hear of the change once, with the list empty.
  fields_.items_.clear();
  for (std::size_t i = made_fields_.size(); i-- > 0;) {
    TField* f = made_fields_[i].Field;
    f->dataset_ = nullptr;
    f->field_no_ = 0;
    f->offset_ = 0;
    // A BLOB value changed through a stream is of the record that was shown.
    if (f->IsBlob()) static_cast<TBlobField*>(f)->SetModified(false);
  }
  fields_aside_ = true;
  if (!made_fields_.empty()) DataEvent(deFieldListChange, 0);
}

void TDataSetBase::DestroyFieldsAside() {
  if (!fields_aside_) return;
  fields_aside_ = false;
  // A field moved to another dataset meanwhile stays there; its owner still
  // destroys it in the end.
  for (std::size_t i = made_fields_.size(); i-- > 0;) {
    TField* f = made_fields_[i].Field;
    if (f->dataset_ == nullptr && f->Owner() == this) delete f;
  }
  made_fields_.clear();
}

void TDataSetBase::DestroyFields() {
  DestroyFieldsAside();
  made_fields_.clear();
  made_fields_bound_ = false;
  fields_taken_back_ = false;
  for (int i = fields_.Count() - 1; i >= 0; --i) {
    TField* f = fields_.items_[static_cast<std::size_t>(i)];
    if (f->Owner() == this) delete f;  // the field removes itself from the list
  }
}

void TDataSetBase::BindFields(bool Binding) {
  calc_fields_size_ = 0;
  if (Binding && !fields_.items_.empty()) SettleFieldDefs();
  // The made fields taken back, as made, over definitions just as at their last
  // binding: they bind as then.
  const bool again = Binding && std::exchange(fields_taken_back_, false) && made_fields_bound_ &&
                     field_defs_.ChangeCount() == bound_defs_changes_ && HoldsMadeFields();
  if (again) {
    for (const TMadeField& m : made_fields_) {
      m.Field->field_no_ = m.FieldNo;
      m.Field->offset_ = m.Offset;
    }
    calc_fields_size_ = bound_calc_size_;
    return;
  }
  fields_taken_back_ = false;
  if (Binding) made_fields_bound_ = false;
  int place = -1;
  for (TField* f : fields_.items_) {
    ++place;
    if (!Binding) {
      f->field_no_ = 0;
      f->offset_ = 0;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->field_no_ = -1;
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    // Fields made from the definitions stand in their order: the definition at the
    // field's own place is tried first. A non-empty name is unique among the
    // definitions, so that one is the one the search would find.
    const bool inPlace = place < field_defs_.Count() && !f->FieldName().empty() &&
                         rtl::SameText(field_defs_[place].Name(), f->FieldName());
    const TFieldDef& def = inPlace ? field_defs_[place] : field_defs_.Find(f->FieldName());
    const TFieldType want = def.DataType();
    const TFieldType have = f->DataType();
    const bool compatible = want == have || (want == ftAutoInc && have == ftInteger) ||
                            (want == ftInteger && have == ftAutoInc) ||
                            (want == ftFixedChar && have == ftString) || (want == ftString && have == ftFixedChar) ||
                            (want == ftFixedWideChar && have == ftWideString) ||
                            (want == ftWideString && have == ftFixedWideChar) ||
                            (want == ftFmtMemo && have == ftMemo) || (want == ftMemo && have == ftFmtMemo) ||
                            // The float and BCD kinds share one field class each.
                            ((want == ftSingle || want == ftExtended) && have == ftFloat) ||
                            (want == ftFMTBcd && have == ftBCD);
    if (!compatible) {
      DatabaseErrorFmt(SFieldTypeMismatch, {f->DisplayName(), FieldTypeName(have), FieldTypeName(want)}, this);
    }
    // The record holds the definition's size: a field of another size would read
    // or write past its value.
    const bool sized = have == ftString || have == ftFixedChar || have == ftWideString ||
                       have == ftFixedWideChar || have == ftGuid || have == ftBytes || have == ftVarBytes;
    // A GUID definition may leave its size at 0: a GUID has but one size.
    const bool ownSize = have == ftGuid && def.Size() == 0;
    if (sized && !ownSize && f->Size() != def.Size()) {
      DatabaseErrorFmt(SFieldSizeMismatch, {f->DisplayName(), f->Size(), def.Size()}, this);
    }
    f->field_no_ = inPlace ? place + 1 : def.FieldNo();
    if (f->FieldKind() == fkInternalCalc) {
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->DataSize() + 1;
    }
  }
  // Unbinding leaves the record of the last binding for the next one.
  if (!Binding) return;
  made_fields_bound_ = !made_fields_.empty() && HoldsMadeFields();
  if (!made_fields_bound_) return;
  for (TMadeField& m : made_fields_) {
    m.FieldNo = m.Field->field_no_;
    m.Offset = m.Field->offset_;
  }
  bound_defs_changes_ = field_defs_.ChangeCount();
  bound_calc_size_ = calc_fields_size_;
}

}  // namespace data
