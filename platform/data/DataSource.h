// TDataSource: the connector between one dataset and the data links (grids,
// controls, detail datasets) that show or follow it. It mirrors the dataset's
// state while Enabled, passes the dataset's data events to its links (non-visual
// links such as detail datasets first, then visual controls), and offers AutoEdit:
// a control's Edit puts a browsing dataset into dsEdit. A change of state reaches
// every link even when one of them raises on it; the first error passes on after.
//
// Ownership: neither side owns the other; destroying the dataset, the data source
// or a link detaches it from the others.
//
// Not thread-safe: used on the thread of its dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/DBTypes.h"
#include "platform/rtl/Component.h"

namespace data {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public rtl::TComponent {
 public:
  explicit TDataSource(rtl::TComponent* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // Raises "Circular datalinks are not allowed" when ADataSet follows this source
  // (IsLinkedTo).
  void SetDataSet(TDataSet* ADataSet);
  // The dataset's state while Enabled and bound, else dsInactive.
  TDataSetState State() const { return state_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool Value) { auto_edit_ = Value; }
  // With AutoEdit in dsBrowse: the dataset's Edit.
  void Edit();
  // True when ADataSet's chain of master sources reaches this source.
  bool IsLinkedTo(const TDataSet* ADataSet) const;
  int DataLinkCount() const { return static_cast<int>(data_links_.size()); }

  // Told on every state change (not while the data source is destroyed).
  std::function<void(TDataSource&)> OnStateChange;
  // Told when the record or the records shown change; Field is the changed field
  // for a field change, else nullptr.
  std::function<void(TDataSource&, TField* Field)> OnDataChange;
  // Told when the controls should write pending values (deUpdateRecord).
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void AddDataLink(TDataLink* DataLink);
  void RemoveDataLink(TDataLink* DataLink);
  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void NotifyLinkTypes(TDataEvent Event, std::intptr_t Info, bool VisualControls);
  void UpdateState();
  void SetState(TDataSetState Value);

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> data_links_;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
  bool auto_edit_ = true;
};

}  // namespace data
