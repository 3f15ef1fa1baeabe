/*
 * Implements the generic dataset. It keeps a ring of record buffers (buffers_) of buffer_count_
 * records plus one spare buffer at index record_count_ that receives each fresh read. Around it
 * run the cursor moves that fill the ring, the edit, insert, post, cancel and delete states,
 * calculated and lookup fields, and the passing of data events to data sources and their links.
 * GetRecord and the Internal* hooks do the actual reading and writing. This code keeps three
 * values consistent around those calls: active_record_ (the record shown), current_record_ (the
 * buffer the underlying cursor stands on, -1 when unknown) and record_count_. Every change ends in
 * a DataEvent, and editing operations end in BrowseAndResync, which reads the ring again around
 * the cursor.
 */
#include "platform/data/DataSet.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/data/DBConsts.h"
#include "platform/data/DataLink.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/VariantConvert.h"

namespace data {
namespace {

// Restores the dataset's state when a calculation or filter step ends, also when it
// raises.
class StateGuard {
 public:
  StateGuard(TDataSetState Saved, std::function<void(TDataSetState)> Restore)
      : saved_(Saved), restore_(std::move(Restore)) {}
  ~StateGuard() { restore_(saved_); }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  TDataSetState saved_;
  std::function<void(TDataSetState)> restore_;
};

// dsSetKey is not an editing state here.
bool IsEditing(TDataSetState State) { return State == dsEdit || State == dsInsert; }

}  // namespace

TDataSet::TDataSet(rtl::TComponent* AOwner) : TDataSetBase(AOwner) {}

TDataSet::~TDataSet() {
  // Data sources are then detached from the back of the list; each loses its dataset pointer and
  // updates its state.
  Destroying();
  while (!data_sources_.empty()) RemoveDataSource(data_sources_.back());
}

// --- opening and closing

void TDataSet::SetActive(bool Value) {
  if (Active() == Value) return;
  if (Value) {
    DoBeforeOpen();
    try {
      // When InternalOpen or anything after it raises, internal_open_complete_ is false, so
      // OpenCursorComplete takes its closing branch.
      OpenCursor(false);
    } catch (...) {
      // Whatever was opened is closed again.
      internal_open_complete_ = false;
      OpenCursorComplete();
      throw;
    }
    OpenCursorComplete();
  } else {
    // Close events are not raised while the dataset is being destroyed.
    if (!HasState(rtl::csDestroying)) DoBeforeClose();
    // The size is reset directly so that leaving dsBlockRead does not pass through
    // SetBlockReadSize's switch to dsBrowse.
    block_read_size_ = 0;
    SetState(dsInactive);
    CloseCursor();
    if (!HasState(rtl::csDestroying)) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    // An information query only reads the field definitions and opens no cursor.
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  InternalOpen();
  // Fields cannot change kind while the dataset is open.
  has_calc_fields_ = CalcFieldsSize() > 0;
  for (const TField* f : Fields()) has_calc_fields_ = has_calc_fields_ || f->FieldKind() == fkInternalCalc;
  internal_open_complete_ = true;
  // Sizes the ring to the largest BufferCount of the links and fills it.
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  if (internal_open_complete_) {
    SetState(dsBrowse);
    DoAfterOpen();
    // AfterScroll runs only when there is a record to stand on.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  internal_open_complete_ = false;
  has_calc_fields_ = false;
  // Counters are reset and every buffer freed through FreeRecordBuffer before InternalClose runs.
  ClearBuffers();
  SetBufListSize(0);
  buffer_count_ = 0;
  InternalClose();
  SetDefaultFields(false);
}

// --- the ring

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int count = 1;
  for (TDataSource* source : data_sources_) {
    // Example: links with counts 3 and 7 give a ring of 7; without links it is 1.
    for (TDataLink* link : source->data_links_) count = std::max(count, link->buffer_count_);
  }
  SetBufferCount(count);
}

void TDataSet::SetBufListSize(int Value) {
  const auto want = static_cast<std::size_t>(Value);
  // Shrinking frees the trailing buffers; growing appends new ones from AllocRecordBuffer.
  while (buffers_.size() > want) {
    TRecordBuffer b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
  buffers_.reserve(want);
  while (buffers_.size() < want) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::SetBufferCount(int Value) {
  if (buffer_count_ == Value) return;
  auto adjustFirstRecords = [this](int Delta) {
    if (Delta == 0) return;
    for (TDataSource* source : data_sources_) {
      for (TDataLink* link : source->data_links_) {
        if (link->Active()) link->first_record_ += Delta;
      }
    }
  };
  // Example: count 10 to 4, 10 records, active record 8, links starting at 3 and 6. delta =
  // max(min(8, 3, 6), 8 - 4 + 1, 0) = 5, so the active record becomes 3, 4 records remain, and the
  // links' starts become -2 and 1 for UpdateRange to clamp.
  if (buffer_count_ > Value && record_count_ > 0) {
    // Keep the records from the first one a link shows, but never lose the active
    // record: it must stay inside the smaller ring.
    int delta = active_record_;
    for (TDataSource* source : data_sources_) {
      for (TDataLink* link : source->data_links_) {
        if (link->Active() && link->first_record_ < delta) delta = link->first_record_;
      }
    }
    delta = std::max({delta, active_record_ - Value + 1, 0});
    std::rotate(buffers_.begin(), buffers_.begin() + delta, buffers_.end());
    active_record_ -= delta;
    current_record_ = current_record_ - delta;
    record_count_ = std::min(record_count_ - delta, Value);
    if (current_record_ < 0 || current_record_ >= record_count_) current_record_ = -1;
    adjustFirstRecords(-delta);
  }
  // One extra buffer is the spare slot that GetNextRecord, GetPriorRecord and Resync read into.
  SetBufListSize(Value + 1);
  buffer_count_ = Value;
  GetNextRecords();
  // Each prior record read pushes the ring's records one index up, so the links' windows move by
  // the number read.
  adjustFirstRecords(GetPriorRecords());
}

void TDataSet::ReadRingAnew() {
  ClearBuffers();
  try {
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    // The links are told of the emptied or partly read ring even when reading fails.
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
}

void TDataSet::ClearBuffers() {
  // Only the counters are reset; the buffers stay allocated. current_record_ -1 forces
  // SetCurrentRecord to move the cursor again.
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  if (CurIndex - NewIndex == 1 || NewIndex - CurIndex == 1) {
    // Moves the buffer at CurIndex to NewIndex and shifts those between. Example from 0 to 3: [b0
    // b1 b2 b3] becomes [b1 b2 b3 b0]; from 3 to 0 it becomes [b3 b0 b1 b2]. Neighbours are simply
    // swapped.
    std::swap(buffers_[static_cast<std::size_t>(CurIndex)], buffers_[static_cast<std::size_t>(NewIndex)]);
    return;
  }
  auto first = buffers_.begin();
  if (CurIndex < NewIndex) {
    std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
  } else {
    std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
  }
}

void TDataSet::SetCurrentRecord(int Index) {
  if (current_record_ == Index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(Index)];
  // A buffer flagged BOF or EOF (a new record at either end) has no record of its own, so the
  // cursor goes to the first or last record instead.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = Index;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // A record inserted at the end of the ring is not yet behind the cursor.
    if (State() == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  // Reads into the spare buffer at record_count_. With a full ring of 3, [A B C] plus D read into
  // the spare becomes [B C D], and A is the new spare.
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    // GetRecord may have moved the cursor, so its position is marked unknown.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  // The record read into the spare is moved to index 0. In a full ring the last record becomes the
  // spare, and active_record_ stays put because the ring did not grow.
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  // Answers how many records were read, which SetBufferCount uses to shift link windows.
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

void TDataSet::Resync(TResyncMode Mode) {
  if (buffers_.empty()) DatabaseError(SDataSetClosed, this);
  // The spare buffer serves as scratch for the reads below.
  TRecordBuffer temp = buffers_[static_cast<std::size_t>(record_count_)];
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(temp, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else {
    bool found = false;
    try {
      // Without rmExact a missing record is not an error: the next record, else the prior one,
      // takes its place.
      found = GetRecord(temp, gmCurrent, false) == grOK || GetRecord(temp, gmNext, false) == grOK ||
              GetRecord(temp, gmPrior, false) == grOK;
    } catch (...) {
      // The ring may still hold the buffer of a posted insert or a deleted record;
      // none of them may stay visible as a record of the cursor.
      ClearBuffers();
      DataEvent(deDataSetChange, 0);
      throw;
    }
    if (!found) {
      ClearBuffers();
      DataEvent(deDataSetChange, 0);
      return;
    }
  }
  // With rmCenter and a ring of 7, 3 records are read before the current one; otherwise the active
  // row keeps its index.
  int count = (Mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  // The record just read at index 0 is now the only record in the ring.
  ActivateBuffers();
  current_record_ = 0;
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// --- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // The first record is read into an empty ring; bof_ is set afterwards because ActivateBuffers
    // cleared it.
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Mirrors First, reading backwards from the last record.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // Nothing moves when already at the end in the direction asked; result counts the records
  // actually moved, with a sign.
  if ((Distance > 0 && !eof_) || (Distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    // How far the records moved inside the ring (negative: towards index 0), so
    // that links keep showing the same records.
    int scroll_count = 0;
    try {
      while (Distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Only a full ring pushes its records one index when a record is read, so only then do
          // the links' windows need to follow.
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetNextRecord()) {
            scroll_count -= shift;
          } else {
            eof_ = true;
            break;
          }
        }
        --Distance;
        ++result;
      }
      while (Distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetPriorRecord()) {
            scroll_count += shift;
          } else {
            bof_ = true;
            break;
          }
        }
        ++Distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scroll_count);
      throw;
    }
    DataEvent(deDataSetScroll, scroll_count);
    DoAfterScroll();
  }
  return result;
}

// --- bookmarks

bool TDataSet::BookmarkAvailable() {
  const TDataSetState s = State();
  // A new record flagged BOF or EOF has no bookmark.
  return (s == dsBrowse || s == dsEdit || s == dsInsert) && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark result;
  GetBookmark(result);
  return result;
}

void TDataSet::GetBookmark(TBookmark& Out) {
  if (!BookmarkAvailable()) {
    Out.clear();
    return;
  }
  // The derived dataset writes bookmark_size_ bytes into the vector.
  Out.resize(static_cast<std::size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), Out.data());
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  // A bookmark of another size did not come from this dataset: the derived
  // dataset reads BookmarkSize bytes.
  if (Bookmark.size() != static_cast<std::size_t>(bookmark_size_)) DatabaseError(SInvalidBookmark, this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // The record must still exist, and it is placed in the middle of the ring.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// The base dataset treats no bookmark as valid and every two as equal.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

// --- editing

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::BeginInsertAppend() {
  // A pending edit is posted or cancelled before the read-only check.
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::InsertBuffer(bool Append) {
  try {
    PrepareInsertBuffer(Append);
    InternalInsert();
  } catch (...) {
    // The new buffer never became the record being inserted: the ring is read
    // again around the cursor's record, or emptied when even that fails.
    try {
      // current_record_ may not match the cursor after the failed insert, so it is reset before
      // the cursor is moved back.
      CursorPosChanged();
      UpdateCursorPos();
      Resync(0);
    } catch (...) {
      ClearBuffers();
      CursorPosChanged();
    }
    throw;
  }
}

void TDataSet::PrepareInsertBuffer(bool Append) {
  if (Append) {
    // The appended record sits alone at index 0, flagged EOF so that SetCurrentRecord positions at
    // the last record, and the prior records are read in behind it.
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    record_count_ = 1;
    bof_ = false;
    GetPriorRecords();
  } else {
    const TBookmark old_current = GetBookmark();
    // The spare buffer becomes the active row and the rows from there shift down. It carries the
    // old active record's bookmark, so the cursor positions on that record, and it is flagged BOF
    // when the ring is empty.
    MoveBuffer(record_count_, active_record_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (record_count_ == 0) {
      SetBookmarkFlag(buffer, bfBOF);
    } else if (!old_current.empty()) {
      SetBookmarkData(buffer, old_current.data());
    }
    // In a full ring the last record falls into the spare slot.
    if (record_count_ < buffer_count_) ++record_count_;
    // The cursor's record moved in the ring.
    CursorPosChanged();
  }
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The insert does not happen: the dataset returns to the records it showed.
    UpdateCursorPos();
    InternalCancel();
    BrowseAndResync();
    throw;
  }
  // Values set only by OnNewRecord do not make the record modified, so CheckBrowseMode cancels
  // such an insert instead of posting it.
  SetModified(false);
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  InsertBuffer(false);
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  InsertBuffer(true);
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditing(State())) return;
  // Editing an empty dataset inserts a record instead.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // InternalEdit is retried as long as OnEditError answers daRetry.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  // Calculated fields are computed before the state change, so the links see current values.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::InternalPost() {
  for (TField* f : Fields()) {
    // Calculated, lookup and read-only fields are not checked; the first null one raises.
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
    }
  }
}

void TDataSet::Post() {
  // Raises outside the editing and calculation states. In dsSetKey it only passes pending link
  // values, because the next line returns.
  UpdateRecord();
  if (!IsEditing(State())) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  BrowseAndResync();
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!IsEditing(State())) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Cancelling an insert returns to another record, so it counts as a scroll.
  const bool scroll_events = State() == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  BrowseAndResync();
  DoAfterCancel();
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted is discarded through Cancel rather than deleted.
  if (State() == dsInsert || State() == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  BrowseAndResync();
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<rtl::Variant>& Values) {
  if (State() != dsSetKey) Edit();
  // Values are assigned by position: Values[i] goes to the i-th field.
  for (std::size_t i = 0; i < Values.size(); ++i) Fields()[static_cast<int>(i)].AssignValue(Values[i]);
}

void TDataSet::ClearFields() {
  if (!IsEditing(State())) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  for (TField* f : Fields()) {
    if (f->FieldKind() == fkData && !f->ReadOnly()) f->Clear();
  }
  DataEvent(deRecordChange, 0);
}

void TDataSet::AddRecord(const std::vector<rtl::Variant>& Values, bool Append) {
  BeginInsertAppend();
  InsertBuffer(Append);
  EndInsertAppend();
  // A failure leaves the record in dsInsert with its values, as a failed Post does.
  SetFields(Values);
  UpdateRecord();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(
      [this, Append] {
        // The qualified call runs only the base check of required fields; InternalAddRecord then
        // writes the buffer.
        TDataSet::InternalPost();  // the required fields
        InternalAddRecord(ActiveBuffer(), Append);
      },
      OnPostError);
  BrowseAndResync();
  DoAfterPost();
}

void TDataSet::InsertRecord(const std::vector<rtl::Variant>& Values) { AddRecord(Values, false); }

void TDataSet::AppendRecord(const std::vector<rtl::Variant>& Values) { AddRecord(Values, true); }

void TDataSet::UpdateRecord() {
  const TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
      s != dsInternalCalc) {
    DatabaseError(SNotEditing, this);
  }
  // Each link's UpdateData writes its pending values into the fields.
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Links are told first so that their pending values are not lost.
  DataEvent(deCheckBrowseMode, 0);
  switch (State()) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (Modified()) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The ring is read again even when the refresh fails.
    Resync(0);
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

void TDataSet::BrowseAndResync() {
  // The ring is read even when a link raises on the change of state: in dsBrowse
  // it may hold no buffer of the insert, edit or delete that just ended.
  std::exception_ptr failure;
  try {
    SetState(dsBrowse);
  } catch (...) {
    failure = std::current_exception();
  }
  Resync(0);
  // The state change's first failure is raised again only after the ring has been read again.
  if (failure) std::rethrow_exception(failure);
}

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      Operation();
      return;
    } catch (const rtl::EAbort&) {
      throw;
    } catch (rtl::Exception& e) {
      TDataAction action = daFail;
      // The handler starts from daFail and may change it: daAbort ends silently, daRetry runs the
      // operation again.
      if (ErrorEvent) ErrorEvent(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) rtl::Abort();
      // daRetry: the cursor may have moved meanwhile.
      CursorPosChanged();
    }
  }
}

// --- state

void TDataSet::SetState(TDataSetState Value) {
  if (State() == Value) return;
  SetStateValue(Value);
  // Each state change clears Modified before the links hear of it.
  SetModified(false);
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  // Raises disable_count_ as DisableControls does; each call must be paired with RestoreState.
  ++disable_count_;
  return TDataSetBase::SetTempState(Value);
}

void TDataSet::RestoreState(TDataSetState Value) {
  TDataSetBase::RestoreState(Value);
  --disable_count_;
}

// --- calculated fields

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  // The record starts flagged bfInserted; PrepareInsertBuffer changes the flag to EOF or BOF where
  // needed.
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (!has_calc_fields_) return;
  // A temporary state: events raised while calculating do not reach data sources.
  const TDataSetState saved = SetTempState(dsCalcFields);
  // The guard restores the state even when CalculateFields raises.
  StateGuard guard(saved, [this](TDataSetState s) { RestoreState(s); });
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  calc_buffer_ = Buffer;
  // In dsInternalCalc the calculated values are not cleared and lookups are not recomputed; only
  // OnCalcFields runs.
  if (State() != dsInternalCalc) {
    ClearCalcFields(Buffer);
    for (TField* f : Fields()) {
      if (f->FieldKind() != fkLookup) continue;
      auto* lookup = dynamic_cast<TDataSet*>(f->LookupDataSet());
      if (lookup == nullptr || !lookup->Active() || f->KeyFields().empty()) continue;
      // Several key fields give a variant array; any clear element skips the lookup.
      const rtl::Variant keys = FieldValues(f->KeyFields());
      // A record without its key refers to nothing (not to a record whose key is null).
      bool has_keys = !rtl::VarIsClear(keys);
      if (keys.IsVariantArray()) {
        for (const rtl::Variant& k : keys.Items()) has_keys = has_keys && !rtl::VarIsClear(k);
      }
      if (!has_keys) continue;
      // A lookup dataset that is closed, or a field with no key fields, leaves the value as
      // cleared.
      f->SetValue(lookup->Lookup(f->LookupKeyFields(), keys, f->LookupResultField()));
    }
  }
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  // Calculated fields are recomputed only while editing, with AutoCalcFields set and a calculated
  // size.
  if (State() == dsSetKey || !auto_calc_fields_ || CalcFieldsSize() == 0) return;
  if (!IsEditing(State())) return;
  GetCalcFields(ActiveBuffer());
}

// --- data sources and controls

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
  TDataSetBase::DataEvent(Event, Info);
  // Calculated fields follow every field change, even while controls are disabled.
  if (Event == deFieldChange) UpdateCalcFields();
  if (ControlsDisabled()) {
    // A close (its fields may be destroyed and made anew) or a change of layout
    // that the links missed is reported as a change of layout, so that links that
    // keep fields look them up again.
    if ((Event == deUpdateState && State() == dsInactive) || Event == deLayoutChange) enable_event_ = deLayoutChange;
    return;
  }
  if (data_sources_.empty() || State() == dsBlockRead) return;
  // A source may leave the list while it is told (a link closing its dataset).
  // A new state reaches every source even when one fails on it.
  const std::vector<TDataSource*> sources = data_sources_;
  std::exception_ptr failure;
  for (TDataSource* source : sources) {
    if (std::find(data_sources_.begin(), data_sources_.end(), source) == data_sources_.end()) continue;
    if (Event != deUpdateState) {
      source->DataEvent(Event, Info);
      continue;
    }
    try {
      source->DataEvent(Event, Info);
    } catch (...) {
      // Only the first failure is kept; the remaining sources are still told.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    // Only the outermost call records the state and the default event; nested calls only count.
    disable_state_ = State();
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::SetBlockReadSize(int Value) {
  if (Value > 0) {
    CheckActive();
    if (State() != dsBrowse && State() != dsBlockRead) DatabaseError(SNotBrowsing, this);
    // The state becomes dsBlockRead before the size is recorded; a size of 0 or less ends block
    // reading.
    SetState(dsBlockRead);
    block_read_size_ = Value;
    return;
  }
  block_read_size_ = 0;
  if (State() == dsBlockRead) SetState(dsBrowse);
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ != 0) return;
  // On the last EnableControls a changed state is reported first, then deDataSetChange or
  // deLayoutChange, unless the dataset was or is closed.
  if (disable_state_ != State()) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && State() != dsInactive) DataEvent(enable_event_, 0);
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  // The base dataset has no master-detail fields.
  MasterFields.clear();
  DetailFields.clear();
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  // The chain of masters is followed a bounded number of steps, so a cycle made
  // some other way cannot hang the check.
  for (int steps = 0; DataSource != nullptr && steps < 10000; ++steps) {
    const TDataSet* ds = DataSource->DataSet();
    if (ds == nullptr) return false;
    if (ds == this) return true;
    DataSource = ds->GetDataSource();
  }
  // Only true when all 10000 steps ran out, so a chain that long counts as linked.
  return DataSource != nullptr;
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  data_sources_.push_back(DataSource);
  DataSource->dataset_ = this;
  // The ring grows if the new source's links need more buffers.
  UpdateBufferCount();
  DataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  DataSource->dataset_ = nullptr;
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), DataSource), data_sources_.end());
  DataSource->UpdateState();
  // During destruction the ring is not resized.
  if (!HasState(rtl::csDestroying)) UpdateBufferCount();
}

