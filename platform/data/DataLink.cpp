/*
 * Keeps a link's view of the dataset behind its data source in step with that dataset. Active and
 * Editing follow the source's state through UpdateState. first_record_ places a window of
 * buffer_count_ records inside the dataset's ring, and UpdateRange realigns it from the dataset's
 * active_record_ and buffer_count_. DataEvent is where events from the friend classes TDataSource
 * and TDataSet arrive. It turns state events into ActiveChanged and EditingChanged, and content
 * events into RecordChanged, DataSetChanged, DataSetScrolled or LayoutChanged after moving the
 * window.
 */
#include "platform/data/DataLink.h"

#include <algorithm>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"

namespace data {

TDataLink::~TDataLink() {
  data_source_fixed_ = false;
  // Leaves no pointer to this link in the source's list.
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
  // Setting the current source again is allowed even when it is fixed.
  if (data_source_ == ADataSource) return;
  if (data_source_fixed_) DatabaseError(SDataSourceChange, data_source_);
  // data_source_ is not assigned here; the link moves between the sources' lists through
  // RemoveDataLink and AddDataLink.
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  if (ADataSource != nullptr) ADataSource->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool Value) {
  if (read_only_ == Value) return;
  read_only_ = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
  // A count of 0 or less becomes 1.
  Value = std::max(Value, 1);
  if (buffer_count_ == Value) return;
  buffer_count_ = Value;
  if (active_) {
    // The window is realigned to the new count, the dataset then resizes its ring (which may shift
    // first_record_), and the window is realigned once more.
    UpdateRange();
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (data_source_ == nullptr || DataSet() == nullptr || data_source_->State() == dsSetKey) return 0;
  // Example: the dataset's active record 5 and a window starting at 3 give 2.
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int Value) {
  if (data_source_ == nullptr || DataSet() == nullptr || data_source_->State() == dsSetKey) return;
  TDataSet* ds = DataSet();
  const int index = Value + first_record_;
  // The max with 1 lets index 0 through on an empty ring.
  if (index >= 0 && index < std::max(ds->record_count_, 1)) ds->active_record_ = index;
}

int TDataLink::RecordCount() const {
  if (data_source_ == nullptr || DataSet() == nullptr) return 0;
  if (data_source_->State() == dsSetKey) return 1;
  // Example: 10 records in the ring, window starting at 7 and 5 buffers give min(3, 5) = 3; a
  // window past the ring's end gives 0.
  return std::min(std::max(DataSet()->record_count_ - first_record_, 0), buffer_count_);
}

bool TDataLink::Bof() const { return DataSet() == nullptr || DataSet()->Bof(); }

bool TDataLink::Eof() const { return DataSet() == nullptr || DataSet()->Eof(); }

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // Editing becomes true only if the source's state change reached this link through UpdateState.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    // updating_ is cleared on failure too, or later field changes would never reach RecordChanged.
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  // The window keeps the active record inside it and stays inside the ring.
  const int low = std::max(ds->active_record_ - buffer_count_ + 1, 0);
  // Example: dataset active record 7, link count 3 and ring count 10 give low 5 and high 7, so the
  // window starts between 5 and 7. The max(low, high) keeps clamp's range valid when the ring is
  // smaller than the link's count.
  const int high = std::max(std::min(ds->buffer_count_ - buffer_count_, ds->active_record_), 0);
  first_record_ = std::clamp(first_record_, low, std::max(low, high));
}

void TDataLink::UpdateState() {
  const TDataSetState s = data_source_ != nullptr ? data_source_->State() : dsInactive;
  SetActive(s != dsInactive);
  // A read-only link never counts as editing.
  SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !read_only_);
}

void TDataLink::SetActive(bool Value) {
  if (active_ == Value) return;
  active_ = Value;
  if (Value) {
    UpdateRange();
  } else {
    // An inactive link's window always starts at 0.
    first_record_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (editing_ == Value) return;
  editing_ = Value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  // Handled before the active_ check, since this event is what makes the link active.
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      // Info is the changed TField* for deFieldChange and 0 (whole record) for deRecordChange.
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // The ring moved by Info records for a scroll: the window first follows the
      // records it showed, then is kept around the active record.
      const int first = first_record_ + (Event == deDataSetScroll ? static_cast<int>(Info) : 0);
      first_record_ = first;
      UpdateRange();
      // Example: link and ring of 3, active record 2, window at 0; a scroll reading one record
      // gives Info -1, so first is -1, UpdateRange moves it back to 0, and DataSetScrolled
      // receives 1.
      const int moved = first_record_ - first;
      if (Event == deDataSetChange) {
        DataSetChanged();
      } else if (Event == deDataSetScroll) {
        DataSetScrolled(moved);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace data
