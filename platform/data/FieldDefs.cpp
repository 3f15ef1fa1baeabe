/*
 * Implements the list of column definitions and its entries. Each definition points back to its
 * list, and every setter goes through TFieldDef::Changed to TFieldDefs::Changed. That call bumps
 * the change counter and calls the dataset's DefChanged, unless no dataset is attached or an
 * internal update is running. Assign and Update raise internal_update_ so bulk copies and
 * dataset-driven reads are not reported one by one; Assign then reports once at the end.
 * CreateField builds a field through MakeField and binds it, deleting the field if any step
 * throws.
 */
#include "platform/data/FieldDefs.h"

#include <memory>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/NumericFields.h"

namespace data {

// A linear search by identity. It gives -1 for a definition with no list, or one no longer in its
// list.
int TFieldDef::Index() const {
  if (collection_ == nullptr) return -1;
  for (int i = 0; i < collection_->Count(); ++i) {
    if (&collection_->Items(i) == this) return i;
  }
  return -1;
}

void TFieldDef::Changed() {
  if (collection_ != nullptr) collection_->Changed();
}

void TFieldDef::SetName(const std::string& Value) {
  // An unchanged name returns before Changed, so the dataset is not notified.
  if (Value == name_) return;
  if (collection_ != nullptr && !Value.empty()) {
    const int other = collection_->IndexOf(Value);
    // The match is case-insensitive, so renaming "id" to "ID" finds this same definition and is
    // allowed.
    if (other >= 0 && &collection_->Items(other) != this) {
      DatabaseErrorFmt(SDuplicateName, {Value, "TFieldDefs"}, collection_->DataSet());
    }
  }
  name_ = Value;
  Changed();
}

void TFieldDef::SetDataType(TFieldType Value) {
  data_type_ = Value;
  Changed();
}

void TFieldDef::SetSize(int Value) {
  size_ = Value;
  Changed();
}

void TFieldDef::SetPrecision(int Value) {
  precision_ = Value;
  Changed();
}

void TFieldDef::SetRequired(bool Value) {
  // Only the required bit is toggled; other attribute bits are kept.
  attributes_ = Value ? static_cast<TFieldAttributes>(attributes_ | faRequired)
                      : static_cast<TFieldAttributes>(attributes_ & ~faRequired);
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  attributes_ = Value;
  Changed();
}

void TFieldDef::SetInternalCalcField(bool Value) {
  internal_calc_ = Value;
  Changed();
}

void TFieldDef::Assign(const TFieldDef& Source) {
  // Skipping self-assignment also avoids a needless change report.
  if (&Source == this) return;
  name_ = Source.name_;
  data_type_ = Source.data_type_;
  size_ = Source.size_;
  precision_ = Source.precision_;
  attributes_ = Source.attributes_;
  internal_calc_ = Source.internal_calc_;
  Changed();
}

TField* TFieldDef::CreateField(rtl::TComponent* Owner, TDataSetBase* DataSet) const {
  TField* field = MakeField(Owner, DataSet);
  // Without a dataset, the field is returned unbound.
  if (DataSet == nullptr) return field;
  try {
    field->SetDataSet(DataSet);
  } catch (...) {
    // The field is deleted so a failed bind leaves no half-made field behind; the error is then
    // rethrown.
    delete field;
    throw;
  }
  return field;
}

TField* TFieldDef::MakeField(rtl::TComponent* Owner, TDataSetBase* DataSet) const {
  TField* field = NewFieldOfType(data_type_, Owner);
  if (field == nullptr) DatabaseErrorFmt(SUnknownFieldType, {name_}, DataSet);
  try {
    // ftGuid counts as sized, but the definition's size is not applied, so the field keeps its
    // own.
    if (FieldTypeHasSize(data_type_) && data_type_ != ftGuid) field->SetSize(size_);
    field->SetFieldName(name_);
    field->SetRequired(Required());
    // ReadOnly is only ever switched on here; without faReadonly the field keeps its default.
    if (attributes_ & faReadonly) field->SetReadOnly(true);
    if (internal_calc_) field->SetFieldKind(fkInternalCalc);
    // Precision reaches only fields of the BCD class (ftBCD, ftFMTBcd), and only when it is
    // positive.
    if (precision_ > 0)
      if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->SetPrecision(precision_);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

TFieldDef& TFieldDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index}, dataset_);
  return *items_[static_cast<std::size_t>(Index)];
}

TFieldDef& TFieldDefs::AddFieldDef() {
  items_.push_back(std::make_unique<TFieldDef>(this));
  Changed();
  return *items_.back();
}

TFieldDef& TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  // Empty names are exempt, so several unnamed definitions may coexist.
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateName, {Name, "TFieldDefs"}, dataset_);
  auto def = std::make_unique<TFieldDef>(this);
  def->name_ = Name;
  def->data_type_ = DataType;
  def->size_ = Size;
  // Members are written directly, so the whole add produces one Changed rather than one per
  // property.
  if (Required) def->attributes_ = faRequired;
  items_.push_back(std::move(def));
  Changed();
  return *items_.back();
}

int TFieldDefs::IndexOf(std::string_view Name) const {
  // Every definition added is looked for first: the name is not copied.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (rtl::SameText(items_[i]->name_, Name)) return static_cast<int>(i);
  }
  return -1;
}

TFieldDef& TFieldDefs::Find(std::string_view Name) const {
  const int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldDefNotFound, {std::string(Name)}, dataset_);
  return *items_[static_cast<std::size_t>(i)];
}

void TFieldDefs::Delete(int Index) {
  // Called only for its bounds check, which raises before anything is erased.
  Items(Index);
  // Erasing destroys the definition; references to it dangle, and later definitions move down by
  // one.
  items_.erase(items_.begin() + Index);
  Changed();
}

void TFieldDefs::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
  if (&Source == this) return;
  // Each copied definition's Assign still counts a change but is not reported; one report follows
  // at the end.
  ++internal_update_;
  items_.clear();
  for (const auto& def : Source.items_) {
    items_.push_back(std::make_unique<TFieldDef>(this));
    items_.back()->Assign(*def);
  }
  --internal_update_;
  Changed();
}

void TFieldDefs::Update() {
  if (updated_) return;
  if (dataset_ != nullptr) {
    // The raised counter keeps the definitions InitFieldDefs writes from being reported back to
    // the dataset.
    ++internal_update_;
    try {
      dataset_->InitFieldDefs();
    } catch (...) {
      // On failure, updated_ stays false, so the next Update tries again.
      --internal_update_;
      throw;
    }
    --internal_update_;
  }
  // A list with no dataset is marked up to date without reading anything.
  updated_ = true;
}

void TFieldDefs::Changed() {
  ++change_count_;
  if (internal_update_ == 0 && dataset_ != nullptr) dataset_->DefChanged(this);
}

}  // namespace data
