/*
 * Connects one dataset to its data links. UpdateState derives state_ from the enabled flag and the
 * dataset's state. SetState and DataEvent pass each event through NotifyLinkTypes, to non-visual
 * links before visual ones, and run the handlers after that. AddDataLink, RemoveDataLink and the
 * notify loop share data_links_, and the loop reads it through a copy.
 */
#include "platform/data/DataSource.h"

#include <algorithm>
#include <exception>

#include "platform/data/DBConsts.h"
#include "platform/data/DataLink.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

namespace data {

TDataSource::TDataSource(rtl::TComponent* AOwner) : TComponent(AOwner) {}

// Handlers are cleared first so none of them runs during teardown. RemoveDataLink erases the link
// it is given, so the loop ends with the list empty.
TDataSource::~TDataSource() {
  Destroying();
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  SetDataSet(nullptr);
  while (!data_links_.empty()) RemoveDataLink(data_links_.back());
}

// The cycle check runs before anything is detached, so a refused dataset leaves the old binding in
// place.
void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == dataset_) return;
  if (IsLinkedTo(ADataSet)) DatabaseError(SCircularDataLink, this);
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  if (ADataSet != nullptr) ADataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool Value) {
  enabled_ = Value;
  UpdateState();
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

// Walks from a dataset to its data source, then to that source's dataset, and so on. Example: a
// detail dataset whose data source is this one gives true at the first step, and a master with no
// data source gives false. A walk still going after 10000 steps counts as linked.
bool TDataSource::IsLinkedTo(const TDataSet* ADataSet) const {
  // Bounded, so that a cycle made some other way cannot hang the check.
  for (int steps = 0; ADataSet != nullptr && steps < 10000; ++steps) {
    const TDataSource* source = ADataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    ADataSet = source->DataSet();
  }
  return ADataSet != nullptr;
}

void TDataSource::AddDataLink(TDataLink* DataLink) {
  data_links_.push_back(DataLink);
  DataLink->data_source_ = this;
  // The dataset recounts its buffers with the new link already listed, before the link reads its
  // state.
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
  DataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  DataLink->data_source_ = nullptr;
  data_links_.erase(std::remove(data_links_.begin(), data_links_.end(), DataLink), data_links_.end());
  DataLink->UpdateState();
  if (dataset_ != nullptr && !dataset_->HasState(rtl::csDestroying)) dataset_->UpdateBufferCount();
}

void TDataSource::UpdateState() {
  SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState Value) {
  if (state_ == Value) return;
  const TDataSetState prior = state_;
  state_ = Value;
  // Every link learns the new state even when one fails on it: a link left behind
  // would show an open dataset as closed (or a closed one as open) from then on.
  std::exception_ptr failure;
  // Each group has its own try, so a failure among non-visual links still lets the visual controls
  // learn the state. Handlers run only when no link raised.
  for (const bool visual : {false, true}) {
    try {
      NotifyLinkTypes(deUpdateState, 0, visual);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (HasState(rtl::csDestroying)) return;
  if (OnStateChange) OnStateChange(*this);
  // Coming out of dsInactive, the shown data is new, so OnDataChange runs without a field.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::NotifyLinkTypes(TDataEvent Event, std::intptr_t Info, bool VisualControls) {
  // A link may leave the list while it is told.
  const std::vector<TDataLink*> links = data_links_;
  std::exception_ptr failure;
  // The newest links are told first, and a link that another link's handler removed meanwhile is
  // skipped. Other events stop at the first link that raises; deUpdateState keeps the first error
  // and goes on.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    TDataLink* link = *it;
    if (link->VisualControl() != VisualControls) continue;
    if (std::find(data_links_.begin(), data_links_.end(), link) == data_links_.end()) continue;
    if (Event != deUpdateState) {
      link->DataEvent(Event, Info);
      continue;
    }
    try {
      link->DataEvent(Event, Info);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // Detail datasets follow before controls show the change.
  NotifyLinkTypes(Event, Info, false);
  NotifyLinkTypes(Event, Info, true);
  switch (Event) {
    case deFieldChange:
      // For deFieldChange, Info carries the changed field.
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

}  // namespace data
