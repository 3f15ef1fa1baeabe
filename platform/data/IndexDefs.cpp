/*
 * Implements the list of index definitions along the pattern of the field definition list: setters
 * report through Changed, and Assign and Update suppress reports while they fill the list. Changed
 * here only notifies the dataset; no change count is kept. GetIndexForFields refreshes the list
 * through Update and then picks an index whose field names match the wanted names.
 */
#include "platform/data/IndexDefs.h"

#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/NameList.h"

namespace data {
namespace {

// Whether the index's names start with (Exact: are) the wanted names.
bool Covers(const std::vector<std::string>& Index, const std::vector<std::string>& Wanted, bool Exact) {
  // Indexes on "A;B;C" and "A;B" both cover a prefix request for "A;B"; an exact request accepts
  // only "A;B".
  if (Exact ? Index.size() != Wanted.size() : Index.size() < Wanted.size()) return false;
  for (std::size_t i = 0; i < Wanted.size(); ++i) {
    if (!rtl::SameText(Index[i], Wanted[i])) return false;
  }
  return true;
}

}  // namespace

int TIndexDef::Index() const {
  if (collection_ == nullptr) return -1;
  for (int i = 0; i < collection_->Count(); ++i) {
    if (&collection_->Items(i) == this) return i;
  }
  return -1;
}

void TIndexDef::Changed() {
  if (collection_ != nullptr) collection_->Changed();
}

void TIndexDef::SetName(const std::string& Value) {
  if (Value == name_) return;
  if (collection_ != nullptr && !Value.empty()) {
    const int other = collection_->IndexOf(Value);
    if (other >= 0 && &collection_->Items(other) != this) {
      DatabaseErrorFmt(SDuplicateName, {Value, "TIndexDefs"}, collection_->DataSet());
    }
  }
  name_ = Value;
  Changed();
}

void TIndexDef::SetFields(std::string Value) {
  fields_ = std::move(Value);
  Changed();
}

void TIndexDef::SetDescFields(std::string Value) {
  desc_fields_ = std::move(Value);
  Changed();
}

void TIndexDef::SetCaseInsFields(std::string Value) {
  case_ins_fields_ = std::move(Value);
  Changed();
}

void TIndexDef::SetExpression(std::string Value) {
  expression_ = std::move(Value);
  Changed();
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  options_ = Value;
  Changed();
}

void TIndexDef::Assign(const TIndexDef& Source) {
  if (&Source == this) return;
  name_ = Source.name_;
  fields_ = Source.fields_;
  desc_fields_ = Source.desc_fields_;
  case_ins_fields_ = Source.case_ins_fields_;
  expression_ = Source.expression_;
  // Source and grouping level are copied as well, though no setter for them appears here.
  source_ = Source.source_;
  options_ = Source.options_;
  grouping_level_ = Source.grouping_level_;
  Changed();
}

TIndexDef& TIndexDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index}, dataset_);
  return *items_[static_cast<std::size_t>(Index)];
}

TIndexDef& TIndexDefs::AddIndexDef() {
  items_.push_back(std::make_unique<TIndexDef>(this));
  Changed();
  return *items_.back();
}

TIndexDef& TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateName, {Name, "TIndexDefs"}, dataset_);
  auto def = std::make_unique<TIndexDef>(this);
  def->name_ = Name;
  def->fields_ = Fields;
  def->options_ = Options;
  items_.push_back(std::move(def));
  Changed();
  return *items_.back();
}

int TIndexDefs::IndexOf(std::string_view Name) const {
  // The name is copied into a std::string once, before the loop.
  const std::string name(Name);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (rtl::SameText(items_[i]->name_, name)) return static_cast<int>(i);
  }
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view Name) const {
  const int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, {std::string(Name)}, dataset_);
  return *items_[static_cast<std::size_t>(i)];
}

void TIndexDefs::Delete(int Index) {
  Items(Index);
  items_.erase(items_.begin() + Index);
  Changed();
}

void TIndexDefs::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
  if (&Source == this) return;
  ++internal_update_;
  items_.clear();
  for (const auto& def : Source.items_) {
    items_.push_back(std::make_unique<TIndexDef>(this));
    items_.back()->Assign(*def);
  }
  --internal_update_;
  Changed();
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
  // Update comes first, so indexes the dataset has not yet reported are included in the search.
  Update();
  const std::vector<std::string> wanted = SplitNameList(Fields, true);
  // An empty request never matches.
  if (wanted.empty()) return nullptr;
  // The exact pass runs over the whole list before the prefix pass. With "A;B;C" listed before
  // "A;B", a request for "A;B" still returns "A;B".
  for (const bool exact : {true, false}) {
    for (const auto& def : items_) {
      // Descending and expression indexes are never chosen.
      if (def->options_ & (ixDescending | ixExpression)) continue;
      // A case-insensitive request needs an ixCaseInsensitive index; a case-sensitive request
      // accepts either kind.
      if (CaseInsensitive && !(def->options_ & ixCaseInsensitive)) continue;
      if (Covers(SplitNameList(def->fields_, true), wanted, exact)) return def.get();
    }
  }
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view Fields) {
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {std::string(Fields)}, dataset_);
  return *def;
}

void TIndexDefs::Update() {
  // The dataset is asked once; a new read needs SetUpdated(false).
  if (updated_) return;
  if (dataset_ != nullptr) {
    ++internal_update_;
    try {
      dataset_->UpdateIndexDefs();
    } catch (...) {
      // On failure, updated_ stays false, so a later Update retries.
      --internal_update_;
      throw;
    }
    --internal_update_;
  }
  updated_ = true;
}

void TIndexDefs::Changed() {
  if (internal_update_ == 0 && dataset_ != nullptr) dataset_->DefChanged(this);
}

}  // namespace data
