/*
 * Keeps a dataset's fields as an ordered vector of pointers it does not own. Lookups scan
 * linearly, and names are matched with rtl::SameText. Add, Remove and SetIndex are reserved to
 * TField and TDataSetBase. Each call that changes the list announces it through the dataset's
 * DataEvent(deFieldListChange, 0) when a dataset is set.
 */
#include "platform/data/Fields.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace data {

TField& TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, dataset_);
  return *items_[static_cast<std::size_t>(Index)];
}

TField* TFields::FindField(std::string_view FieldName) const {
  // When names repeat, the first field in list order wins.
  for (TField* f : items_) {
    if (rtl::SameText(f->FieldName(), FieldName)) return f;
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view FieldName) const {
  TField* f = FindField(FieldName);
  if (f == nullptr) DatabaseErrorFmt(SFieldNotFound, {std::string(FieldName)}, dataset_);
  return *f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* f : items_) {
    // Only data fields match, so a calculated field carrying the same number is skipped.
    if (f->FieldNo() == FieldNo && f->FieldKind() == fkData) return f;
  }
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  const auto it = std::find(items_.begin(), items_.end(), Field);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TFields::CheckFieldName(std::string_view FieldName, const TField* Except) const {
  if (FieldName.empty()) DatabaseError(SFieldNameMissing, dataset_);
  const TField* other = FindField(FieldName);
  // Except lets a field keep or re-case its own name without clashing with itself.
  if (other != nullptr && other != Except) DatabaseErrorFmt(SDuplicateFieldName, {std::string(FieldName)}, dataset_);
}

void TFields::Add(TField* Field) {
  items_.push_back(Field);
  if (dataset_ != nullptr) dataset_->DataEvent(deFieldListChange, 0);
}

void TFields::Remove(TField* Field) {
  // Searched from the end: a list is emptied last field first.
  const auto it = std::find(items_.rbegin(), items_.rend(), Field);
  // Removing a field that is not in the list is silent and sends no event.
  if (it == items_.rend()) return;
  // std::next(it).base() turns the reverse iterator into the forward iterator of the same element.
  items_.erase(std::next(it).base());
  if (dataset_ != nullptr) dataset_->DataEvent(deFieldListChange, 0);
}

void TFields::SetIndex(TField* Field, int Index) {
  const int current = IndexOf(Field);
  if (current < 0) return;
  if (Index < 0) Index = 0;
  // Out-of-range positions are clamped: with 3 fields, Index 7 becomes 2.
  if (Index >= Count()) Index = Count() - 1;
  // No move and no event when the field is already at that position.
  if (Index == current) return;
  items_.erase(items_.begin() + current);
  items_.insert(items_.begin() + Index, Field);
  if (dataset_ != nullptr) dataset_->DataEvent(deFieldListChange, 0);
}

}  // namespace data
