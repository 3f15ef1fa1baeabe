// TFields: the ordered list of a dataset's field objects (not owning them), with
// look-up by name (ASCII case ignored) and by field number.
//
// Not thread-safe.
#pragma once

#include <string_view>
#include <vector>

namespace data {

class TField;
class TDataSetBase;

class TFields {
 public:
  explicit TFields(TDataSetBase* DataSet) : dataset_(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSetBase* DataSet() const { return dataset_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EDatabaseError "Field index out of range" (dataset's name in front).
  TField& Fields(int Index) const;
  TField& operator[](int Index) const { return Fields(Index); }
  TField* FindField(std::string_view FieldName) const;
  // Raises EDatabaseError "Field '%s' not found" (dataset's name in front).
  TField& FieldByName(std::string_view FieldName) const;
  // The bound data field of that number, nullptr when none.
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField* Field) const;
  // Refuses an empty name ("Field name missing") or one another field has.
  void CheckFieldName(std::string_view FieldName, const TField* Except = nullptr) const;

  std::vector<TField*>::const_iterator begin() const { return items_.begin(); }
  std::vector<TField*>::const_iterator end() const { return items_.end(); }

 private:
  friend class TField;
  friend class TDataSetBase;
  void Add(TField* Field);
  void Remove(TField* Field);
  void SetIndex(TField* Field, int Index);

  TDataSetBase* dataset_;
  std::vector<TField*> items_;
};

}  // namespace data
