// Advanced index definitions: an index as the engine can store it, with per-column
// settings kept as ';'-separated name lists (descending columns, case-insensitive
// columns) and indexed text sizes, beside the framework's TIndexDef.
//
// The list owns its definitions and keeps their order. It knows the dataset it
// belongs to (not owned) only to ask it to refresh its index definitions.
//
// Not thread-safe: a list belongs to its dataset's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DBTypes.h"

namespace data {
class TDataSetBase;
}

class TZDXAdvIndexDef {
 public:
  void Assign(const TZDXAdvIndexDef& Source) { *this = Source; }

  std::string Name;
  // Column names separated by ";".
  std::string Fields;
  std::string DescFields;
  std::string CaseInsFields;
  // Of the options only ixPrimary, ixUnique, ixDescending and ixCaseInsensitive
  // mean something here.
  data::TIndexOptions Options = 0;
  // Per position of Fields the indexed size of a text or bytes column, decimal,
  // ';'-separated; a missing or empty item means 20.
  std::string MaxIndexedSizes;
  // The index belongs to the session that made it.
  bool Temporary = false;
};

class TZDXAdvIndexDefs {
 public:
  // DataSet (not owned, may be nullptr) is asked to refresh by Update.
  explicit TZDXAdvIndexDefs(data::TDataSetBase* DataSet = nullptr) : FDataSet(DataSet) {}
  TZDXAdvIndexDefs(const TZDXAdvIndexDefs&) = delete;
  TZDXAdvIndexDefs& operator=(const TZDXAdvIndexDefs&) = delete;

  // Clear, then a copy of each of Source's definitions in order; with
  // SkipTemporaryIndexes those that are Temporary or whose name holds "TEMPORARY"
  // (ASCII letters upper-cased) are left out.
  void Assign(const TZDXAdvIndexDefs& Source, bool SkipTemporaryIndexes);
  std::int32_t Count() const { return static_cast<std::int32_t>(FDefs.size()); }
  TZDXAdvIndexDef* Defs(std::int32_t Index) const { return FDefs.at(static_cast<std::size_t>(Index)).get(); }
  void SetDefs(std::int32_t Index, std::unique_ptr<TZDXAdvIndexDef> Value);
  TZDXAdvIndexDef* AddIndexDef();
  TZDXAdvIndexDef* Add(const std::string& Name, const std::string& Fields, data::TIndexOptions Options,
                       bool Temporary = false, const std::string& DescFields = {},
                       const std::string& CaseInsFields = {}, const std::string& MaxIndexedSizes = {});
  // Frees the first definition of that name (case ignored); 20190 when none.
  void DeleteIndexDef(const std::string& IndexName);
  // The first definition of that name (case ignored), nullptr when none.
  TZDXAdvIndexDef* Find(const std::string& Name) const;
  void Clear() { FDefs.clear(); }
  // The dataset's UpdateIndexDefs; nothing without a dataset.
  void Update();

 private:
  data::TDataSetBase* FDataSet;  // not owned
  std::vector<std::unique_ptr<TZDXAdvIndexDef>> FDefs;
};
