// TFieldDefs and TFieldDef: the column definitions of a dataset (name, data type,
// size, required, attributes), as a host fills them to create a table and as a
// dataset reports them when it opens. A dataset makes its default fields from them
// (TFieldDef::CreateField).
//
// The list carries an up-to-date flag: Update asks the dataset to read its
// definitions (TDataSetBase::InitFieldDefs) only while the flag is clear. Changes
// made by the host (not by Update) are reported to the dataset through DefChanged.
// Names are compared without regard to ASCII case and are unique among non-empty names.
//
// The list owns its definitions; references stay valid until a definition is
// deleted or the list cleared. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DBTypes.h"
#include "platform/data/FieldType.h"
#include "platform/rtl/Component.h"

namespace data {

class TDataSetBase;
class TField;
class TFieldDefs;

class TFieldDef {
 public:
  explicit TFieldDef(TFieldDefs* Collection) : collection_(Collection) {}
  TFieldDef(const TFieldDef&) = delete;
  TFieldDef& operator=(const TFieldDef&) = delete;

  TFieldDefs* Collection() const { return collection_; }
  // Position in the list from 0.
  int Index() const;
  // Position from 1: the number of the field bound to this definition.
  int FieldNo() const { return Index() + 1; }

  const std::string& Name() const { return name_; }
  // Raises EDatabaseError "Duplicate name '%s' in TFieldDefs" for a name another
  // definition of the list has.
  void SetName(const std::string& Value);
  std::string DisplayName() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType Value);
  int Size() const { return size_; }
  void SetSize(int Value);
  int Precision() const { return precision_; }
  void SetPrecision(int Value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool Value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes Value);
  bool InternalCalcField() const { return internal_calc_; }
  void SetInternalCalcField(bool Value);

  // Everything but the list it stands in.
  void Assign(const TFieldDef& Source);
  // A new field of the class for DataType (FieldClasses.h), owned by Owner, named
  // Name, with Size, Required and ReadOnly (faReadonly) of this definition, bound to
  // DataSet's field list when DataSet is given. Raises "Field '%s' is of an unknown
  // type" for a type without field class.
  TField* CreateField(rtl::TComponent* Owner, TDataSetBase* DataSet) const;

 private:
  friend class TFieldDefs;
  friend class TDataSetBase;
  void Changed();
  // CreateField but for the binding; errors name DataSet.
  TField* MakeField(rtl::TComponent* Owner, TDataSetBase* DataSet) const;

  TFieldDefs* collection_;
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  bool internal_calc_ = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSetBase* DataSet = nullptr) : dataset_(DataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSetBase* DataSet() const { return dataset_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EDatabaseError "List index out of bounds (%d)".
  TFieldDef& Items(int Index) const;
  TFieldDef& operator[](int Index) const { return Items(Index); }

  TFieldDef& AddFieldDef();
  TFieldDef& Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  // -1 when no definition has the name.
  int IndexOf(std::string_view Name) const;
  // Raises EDatabaseError "Field '%s' not found" (the dataset's name in front).
  TFieldDef& Find(std::string_view Name) const;
  void Delete(int Index);
  void Clear();
  // Copies every definition of Source (this list is cleared first).
  void Assign(const TFieldDefs& Source);

  bool Updated() const { return updated_; }
  void SetUpdated(bool Value) { updated_ = Value; }
  // True while the list reports no change to its dataset: it has none, or Update
  // is reading the definitions.
  bool ChangesUnreported() const { return dataset_ == nullptr || internal_update_ > 0; }
  // While not up to date: the dataset's InitFieldDefs, then up to date.
  void Update();
  // Counts every change of the list or of a definition in it, also those Update
  // makes: a dataset that noted the count after making the list knows, when it is
  // the same again, that the list still holds just what it made.
  std::uint64_t ChangeCount() const { return change_count_; }

 private:
  friend class TFieldDef;
  void Changed();

  TDataSetBase* dataset_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
  int internal_update_ = 0;
  std::uint64_t change_count_ = 0;
};

}  // namespace data
