// TIndexDefs and TIndexDef: the index definitions of a dataset: name, the indexed
// fields as a ';'-separated list, the descending and case-insensitive fields, and
// the options (primary, unique, descending, case-insensitive, expression).
// FindIndexForFields finds the index a dataset can use to order or search by a list
// of fields.
//
// The list carries an up-to-date flag: Update asks the dataset to read its index
// definitions (TDataSetBase::UpdateIndexDefs) only while the flag is clear; changes
// made by the host are reported through DefChanged. Index names are compared
// without regard to ASCII case; empty names are allowed and may repeat.
//
// The list owns its definitions. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DBTypes.h"

namespace data {

class TDataSetBase;
class TIndexDefs;

class TIndexDef {
 public:
  explicit TIndexDef(TIndexDefs* Collection) : collection_(Collection) {}
  TIndexDef(const TIndexDef&) = delete;
  TIndexDef& operator=(const TIndexDef&) = delete;

  TIndexDefs* Collection() const { return collection_; }
  int Index() const;

  const std::string& Name() const { return name_; }
  // Raises EDatabaseError "Duplicate name '%s' in TIndexDefs" for a non-empty name
  // another definition has.
  void SetName(const std::string& Value);
  const std::string& Fields() const { return fields_; }
  void SetFields(std::string Value);
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(std::string Value);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(std::string Value);
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string Value);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions Value);
  bool HasOption(TIndexOption Option) const { return (options_ & Option) != 0; }
  const std::string& Source() const { return source_; }
  void SetSource(std::string Value) { source_ = std::move(Value); }
  int GroupingLevel() const { return grouping_level_; }
  void SetGroupingLevel(int Value) { grouping_level_ = Value; }
  // Expression for an expression index, else Fields.
  const std::string& FieldExpression() const { return HasOption(ixExpression) ? expression_ : fields_; }

  // Everything but the list it stands in.
  void Assign(const TIndexDef& Source);

 private:
  friend class TIndexDefs;
  void Changed();

  TIndexDefs* collection_;
  std::string name_;
  std::string fields_;
  std::string desc_fields_;
  std::string case_ins_fields_;
  std::string expression_;
  std::string source_;
  TIndexOptions options_ = 0;
  int grouping_level_ = 0;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSetBase* DataSet = nullptr) : dataset_(DataSet) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TDataSetBase* DataSet() const { return dataset_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int Index) const;
  TIndexDef& operator[](int Index) const { return Items(Index); }

  TIndexDef& AddIndexDef();
  TIndexDef& Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  int IndexOf(std::string_view Name) const;
  // Raises EDatabaseError "Index '%s' not found" (the dataset's name in front).
  TIndexDef& Find(std::string_view Name) const;
  void Delete(int Index);
  void Clear();
  void Assign(const TIndexDefs& Source);

  // The first index (after Update) that is neither descending nor an expression
  // index (and, with CaseInsensitive, is case-insensitive) whose field list equals
  // Fields; failing that, the first whose list begins with Fields' names. Lists
  // compare name by name (ASCII case and blanks around names ignored, ',' read as
  // ';'). nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive);
  // As GetIndexForFields without case rule; none raises EDatabaseError
  // "No index for fields '%s'" (the dataset's name in front).
  TIndexDef& FindIndexForFields(std::string_view Fields);

  bool Updated() const { return updated_; }
  void SetUpdated(bool Value) { updated_ = Value; }
  // While not up to date: the dataset's UpdateIndexDefs, then up to date.
  void Update();

 private:
  friend class TIndexDef;
  void Changed();

  TDataSetBase* dataset_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
  int internal_update_ = 0;
};

}  // namespace data
