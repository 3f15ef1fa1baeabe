// TDataLink: what a grid, a control or a detail dataset uses to follow a dataset
// through a data source. It sees the dataset's state (Active, Editing), a window of
// BufferCount records of the dataset's record ring (ActiveRecord counts from the
// window's first record; RecordCount is the number of records the window holds),
// and is told of changes through its virtual operations:
// - ActiveChanged: the dataset opened or closed (or the link's source changed);
// - EditingChanged: the dataset entered or left dsEdit/dsInsert/dsSetKey;
// - RecordChanged(Field): a field of the active record (Field) or the record as a
//   whole (nullptr) changed; DataSetChanged and DataSetScrolled(Distance: how far
//   the window moved, in records) call it here, LayoutChanged calls DataSetChanged;
// - CheckBrowseMode: the dataset is about to leave its editing state or move;
// - UpdateData: write pending values into the fields (UpdateRecord calls it, and
//   field changes made meanwhile are not echoed back as RecordChanged).
// The dataset's ring holds at least as many buffers as the largest BufferCount of
// its links. Nothing reaches a link while the dataset's controls are disabled.
//
// Ownership: a link belongs to whatever embeds it (a control, a dataset); it
// detaches itself from its data source when destroyed. Not thread-safe.
#pragma once

#include <cstdint>

#include "platform/data/DBTypes.h"

namespace data {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  // Raises "DataSource cannot be changed" when DataSourceFixed.
  void SetDataSource(TDataSource* ADataSource);
  bool DataSourceFixed() const { return data_source_fixed_; }
  void SetDataSourceFixed(bool Value) { data_source_fixed_ = Value; }
  // The data source's dataset, nullptr without one.
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value);
  // True for grids and controls; detail datasets and other non-visual followers
  // say False and are told of every event before visual links.
  bool VisualControl() const { return visual_control_; }
  void SetVisualControl(bool Value) { visual_control_ = Value; }

  int BufferCount() const { return buffer_count_; }
  // At least 1; the dataset's ring grows to the largest count of its links.
  void SetBufferCount(int Value);
  // The active record's place in the link's window (0 in dsSetKey).
  int ActiveRecord() const;
  // Makes the record at Value of the window the dataset's active record (for a
  // grid's row painting; the dataset does not scroll).
  void SetActiveRecord(int Value);
  // Records in the link's window (1 in dsSetKey).
  int RecordCount() const;
  bool Bof() const;
  bool Eof() const;

  // Puts the dataset into dsEdit through the data source (unless ReadOnly);
  // answers Editing.
  bool Edit();
  // UpdateData, without echoing the field changes it makes.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();
  void UpdateRange();
  void SetActive(bool Value);
  void SetEditing(bool Value);

  TDataSource* data_source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;
  bool read_only_ = false;
  bool active_ = false;
  bool visual_control_ = false;
  bool editing_ = false;
  bool updating_ = false;
  bool data_source_fixed_ = false;
};

}  // namespace data
