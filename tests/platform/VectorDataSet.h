// A dataset over an in-memory vector of records, for tests of the dataset core
// and for its benchmark. It implements the protected operations of TDataSet the way
// a cursor-backed dataset does: a cursor position between -1 (before the first
// record) and the record count (after the last), record buffers laid out as
// [record: one slot per field definition, a null flag byte then DataSize bytes]
// [calculated fields][record id: 8 bytes][bookmark flag: 1 byte], bookmarks made of
// the record id, filtering by a "Field=Value" text ('*' at the end of Value matches
// a prefix unless foNoPartialCompare) and by OnFilterRecord, Locate and Lookup by a
// scan, and a master/detail range through TMasterDataLink (DetailFields equal the
// master's MasterFields). FailPosts/FailEdits/FailDeletes make the next operations
// raise EDatabaseError, as a cursor reports a conflict; FailReads the next reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/MasterDataLink.h"
#include "platform/data/NameList.h"
#include "platform/rtl/VariantConvert.h"

namespace datatest {

// Rows keep a record image of record_size_ bytes plus a stable id; cur_ indexes rows_ directly,
// and everything that hides rows (range, filter text, OnFilterRecord) goes through Accept, so
// positions, counts and record numbers of visible records come from scans.
class TVectorDataSet : public data::TDataSet {
 public:
  // master_link_ is bound to this dataset, and its change and disable callbacks rebuild or drop
  // the detail range.
  explicit TVectorDataSet(rtl::TComponent* owner = nullptr, const std::string& name = "Vector")
      : TDataSet(owner), master_link_(this) {
    SetName(name);
    master_link_.OnMasterChange = [this](data::TMasterDataLink&) { MasterChanged(); };
    master_link_.OnMasterDisable = [this](data::TMasterDataLink&) { MasterDisabled(); };
  }
  // Close runs here, in the derived destructor, so its virtual calls such as InternalClose and
  // FreeRecordBuffer still reach this class.
  ~TVectorDataSet() override {
    Destroying();
    Close();
  }

  // --- test controls
  int FailPosts = 0;
  // Each fail counter counts down by one per raised error; 2 makes two operations fail and the
  // third succeed.
  int FailEdits = 0;
  int FailDeletes = 0;
  int FailReads = 0;
  bool ReadOnly = false;
  // Counts every GetRecord call, including ones that raise and the scans of FindRecord.
  int GetRecordCalls = 0;
  // InternalHandleException only records what it gets, so tests can inspect it.
  std::vector<std::exception_ptr> HandledExceptions;
  std::size_t RowCount() const { return rows_.size(); }
  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::RecordBufferCount;

  // --- master/detail
  data::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  // A source that would link back to this dataset is refused before the link changes.
  void SetMasterSource(data::TDataSource* Value) {
    if (Value != nullptr && IsLinkedTo(Value)) data::DatabaseError(data::SCircularDataLink, this);
    master_link_.SetDataSource(Value);
  }
  void SetMasterFields(const std::string& Value) { master_link_.SetFieldNames(Value); }
  // Split into names at use and paired by index with range_ values.
  void SetDetailFields(const std::string& Value) { detail_fields_ = Value; }
  data::TDataSource* GetDataSource() const override { return master_link_.DataSource(); }