// --- filters and searching

void TDataSet::SetFiltered(bool Value) {
  // Changing a filter setting posts or cancels a pending edit first.
  if (Active()) CheckBrowseMode();
  filtered_ = Value;
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active() && filtered_) CheckBrowseMode();
  filter_options_ = Value;
}

void TDataSet::SetFilterText(const std::string& Value) {
  if (Active() && filtered_) CheckBrowseMode();
  filter_text_ = Value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active() && filtered_) CheckBrowseMode();
  on_filter_record_ = std::move(Value);
}

bool TDataSet::RunFilterRecord() {
  if (!filtered_ || !on_filter_record_) return true;
  bool accept = true;
  try {
    on_filter_record_(*this, accept);
  } catch (...) {
    // A failing filter handler is reported to the application, and the record is kept.
    InternalHandleException(std::current_exception());
    return true;
  }
  return accept;
}

void TDataSet::InternalHandleException(std::exception_ptr E) {
  rtl::ApplicationHandleException(std::move(E), this);
}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::FindFirst() {
  // found_ keeps the last answer. FindFirst and FindLast pass true as the first argument, FindNext
  // and FindPrior pass false, and the second argument is true going forward. The base FindRecord
  // answers false.
  found_ = FindRecord(true, true);
  return found_;
}

