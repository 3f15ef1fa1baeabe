// Master/detail links. TDetailDataLink is the link of a dataset that follows
// another one (a detail dataset, a query whose parameters come from a master): it
// is not a visual control, so it hears every event before the master's grids, and
// it names the dataset it serves (DetailDataSet).
//
// TMasterDataLink is the link a detail dataset owns towards its master data
// source. FieldNames (';'-separated) name master fields; while the link is active
// Fields holds them (an unknown name raises the master's "Field '%s' not found"
// and leaves the list empty). The detail is told through two callbacks:
// - OnMasterChange: the master opened with fields to follow, moved to another
//   record, or changed one of Fields (never in the master's dsSetKey, never while
//   the detail is closed). The detail restricts itself to the master's values.
// - OnMasterDisable: the master closed or the link has no fields any more; the
//   detail shows all its records again.
// Before the master moves or posts, a detail in an editing state posts or cancels
// (its CheckBrowseMode).
//
// Ownership: owned by the detail dataset. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/DataLink.h"

namespace data {

class TDataSet;
class TField;

class TDetailDataLink : public TDataLink {
 public:
  TDetailDataLink() = default;
  TDataSet* DetailDataSet() const { return GetDetailDataSet(); }

 protected:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* ADataSet);

  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& Value);
  // The master's fields named by FieldNames while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  TDataSet* GetDetailDataSet() const override { return dataset_; }
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* dataset_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace data
