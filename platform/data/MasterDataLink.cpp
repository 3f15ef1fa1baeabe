/*
 * Keeps the master fields a detail follows and turns the master link's events into the detail's
 * two callbacks. SetFieldNames and LayoutChanged rebuild the field list through ActiveChanged,
 * which then picks OnMasterChange or OnMasterDisable.
 */
#include "platform/data/MasterDataLink.h"

#include <algorithm>

#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"

namespace data {

TMasterDataLink::TMasterDataLink(TDataSet* ADataSet) : dataset_(ADataSet) {}

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (field_names_ == Value) return;
  field_names_ = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (dataset_ == nullptr || !dataset_->Active() || dataset_->HasState(rtl::csDestroying)) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (dataset_ != nullptr && dataset_->Active()) dataset_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() == dsSetKey || dataset_ == nullptr || !dataset_->Active() || fields_.empty()) return;
  // A null Field lets any record change through; a non-null Field fires only when it is one of the
  // followed fields.
  if (Field != nullptr && std::find(fields_.begin(), fields_.end(), Field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace data