bool TDataSet::FindNext() {
  found_ = FindRecord(false, true);
  return found_;
}

bool TDataSet::FindPrior() {
  found_ = FindRecord(false, false);
  return found_;
}

bool TDataSet::FindLast() {
  found_ = FindRecord(true, false);
  return found_;
}

// The base dataset finds nothing and looks up Null.
bool TDataSet::Locate(std::string_view, const rtl::Variant&, TLocateOptions) { return false; }

rtl::Variant TDataSet::Lookup(std::string_view, const rtl::Variant&, std::string_view) {
  return rtl::Variant::Null();
}

// --- provider support

int TDataSet::PSExecuteStatement(const std::string& ASQL, TParams*) {
  // The base dataset runs no SQL; the text is raised in the message.
  DatabaseErrorFmt(SProviderSQLNotSupported, {ASQL}, this);
}

int TDataSet::PSExecuteStatement(const std::string& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet) {
  // The result set is cleared before delegating, so a caller never keeps an old one.
  ResultSet.reset();
  return PSExecuteStatement(ASQL, AParams);
}

void TDataSet::PSExecute() { DatabaseErrorFmt(SProviderExecuteNotSupported, {Name()}, this); }

void TDataSet::PSEndTransaction(bool) {}

bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

// The base dataset reports the newest exception unchanged.
const rtl::Exception* TDataSet::PSGetUpdateException(const rtl::Exception* E, const rtl::Exception*) { return E; }

std::string TDataSet::PSGetKeyFields() const {
  std::string result;
  for (const TField* f : Fields()) {
    if ((f->ProviderFlags() & pfInKey) == 0) continue;
    if (!result.empty()) result += ';';
    // Example: key fields ID and CODE give "ID;CODE".
    result += f->FieldName();
  }
  return result;
}

void TDataSet::PSSetCommandText(const std::string&) {}

std::unique_ptr<TIndexDef> TDataSet::PSGetDefaultOrder() { return nullptr; }

void TDataSet::PSGetIndexDefs(TIndexDefs& Result, TIndexOptions) { Result.Clear(); }

void TDataSet::GetIndexDefs(const TIndexDefs& Source, TIndexDefs& Result, TIndexOptions IndexTypes) {
  Result.Clear();
  for (int i = 0; i < Source.Count(); ++i) {
    const TIndexDef& def = Source[i];
    // IndexTypes 0 copies every definition; otherwise a definition qualifies by sharing any flag,
    // so ixPrimary | ixUnique takes either kind.
    if (IndexTypes != 0 && (def.Options() & IndexTypes) == 0) continue;
    Result.AddIndexDef().Assign(def);
  }
}

void TDataSet::PSSetParams(TParams*) {}

}  // namespace data