  // --- storage services
  bool GetFieldData(data::TField* f, void* buffer) override {
    // A null result means there is no record to read in this state.
    const std::uint8_t* b = GetActiveRecordBuffer();
    if (b == nullptr) return false;
    const std::uint8_t* slot = Slot(b, f);
    // The first slot byte is the null flag; a null field reports false and leaves buffer
    // untouched.
    if (slot[0] == 0) return false;
    // A null buffer asks only whether the field has a value.
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(f->DataSize()));
    return true;
  }
  void SetFieldData(data::TField* f, const void* buffer) override {
    using namespace data;
    // Field data may be written only in editing, key, calculation, filter and new-value states.
    const TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
        s != dsInternalCalc) {
      DatabaseError(SNotEditing, this);
    }
    std::uint8_t* b = GetActiveRecordBuffer();
    if (b == nullptr) DatabaseError(SNotEditing, this);
    // Only data fields are validated; calculated and lookup fields are written as given.
    if (f->FieldKind() == fkData) f->Validate(buffer);
    std::uint8_t* slot = Slot(b, f);
    // A null buffer stores a null value and keeps the old bytes behind the flag.
    slot[0] = buffer != nullptr;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(f->DataSize()));
    // Writes during calculation, filtering or new-value access send no deFieldChange, so they
    // cause no further events.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(f));
  }
  std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField*, data::TBlobStreamMode) override {
    // Every call raises; this dataset has no blob storage.
    data::DatabaseError("BLOB fields are not supported", this);
  }
  bool GetCanModify() const override { return !ReadOnly; }

  // --- navigation by position and bookmarks
  bool BookmarkValid(const data::TBookmark& bm) override {
    // The id must still belong to a row, so a bookmark of a deleted record is invalid.
    return bm.size() == sizeof(std::int64_t) && PosOf(IdOf(bm.data())) < rows_.size();
  }
  int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) override {
    // A bookmark of the wrong size counts as none and sorts after every real one; two such are
    // equal.
    const bool a_none = a.size() != sizeof(std::int64_t), b_none = b.size() != sizeof(std::int64_t);
    if (a_none && b_none) return 0;
    if (b_none) return -1;
    if (a_none) return 1;
    const std::size_t pa = PosOf(IdOf(a.data())), pb = PosOf(IdOf(b.data()));
    // Order is by current position, not by id, so inserted rows sort where they stand.
    return pa < pb ? -1 : pa > pb ? 1 : 0;
  }
  bool GetCurrentRecord(data::TRecordBuffer buffer) override {
    // Only a record read from rows_ (flag bfCurrent) is copied, not an inserted placeholder.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != data::bfCurrent) return false;
    std::memcpy(buffer, ActiveBuffer(), buffer_size_);
    return true;
  }
  // Record numbers count visible records from 1; a value of 0 or beyond the visible count leaves
  // the cursor where it was, though BeforeScroll has already run.
  void SetRecNo(int value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    std::vector<std::uint8_t> scratch(buffer_size_);
    int seen = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!Accept(i, scratch.data())) continue;
      if (++seen == value) {
        cur_ = static_cast<std::int64_t>(i);
        Resync(data::rmCenter);
        DoAfterScroll();
        return;
      }
    }
  }

  // --- filters, searching
  void SetFiltered(bool value) override {
    // While closed the flag is only stored; while open, turning it on goes to the first visible
    // record and turning it off refreshes in place.
    if (!Active()) {
      StoreFiltered(value);
      return;
    }
    CheckBrowseMode();
    StoreFiltered(value);
    if (value) {
      First();
    } else {
      Refresh();
    }
  }
  void SetFilterText(const std::string& value) override {
    // The cursor moves to the first record only when the change can alter what is visible.
    if (Active()) CheckBrowseMode();
    StoreFilterText(value);
    if (Active() && Filtered()) First();
  }
  void SetFilterOptions(data::TFilterOptions value) override {
    if (Active()) CheckBrowseMode();
    StoreFilterOptions(value);
    if (Active() && Filtered()) First();
  }
  void SetOnFilterRecord(data::TFilterRecordEvent value) override {
    if (Active()) CheckBrowseMode();
    StoreOnFilterRecord(std::move(value));
    if (Active() && Filtered()) First();
  }
  // Locate scans from the first row; the match is centred in the buffers, and a miss leaves cur_
  // unchanged.
  bool Locate(std::string_view keys, const rtl::Variant& values, data::TLocateOptions options) override {
    CheckBrowseMode();
    DoBeforeScroll();
    const std::size_t pos = Find(keys, values, options);
    if (pos >= rows_.size()) return false;
    cur_ = static_cast<std::int64_t>(pos);
    Resync(data::rmExact | data::rmCenter);
    DoAfterScroll();
    return true;
  }
  // Lookup reads the match into a scratch buffer and never moves the cursor; calculated fields are
  // computed under a temporary dsCalcFields state, restored on success and on failure.
  rtl::Variant Lookup(std::string_view keys, const rtl::Variant& values, std::string_view results) override {
    CheckBrowseMode();
    std::vector<std::uint8_t> scratch(buffer_size_);
    const std::size_t pos = Find(keys, values, 0);
    if (pos >= rows_.size()) return rtl::Variant::Null();
    Load(pos, scratch.data());
    const data::TDataSetState saved = SetTempState(data::dsCalcFields);
    try {
      CalculateFields(scratch.data());
      rtl::Variant v = FieldValues(results);
      RestoreState(saved);
      return v;
    } catch (...) {
      RestoreState(saved);
      throw;
    }
  }

 protected:
  // --- record buffers
  data::TRecordBuffer AllocRecordBuffer() override { return new std::uint8_t[buffer_size_](); }
  void FreeRecordBuffer(data::TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  // Only the stored record part; calculated fields, id and flag lie after it.
  int GetRecordSize() const override { return static_cast<int>(record_size_); }
  void InternalInitRecord(data::TRecordBuffer buffer) override { std::memset(buffer, 0, buffer_size_); }
  // Clears just the calculated region between record_size_ and id_offset_.
  void ClearCalcFields(data::TRecordBuffer buffer) override {
    std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
  }
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool) override {
    ++GetRecordCalls;
    // A failing read raises before the cursor moves.
    if (FailReads > 0) {
      --FailReads;
      data::DatabaseError("Cannot retrieve record", this);
    }
    const auto n = static_cast<std::int64_t>(rows_.size());
    if (mode == data::gmCurrent) {
      // gmCurrent reads the row under cur_ without stepping; a hidden current row gives grError.
      if (cur_ < 0) return data::grBOF;
      if (cur_ >= n) return data::grEOF;
      if (!Accept(static_cast<std::size_t>(cur_), buffer)) return data::grError;
    } else {
      // gmNext and gmPrior step past hidden rows; running off an end pins cur_ to n or -1, e.g.
      // with 3 rows and cur_ 2, gmNext sets cur_ 3 and returns grEOF.
      const int step = mode == data::gmNext ? 1 : -1;
      for (;;) {
        cur_ += step;
        if (cur_ >= n) {
          cur_ = n;
          return data::grEOF;
        }
        if (cur_ < 0) {
          cur_ = -1;
          return data::grBOF;
        }
        if (Accept(static_cast<std::size_t>(cur_), buffer)) break;
      }
    }
    // Marked current before calculation, so calculated fields see a real record.
    SetBookmarkFlag(buffer, data::bfCurrent);
    GetCalcFields(buffer);
    return data::grOK;
  }
  void GetBookmarkData(data::TRecordBuffer buffer, std::uint8_t* data) override {
    std::memcpy(data, buffer + id_offset_, sizeof(std::int64_t));
  }
  void SetBookmarkData(data::TRecordBuffer buffer, const std::uint8_t* data) override {
    std::memcpy(buffer + id_offset_, data, sizeof(std::int64_t));
  }
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) override {
    // The flag byte follows the 8-byte id.
    return static_cast<data::TBookmarkFlag>(buffer[id_offset_ + 8]);
  }
  void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag value) override {
    buffer[id_offset_ + 8] = static_cast<std::uint8_t>(value);
  }
  void InternalGotoBookmark(const std::uint8_t* bookmark) override {
    // An unknown id gives rows_.size(), the position after the last row.
    cur_ = static_cast<std::int64_t>(PosOf(IdOf(bookmark)));
  }
  // The id stored in a record buffer doubles as its bookmark.
  void InternalSetToRecord(data::TRecordBuffer buffer) override { InternalGotoBookmark(buffer + id_offset_); }

  // --- cursor
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override {
    // Fields are created from the definitions only when none exist, and marked default so closing
    // destroys them.
    if (FieldCount() == 0) {
      CreateFields();
      SetDefaultFields(true);
    }
    BindFields(true);
    // One slot per field definition indexed by FieldNo - 1; a definition with no field gets only
    // its flag byte.
    slot_offset_.assign(static_cast<std::size_t>(FieldDefs().Count()), 0);
    std::vector<std::size_t> sizes(slot_offset_.size(), 0);
    for (data::TField* f : Fields()) {
      if (f->FieldNo() > 0) sizes[static_cast<std::size_t>(f->FieldNo() - 1)] = static_cast<std::size_t>(f->DataSize());
    }
    record_size_ = 0;
    // Slots are packed in definition order, e.g. sizes 4 and 8 give offsets 0 and 5 and
    // record_size_ 14; the buffer adds calculated fields, 8 id bytes and 1 flag byte.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      slot_offset_[i] = record_size_;
      record_size_ += 1 + sizes[i];
    }
    id_offset_ = record_size_ + static_cast<std::size_t>(CalcFieldsSize());
    buffer_size_ = id_offset_ + sizeof(std::int64_t) + 1;
    SetBookmarkSize(sizeof(std::int64_t));
    cur_ = -1;
    open_ = true;
    // Opened under an open master: start with the master's range.
    range_.clear();
    // Opened under an active master, the range takes the master's current key values.
    if (master_link_.Active()) {
      for (data::TField* f : master_link_.Fields()) range_.push_back(f->Value());
    }
  }
  // The edit snapshot is dropped, and default fields are destroyed so the next open builds them
  // again.
  void InternalClose() override {
    open_ = false;
    edit_copy_.clear();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }
  void InternalInitFieldDefs() override {}
  // First and Last only set the crack positions -1 and n; GetRecord then steps onto a visible row.
  void InternalFirst() override { cur_ = -1; }
  void InternalLast() override { cur_ = static_cast<std::int64_t>(rows_.size()); }
  // The snapshot of the whole buffer serves dsOldValue reads while editing.
  void InternalEdit() override {
    if (FailEdits > 0) {
      --FailEdits;
      data::DatabaseError("Record locked", this);
    }
    edit_copy_.assign(ActiveBuffer(), ActiveBuffer() + buffer_size_);
  }
  void InternalCancel() override { edit_copy_.clear(); }
  void InternalPost() override {
    // The base InternalPost runs before the failure check, so an injected conflict comes after its
    // work.
    TDataSet::InternalPost();
    if (FailPosts > 0) {
      --FailPosts;
      data::DatabaseError("Record changed by another user", this);
    }
    // An edit overwrites only the record part of the row at cur_; the row keeps its id.
    if (State() == data::dsEdit) {
      std::memcpy(rows_[static_cast<std::size_t>(cur_)].data.data(), ActiveBuffer(), record_size_);
      edit_copy_.clear();
    } else {
      // An insert whose buffer is flagged bfEOF is appended; any other is inserted at cur_.
      const bool append = GetBookmarkFlag(ActiveBuffer()) == data::bfEOF;
      AddRow(ActiveBuffer(), append);
    }
  }
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override {
    if (FailPosts > 0) {
      --FailPosts;
      data::DatabaseError("Record changed by another user", this);
    }
    AddRow(buffer, append);
  }
  // Later rows shift down one place, so the position map is marked stale.
  void InternalDelete() override {
    if (FailDeletes > 0) {
      --FailDeletes;
      data::DatabaseError("Record locked", this);
    }
    rows_.erase(rows_.begin() + cur_);
    positions_valid_ = false;
    edit_copy_.clear();
  }
  void InternalHandleException(std::exception_ptr e) override { HandledExceptions.push_back(e); }
  // With no range or filter the count is the row count; otherwise each row is tested with Accept.
  int GetRecordCount() override {
    if (!open_) return 0;
    if (!Restricted()) return static_cast<int>(rows_.size());
    std::vector<std::uint8_t> scratch(buffer_size_);
    int count = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) count += Accept(i, scratch.data());
    return count;
  }
  // No number while inserting or empty; in dsCalcFields the calculation buffer is the record asked
  // about.
  int GetRecNo() override {
    if (State() == data::dsInsert || IsEmpty()) return -1;
    const data::TRecordBuffer b = State() == data::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    const std::size_t pos = PosOf(IdOf(b + id_offset_));
    if (pos >= rows_.size()) return -1;
    if (!Restricted()) return static_cast<int>(pos) + 1;
    // Visible rows up to and including the record are counted, e.g. with rows 1 and 3 of 0..4
    // hidden, position 4 is record 3.
    std::vector<std::uint8_t> scratch(buffer_size_);
    int n = 0;
    for (std::size_t i = 0; i <= pos; ++i) n += Accept(i, scratch.data());
    return n;
  }
  // The cursor is first synced to the active record, then one GetRecord step searches from there,
  // or from an end on restart.
  bool FindRecord(bool restart, bool forward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    CursorPosChanged();
    std::vector<std::uint8_t> scratch(buffer_size_);
    // searching_ makes the filter text apply even when Filtered is off; OnFilterRecord still needs
    // Filtered. It is reset on both paths.
    searching_ = true;
    data::TGetResult r;
    try {
      if (forward) {
        if (restart) InternalFirst();
        r = GetRecord(scratch.data(), data::gmNext, false);
      } else {
        if (restart) InternalLast();
        r = GetRecord(scratch.data(), data::gmPrior, false);
      }
    } catch (...) {
      searching_ = false;
      throw;
    }
    searching_ = false;
    if (r != data::grOK) return false;
    Resync(data::rmExact | data::rmCenter);
    DoAfterScroll();
    return true;
  }
  void DoOnNewRecord() override {
    // A new record in a detail range takes the range values in its detail fields before the base
    // handler runs.
    if (RangeActive()) {
      const std::vector<std::string> names = data::SplitNameList(detail_fields_);
      for (std::size_t i = 0; i < names.size() && i < range_.size(); ++i) FieldByName(names[i]).SetValue(range_[i]);
    }
    TDataSet::DoOnNewRecord();
  }

 private:
  // Ids come from next_id_, which only grows, so no id is reused within one dataset.
  struct Row {
    std::int64_t id;
    std::vector<std::uint8_t> data;
  };

  // The record buffer field access works on in the current state.
  std::uint8_t* GetActiveRecordBuffer() const {
    // Filtering reads filter_buffer_, and old values read the edit snapshot while one exists, else
    // the active record.
    switch (State()) {
      case data::dsBrowse:
      case data::dsBlockRead:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case data::dsEdit:
      case data::dsInsert:
      case data::dsNewValue:
        return ActiveBuffer();
      case data::dsCalcFields:
      case data::dsInternalCalc:
        return CalcBuffer();
      case data::dsFilter:
        return filter_buffer_;
      case data::dsOldValue:
        return edit_copy_.empty() ? (IsEmpty() ? nullptr : ActiveBuffer())
                                  : const_cast<std::uint8_t*>(edit_copy_.data());
      default:
        return nullptr;
    }
  }
  std::uint8_t* Slot(const std::uint8_t* b, const data::TField* f) const {
    auto* p = const_cast<std::uint8_t*>(b);
    // Calculated and lookup fields sit after the record part at their own Offset; data fields at
    // their slot by FieldNo.
    if (f->FieldKind() == data::fkCalculated || f->FieldKind() == data::fkLookup) {
      return p + record_size_ + f->Offset();
    }
    return p + slot_offset_[static_cast<std::size_t>(f->FieldNo() - 1)];
  }
  static std::int64_t IdOf(const std::uint8_t* p) {
    std::int64_t id;
    // memcpy reads the id whatever the alignment of p.
    std::memcpy(&id, p, sizeof id);
    return id;
  }
  // Position of the record with that id; rows_.size() when none.
  std::size_t PosOf(std::int64_t id) const {
    // The row under cur_ is checked first, which avoids rebuilding the map in the common case.
    const std::size_t cur = static_cast<std::size_t>(std::clamp<std::int64_t>(cur_, 0, static_cast<std::int64_t>(rows_.size())));
    if (cur < rows_.size() && rows_[cur].id == id) return cur;
    // The map is rebuilt only when stale, after inserts in the middle or deletes.
    if (!positions_valid_) {
      positions_.clear();
      for (std::size_t i = 0; i < rows_.size(); ++i) positions_[rows_[i].id] = i;
      positions_valid_ = true;
    }
    const auto it = positions_.find(id);
    return it == positions_.end() ? rows_.size() : it->second;
  }
  void AddRow(const std::uint8_t* buffer, bool append) {
    const auto n = static_cast<std::int64_t>(rows_.size());
    // Append goes to the end; otherwise the row goes at cur_, clamped into 0..n.
    const std::int64_t pos = append ? n : std::clamp<std::int64_t>(cur_, 0, n);
    Row row{next_id_++, std::vector<std::uint8_t>(buffer, buffer + record_size_)};
    rows_.insert(rows_.begin() + pos, std::move(row));
    // Adding at the end shifts nothing, so one map entry keeps it current.
    if (pos == n && positions_valid_) {
      positions_[rows_.back().id] = static_cast<std::size_t>(pos);
    } else {
      positions_valid_ = false;
    }
    // The cursor rests on the new row.
    cur_ = pos;
  }
  void Load(std::size_t pos, std::uint8_t* buffer) const {
    std::memcpy(buffer, rows_[pos].data.data(), record_size_);
    // Calculated fields start zeroed, and the id is written where bookmarks read it.
    std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
    std::memcpy(buffer + id_offset_, &rows_[pos].id, sizeof(std::int64_t));
  }
  bool RangeActive() const { return master_link_.Active() && !range_.empty(); }
  // Without a range, filter text or OnFilterRecord, every row is visible and scans can be skipped.
  bool Restricted() const { return RangeActive() || ((Filtered() || searching_) && (!Filter().empty() || OnFilterRecord())); }
  // Loads the record into buffer and answers whether the dataset shows it.
  bool Accept(std::size_t pos, std::uint8_t* buffer) {
    Load(pos, buffer);
    if (!Restricted()) return true;
    // Field reads are pointed at this buffer through dsFilter; the previous buffer and state are
    // saved, so nested calls from Find restore each other's.
    std::uint8_t* saved_buffer = filter_buffer_;
    filter_buffer_ = buffer;
    const data::TDataSetState saved = SetTempState(data::dsFilter);
    bool ok = true;
    try {
      // Range, then filter text, then OnFilterRecord; each runs only while the previous ones
      // match.
      if (RangeActive()) {
        const std::vector<std::string> names = data::SplitNameList(detail_fields_);
        for (std::size_t i = 0; ok && i < names.size() && i < range_.size(); ++i) {
          ok = rtl::VarSameValue(FieldByName(names[i]).Value(), range_[i]);
        }
      }
      if (ok && (Filtered() || searching_) && !Filter().empty()) ok = MatchFilterText();
      if (ok && Filtered()) ok = RunFilterRecord();
    } catch (...) {
      RestoreState(saved);
      filter_buffer_ = saved_buffer;
      throw;
    }
    RestoreState(saved);
    filter_buffer_ = saved_buffer;
    return ok;
  }
  static std::string Lower(std::string s) {
    // Only ASCII letters are lowered; other bytes compare as they are.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }
  static bool TextMatches(std::string have, std::string want, bool case_insensitive, bool partial) {
    if (case_insensitive) {
      have = Lower(have);
      want = Lower(want);
    }
    // A partial match needs only the prefix, so an empty want matches any text.
    if (partial) return have.compare(0, want.size(), want) == 0;
    return have == want;
  }
  bool MatchFilterText() {
    const std::string& text = Filter();
    // The field name is what stands before the first '='; "Name=Sm*" matches Smith and Smythe.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) data::DatabaseError("Filter expression incorrectly terminated", this);
    std::string want = text.substr(eq + 1);
    bool partial = false;
    if (!want.empty() && want.back() == '*' && !(FilterOptions() & data::foNoPartialCompare)) {
      want.pop_back();
      partial = true;
    }
    data::TField& f = FieldByName(text.substr(0, eq));
    // A null field never matches, not even an empty value.
    return !f.IsNull() && TextMatches(f.AsString(), want, (FilterOptions() & data::foCaseInsensitive) != 0, partial);
  }
  // The first visible record whose keys match, rows_.size() when none.
  std::size_t Find(std::string_view keys, const rtl::Variant& values, data::TLocateOptions options) {
    const std::vector<data::TField*> fields = GetFieldList(keys);
    std::vector<rtl::Variant> want;
    // One key takes a single value; several keys need an array with one item per key.
    if (fields.size() == 1 && !values.IsVariantArray()) {
      want.push_back(values);
    } else if (values.IsVariantArray() && values.Items().size() == fields.size()) {
      want = values.Items();
    } else {
      data::DatabaseError("Number of values does not match the key fields", this);
    }
    std::vector<std::uint8_t> scratch(buffer_size_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!Accept(i, scratch.data())) continue;
      std::uint8_t* saved_buffer = filter_buffer_;
      filter_buffer_ = scratch.data();
      const data::TDataSetState saved = SetTempState(data::dsFilter);
      bool ok = true;
      for (std::size_t k = 0; ok && k < fields.size(); ++k) {
        const rtl::Variant have = fields[k]->Value();
        // A clear value matches only a clear value.
        if (rtl::VarIsClear(want[k]) || rtl::VarIsClear(have)) {
          ok = rtl::VarIsClear(want[k]) && rtl::VarIsClear(have);
        } else if (rtl::VarIsStr(want[k]) && (options & (data::loCaseInsensitive | data::loPartialKey))) {
          ok = TextMatches(rtl::VarToStr(have), rtl::VarToStr(want[k]), (options & data::loCaseInsensitive) != 0,
                           (options & data::loPartialKey) != 0);
        } else {
          ok = rtl::VarSameValue(have, want[k]);
        }
      }
      RestoreState(saved);
      filter_buffer_ = saved_buffer;
      if (ok) return i;
    }
    return rows_.size();
  }
  void MasterChanged() {
    // The range is rebuilt from the master's current values and the cursor goes to the first row
    // in it.
    CheckBrowseMode();
    range_.clear();
    for (data::TField* f : master_link_.Fields()) range_.push_back(f->Value());
    First();
  }
  void MasterDisabled() {
    // Without a master the range is dropped and every row shows again.
    range_.clear();
    First();
  }

  data::TMasterDataLink master_link_;
  std::string detail_fields_;
  std::vector<rtl::Variant> range_;
  std::vector<Row> rows_;
  std::int64_t next_id_ = 1;
  // -1 before the first row, rows_.size() after the last.
  std::int64_t cur_ = -1;
  bool open_ = false;
  bool searching_ = false;
  std::vector<std::size_t> slot_offset_;
  std::size_t record_size_ = 0;
  std::size_t id_offset_ = 0;
  std::size_t buffer_size_ = 0;
  // Set only while Accept or Find evaluates a row.
  std::uint8_t* filter_buffer_ = nullptr;
  std::vector<std::uint8_t> edit_copy_;
  // Caches id to position, mutable so the const PosOf can rebuild it.
  mutable std::unordered_map<std::int64_t, std::size_t> positions_;
  mutable bool positions_valid_ = false;
};

// Shorthands for building key values in tests.
inline rtl::Variant I(int v) { return rtl::Variant::FromInteger(v); }
inline rtl::Variant S(const char* v) { return rtl::Variant::FromString(v); }

// The ID field of every record, walking from the first.
inline std::vector<int> Ids(data::TDataSet& ds) {
  // Leaves the cursor at Eof and needs a field named ID.
  std::vector<int> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName("ID").AsInteger());
    ds.Next();
  }
  return out;
}

}  // namespace datatest
