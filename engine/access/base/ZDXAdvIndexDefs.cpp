/*
 * Implements the list of engine index definitions, each owned through a unique_ptr. The list can
 * be copied with an optional filter for temporary indexes, added to, replaced, removed from by
 * name and searched. Update only forwards to the dataset given at construction.
 */
#include "engine/access/base/ZDXAdvIndexDefs.h"

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "platform/data/DataSetBase.h"
#include "platform/text/CaseMap.h"

void TZDXAdvIndexDefs::Assign(const TZDXAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
  if (&Source == this) return;
  Clear();
  for (const auto& d : Source.FDefs) {
    // The name test upper-cases ASCII letters only, so "ix_Temporary_A" is skipped just as any
    // definition flagged Temporary is.
    if (SkipTemporaryIndexes &&
        (d->Temporary || AsciiUpperCase(d->Name).find("TEMPORARY") != std::string::npos))
      continue;
    AddIndexDef()->Assign(*d);
  }
}

void TZDXAdvIndexDefs::SetDefs(std::int32_t Index, std::unique_ptr<TZDXAdvIndexDef> Value) {
  // As in the field list, at() throws std::out_of_range outside 0 .. Count - 1, and the replaced
  // definition is freed.
  FDefs.at(static_cast<std::size_t>(Index)) = std::move(Value);
}

TZDXAdvIndexDef* TZDXAdvIndexDefs::AddIndexDef() {
  FDefs.push_back(std::make_unique<TZDXAdvIndexDef>());
  return FDefs.back().get();
}

TZDXAdvIndexDef* TZDXAdvIndexDefs::Add(const std::string& Name, const std::string& Fields,
                                       data::TIndexOptions Options, bool Temporary,
                                       const std::string& DescFields, const std::string& CaseInsFields,
                                       const std::string& MaxIndexedSizes) {
  TZDXAdvIndexDef* d = AddIndexDef();
  d->Name = Name;
  d->Fields = Fields;
  d->Options = Options;
  d->Temporary = Temporary;
  d->DescFields = DescFields;
  d->CaseInsFields = CaseInsFields;
  d->MaxIndexedSizes = MaxIndexedSizes;
  return d;
}

void TZDXAdvIndexDefs::DeleteIndexDef(const std::string& IndexName) {
  for (auto it = FDefs.begin(); it != FDefs.end(); ++it) {
    if (text::SameUpperCase((*it)->Name, IndexName)) {
      FDefs.erase(it);
      return;
    }
  }
  throw EZDXException(ZDXErrAdvIndexNotFound, {IndexName});
}

TZDXAdvIndexDef* TZDXAdvIndexDefs::Find(const std::string& Name) const {
  for (const auto& d : FDefs)
    if (text::SameUpperCase(d->Name, Name)) return d.get();
  return nullptr;
}

void TZDXAdvIndexDefs::Update() {
  // Without a dataset nothing happens, so a free-standing list can call Update at any time.
  if (FDataSet != nullptr) FDataSet->UpdateIndexDefs();
}
