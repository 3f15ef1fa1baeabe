// A dataset double for field tests: one record held in slots per field number, a
// calculation area, BLOB values kept whole, and a state the test sets. It stores
// what the framework hands it (native buffer forms) and implements the storage
// services the way the file comment of DataSetBase.h asks.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/BlobStream.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace fieldtest {

class TTestDataSet : public data::TDataSetBase {
 public:
  explicit TTestDataSet(rtl::TComponent* owner = nullptr) : TDataSetBase(owner) { SetName("Test"); }

  // Fields are made from the definitions only when none exist, so persistent fields suppress them.
  // Slots follow the definition count, hidden ones included, so that FieldNo - 1 indexes them.
  // Values do not survive a close and an open.
  void Open() {
    if (FieldCount() == 0) {
      CreateFields();
      SetDefaultFields(true);
    }
    BindFields(true);
    record_.assign(static_cast<std::size_t>(FieldDefs().Count()), Slot{});
    old_ = record_;
    calc_.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
    blobs_.clear();
    SetStateValue(data::dsBrowse);
  }
  void Close() {
    SetStateValue(data::dsInactive);
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    SetDefaultFields(false);
  }
  void Edit() {
    // The snapshot read in dsOldValue is the record as it was when Edit was called.
    old_ = record_;
    SetStateValue(data::dsEdit);
  }
  // Post keeps the snapshot, so OldValue still shows the record from before the last Edit.
  void Post() { SetStateValue(data::dsBrowse); }
  void SetState(data::TDataSetState s) { SetStateValue(s); }
  int init_field_defs_calls = 0;
  int def_changes = 0;
  std::vector<data::TField*> changed_fields;

  bool GetFieldData(data::TField* f, void* buffer) override {
    if (f->FieldKind() == data::fkCalculated || f->FieldKind() == data::fkLookup) {
      const auto at = static_cast<std::size_t>(f->Offset());
      // A zero flag byte at Offset means null, and the value follows that byte.
      if (calc_[at] == 0) return false;
      if (buffer) std::memcpy(buffer, &calc_[at + 1], static_cast<std::size_t>(f->DataSize()));
      return true;
    }
    const Slot& slot = Record()[static_cast<std::size_t>(f->FieldNo() - 1)];
    if (!slot.has) return false;
    // A null buffer asks only whether a value is present.
    if (buffer) std::memcpy(buffer, slot.bytes.data(), slot.bytes.size());
    return true;
  }

  void SetFieldData(data::TField* f, const void* buffer) override {
    using namespace data;
    const TDataSetState s = State();
    // These are the states that may write; any other state raises SNotEditing.
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
        s != dsInternalCalc) {
      DatabaseError(SNotEditing, this);
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      const auto at = static_cast<std::size_t>(f->Offset());
      calc_[at] = buffer != nullptr;
      if (buffer) std::memcpy(&calc_[at + 1], buffer, static_cast<std::size_t>(f->DataSize()));
    } else {
      // Validation runs before the slot is written, so a raise leaves the old value in place.
      f->Validate(buffer);
      Slot& slot = record_[static_cast<std::size_t>(f->FieldNo() - 1)];
      slot.has = buffer != nullptr;
      // The slot is sized to DataSize and zero-filled, and stays zero-filled for null.
      slot.bytes.assign(static_cast<std::size_t>(f->DataSize()), 0);
      if (buffer) std::memcpy(slot.bytes.data(), buffer, slot.bytes.size());
    }
    // Writes made during calculation, filtering or new-value states send no change event.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
      DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(f));
    }
  }

  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* f, data::TBlobStreamMode mode) override {
    using namespace data;
    if (mode != bmRead && State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
    const int no = f->FieldNo();
    // The stream starts from a copy of the stored value. The callback stores the value it is
    // handed, treats empty as null, and sends deFieldChange.
    std::string value = blobs_[no];
    return std::make_unique<TBlobMemoryStream>(mode, value, [this, f, no](const std::string& bytes) {
      blobs_[no] = bytes;
      record_[static_cast<std::size_t>(no - 1)].has = !bytes.empty();
      DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(f));
    });
  }

  void DataEvent(data::TDataEvent e, std::intptr_t info) override {
    TDataSetBase::DataEvent(e, info);
    if (e == data::deFieldChange) changed_fields.push_back(reinterpret_cast<data::TField*>(info));
  }
  void InitFieldDefs() override { ++init_field_defs_calls; }
  void DefChanged(const void*) override { ++def_changes; }
  using TDataSetBase::SetTempState;
  using TDataSetBase::RestoreState;

 private:
  struct Slot {
    bool has = false;
    std::vector<unsigned char> bytes;
  };
  // In dsOldValue, field reads see the snapshot taken by Edit.
  const std::vector<Slot>& Record() const { return State() == data::dsOldValue ? old_ : record_; }

  std::vector<Slot> record_;
  std::vector<Slot> old_;
  std::vector<unsigned char> calc_;
  // BLOB values are keyed by FieldNo; the slot's has flag only marks them present.
  std::map<int, std::string> blobs_;
};

}  // namespace fieldtest
