// TDataSet: the dataset core of the data-access framework. It keeps the dataset's
// state machine, a ring of record buffers over a cursor that a derived dataset
// implements, navigation, bookmarks, editing with its events, filters, and the
// notification of the data sources (and through them the data links) bound to it.
//
// A derived dataset implements the protected operations below (record buffers,
// GetRecord, bookmarks, InternalFirst/Last/Open/Close/Post/Delete ...) and the
// storage services of TDataSetBase; TDataSet calls them in this order and with
// these promises:
// - Open: InternalOpen (it reads FieldDefs, creates and binds the fields and leaves
//   its cursor before the first record), then the record buffers are allocated
//   (BufferCount + 1 of them, GetRecordSize bytes each as the derived dataset
//   decides) and filled with GetRecord(gmNext); state dsBrowse. Close: state
//   dsInactive, buffers freed through FreeRecordBuffer, InternalClose. A derived
//   dataset calls Destroying() and Close() in its own destructor: the record
//   buffers are its own and cannot be freed once its part is gone.
// - The ring: BufferCount buffers (1 without data links, else the largest
//   BufferCount of the attached links), of which RecordBufferCount hold records;
//   ActiveBuffer is the current record, TempBuffer the first unused buffer (always
//   there), CalcBuffer the buffer whose calculated fields are being computed.
//   Before any cursor operation that depends on the position (InternalPost,
//   InternalDelete, InternalEdit, InternalCancel, GetRecord after a scroll)
//   TDataSet puts the cursor on the buffer's record with InternalSetToRecord
//   (bfCurrent, bfInserted), InternalFirst (bfBOF) or InternalLast (bfEOF).
// - GetRecord(Buffer, gmNext/gmPrior) moves the cursor and fills Buffer
//   (bookmark data and flag bfCurrent included, then GetCalcFields(Buffer));
//   gmCurrent re-reads the record at the cursor.
// - Post: InternalPost in dsEdit or dsInsert (TDataSet::InternalPost checks the
//   required fields; a derived dataset calls it first), then Resync({}): the record
//   at the cursor is read with gmCurrent and becomes the active record at the same
//   place in the ring, so InternalPost leaves the cursor on the posted record. An
//   inserted buffer carries the bookmark of the record it was inserted before
//   (bfBOF in an empty dataset, bfEOF after Append); the cursor stands there when
//   InternalPost runs.
// - Delete: InternalDelete with the cursor on the active record, then Resync({}):
//   gmCurrent, else gmNext, else gmPrior is read, so the dataset lands on the
//   record at the cursor after the delete (a derived dataset leaves it on the
//   following record), else the one after, else the one before, else it is empty.
// - Cancel: InternalCancel with the cursor on the active record, then Resync({}).
// - A failed InternalPost, InternalEdit or InternalDelete leaves the state as it
//   was (a failed Post stays in dsEdit or dsInsert with its values); the
//   OnPostError, OnEditError and OnDeleteError handlers answer daFail (raise),
//   daAbort (raise rtl::EAbort) or daRetry (run the operation again).
// - Temporary states (dsCalcFields, dsFilter, dsOldValue ...) never reach data
//   sources, and keep the dataset's Modified flag.
//
// Not thread-safe: a dataset, its data sources and links are used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DBTypes.h"
#include "platform/data/DataSetBase.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/IndexDefs.h"
#include "platform/data/Params.h"
#include "platform/rtl/Variant.h"

namespace data {

class TDataSet;
class TDataSource;
class TDataLink;
class TField;

using TRecordBuffer = std::uint8_t*;
// A bookmark: BookmarkSize bytes a derived dataset wrote; empty means none.
using TBookmark = std::vector<std::uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
// E is the error the operation raised; the handler sets Action (daFail on entry).
using TDataSetErrorEvent = std::function<void(TDataSet&, rtl::Exception& E, TDataAction& Action)>;
// The handler sets Accept (True on entry) for the record the dataset shows in dsFilter.
using TFilterRecordEvent = std::function<void(TDataSet&, bool& Accept)>;

class TDataSet : public TDataSetBase {
 public:
  explicit TDataSet(rtl::TComponent* AOwner = nullptr);
  // Detaches the data sources. The derived dataset has closed itself (see above).
  ~TDataSet() override;

  // --- opening and closing
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Opens (BeforeOpen, OpenCursor, state dsBrowse, AfterOpen, AfterScroll when not
  // empty) or closes (BeforeClose, state dsInactive, CloseCursor, AfterClose).
  // A failed open leaves the dataset closed and raises.
  virtual void SetActive(bool Value);

  // --- navigation
  // Each posts or cancels pending changes first (CheckBrowseMode) and runs
  // BeforeScroll and AfterScroll.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records; answers the number moved (negative backwards).
  int MoveBy(int Distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return active_record_ >= record_count_; }
  // 1-based position of the active record, -1 where the dataset cannot tell.
  int RecNo() { return GetRecNo(); }
  // Goes to the Value-th record; here nothing.
  virtual void SetRecNo(int /*Value*/) {}
  // The number of records, -1 where the dataset cannot tell.
  int RecordCount() { return GetRecordCount(); }
  // The result of the last FindFirst/FindNext/FindPrior/FindLast.
  bool Found() const { return found_; }

  // --- bookmarks
  // The active record's bookmark; empty while none is available.
  TBookmark GetBookmark();
  // The same into Out, whose storage is reused (a reader of many rows' bookmarks
  // allocates once).
  void GetBookmark(TBookmark& Out);
  // In dsBrowse, dsEdit or dsInsert on a record of the cursor (flag bfCurrent).
  bool BookmarkAvailable();
  // Goes to the bookmark's record (nothing for an empty bookmark); a record that is
  // gone raises "Record not found", a bookmark not of BookmarkSize bytes "Invalid
  // bookmark".
  void GotoBookmark(const TBookmark& Bookmark);
  // Here: False. A derived dataset answers whether the record still exists,
  // without moving.
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // Here: 0. A derived dataset orders by its cursor (-1, 0, 1); both take
  // bookmarks of any size and must check it before reading.
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // --- editing
  // A new record before the active one (dsInsert); OnNewRecord fills it.
  void Insert();
  // A new record after the last one (dsInsert).
  void Append();
  // dsEdit on the active record; on an empty dataset Insert.
  void Edit();
  // Stores the record being edited or inserted (see the file comment).
  virtual void Post();
  // Drops the changes of dsEdit or dsInsert.
  virtual void Cancel();
  // Deletes the active record; in dsInsert and dsSetKey cancels instead; an empty
  // dataset raises "Cannot perform this operation on an empty dataset".
  void Delete();
  // Insert/Append, the values into Fields[0..], Post (InternalAddRecord stores it).
  void InsertRecord(const std::vector<rtl::Variant>& Values);
  void AppendRecord(const std::vector<rtl::Variant>& Values);
  // Values into Fields[0..] in an editing state (Edit first in dsBrowse).
  void SetFields(const std::vector<rtl::Variant>& Values);
  // Nulls every field of the record being edited or inserted.
  void ClearFields();
  // Re-reads the records from the cursor, keeping the position where it can.
  void Refresh();
  // Raises "Cannot perform this operation on a closed dataset" when inactive; tells
  // the data links to write pending control values; posts a modified record and
  // cancels an unmodified one (dsEdit, dsInsert); posts dsSetKey.
  void CheckBrowseMode();
  // Tells the data links to write pending values into the fields; raises "Dataset
  // not in edit or insert mode" outside the editing states.
  void UpdateRecord();
  // Reads the ring again around the cursor's record (see TResyncMode); a closed
  // dataset raises "Cannot perform this operation on a closed dataset". When the
  // cursor's record cannot be read the ring is emptied before the error passes on.
  void Resync(TResyncMode Mode);
  // Puts the cursor on the active record when it may be elsewhere.
  void UpdateCursorPos();
  // Tells the ring that the cursor was moved outside it.
  void CursorPosChanged() { current_record_ = -1; }
  // Reads the active record into Buffer from the cursor; here False.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);

  // --- data sources and controls
  // Data events stop reaching data sources until as many EnableControls; the last
  // one reports a state change that happened meanwhile and deDataSetChange, or
  // deLayoutChange when the dataset was closed or its layout changed meanwhile.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  // Block reading: a size above 0 puts a browsing dataset into dsBlockRead, where
  // it moves and reads records without telling its data sources or links (a
  // grid reading rows it does not show as current); 0 puts it back into dsBrowse,
  // which the sources never saw it leave, so nothing is reported. The caller
  // returns to the record it started from before it ends the block read.
  // Raises SNotBrowsing unless the dataset is browsing (or block reading).
  int BlockReadSize() const { return block_read_size_; }
  void SetBlockReadSize(int Value);
  // The data source this dataset follows (a detail's master source); here none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // The master's fields this dataset follows and its own fields that match them,
  // pairwise (a provider builds detail links from them); here both empty.
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);
  // True when DataSource shows this dataset or one that follows it as a detail, at
  // any depth (DataSource's dataset, its master, the master's master ... is this).
  bool IsLinkedTo(const TDataSource* DataSource) const;
  // Extends the base: field changes recalculate the calculated fields and every
  // event reaches the data sources unless controls are disabled.
  void DataEvent(TDataEvent Event, std::intptr_t Info) override;
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool Value) { auto_calc_fields_ = Value; }

  // --- filters and searching
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value);
  // The first, next, prior or last record matching the filter (FindRecord).
  bool FindFirst();
  bool FindNext();
  bool FindPrior();
  bool FindLast();
  // Here: False and Null. A derived dataset goes to the first record whose
  // KeyFields (';'-separated) equal KeyValues (one value, or an array of one per
  // field) and answers whether it found one; Lookup answers ResultFields' values of
  // that record (Null when none) without moving.
  virtual bool Locate(std::string_view KeyFields, const rtl::Variant& KeyValues, TLocateOptions Options);
  virtual rtl::Variant Lookup(std::string_view KeyFields, const rtl::Variant& KeyValues,
                              std::string_view ResultFields);

  // --- provider support (a data provider runs statements and updates through these)
  // Here: raises "SQL not supported: %s" (0 rows).
  virtual int PSExecuteStatement(const std::string& ASQL, TParams* AParams);
  // The same, handing a result dataset to the caller (here none).
  virtual int PSExecuteStatement(const std::string& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet);
  // Here: raises "Execute not supported: %s".
  virtual void PSExecute();
  virtual std::string PSGetQuoteChar() const { return "\""; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool Commit);
  virtual bool PSInTransaction() const { return false; }
  virtual bool PSIsSQLBased() const { return false; }
  virtual bool PSIsSQLSupported() const { return false; }
  virtual void PSReset() {}
  // Here: False (the provider applies the change itself).
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta);
  // The error to report for a failed update (here E itself; Prev an earlier one).
  virtual const rtl::Exception* PSGetUpdateException(const rtl::Exception* E, const rtl::Exception* Prev);
  virtual std::string PSGetTableName() const { return {}; }
  // Here: the fields whose provider flags hold pfInKey, ';'-separated.
  virtual std::string PSGetKeyFields() const;
  virtual void PSSetCommandText(const std::string& CommandText);
  // The index that orders the records (owned by the caller); here none.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder();
  // The dataset's index definitions having any of IndexTypes (all when 0) into
  // Result; here none.
  virtual void PSGetIndexDefs(TIndexDefs& Result, TIndexOptions IndexTypes);
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams* AParams);

  // --- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // --- record buffers (implemented by the derived dataset)
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual int GetRecordSize() const = 0;
  // Empties Buffer as a new record (every field null).
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  // InternalInitRecord, ClearCalcFields and the flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  // Nulls the calculated fields of Buffer; here nothing.
  virtual void ClearCalcFields(TRecordBuffer Buffer);
  // See the file comment; DoCheck: raise instead of answering grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;

  // --- bookmarks of record buffers (BookmarkSize bytes)
  virtual void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* Bookmark) = 0;
  // Puts the cursor on the record of Buffer (its bookmark).
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;

  // --- cursor operations (implemented by the derived dataset)
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Before the first record / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  // Here: the required-field check ("Field '%s' must have a value").
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  // Stores Buffer as a new record (InsertRecord, AppendRecord).
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  virtual void InternalRefresh() {}
  // Reports an exception that may not escape (a filter handler's) to the
  // application's exception handler with the dataset as sender.
  virtual void InternalHandleException(std::exception_ptr E);
  // InfoQuery: only the field definitions are read (InternalInitFieldDefs).
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  // Not const: a cursor may have to move (and come back) to count.
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  // Here: False. See FindFirst.
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Stores the filter text (posting pending changes of a filtered dataset first).
  virtual void SetFilterText(const std::string& Value);

  // --- events as operations (a derived dataset may extend them)
  virtual void DoBeforeOpen() { Run(BeforeOpen); }
  virtual void DoAfterOpen() { Run(AfterOpen); }
  virtual void DoBeforeClose() { Run(BeforeClose); }
  virtual void DoAfterClose() { Run(AfterClose); }
  virtual void DoBeforeInsert() { Run(BeforeInsert); }
  virtual void DoAfterInsert() { Run(AfterInsert); }
  virtual void DoBeforeEdit() { Run(BeforeEdit); }
  virtual void DoAfterEdit() { Run(AfterEdit); }
  virtual void DoBeforePost() { Run(BeforePost); }
  virtual void DoAfterPost() { Run(AfterPost); }
  virtual void DoBeforeCancel() { Run(BeforeCancel); }
  virtual void DoAfterCancel() { Run(AfterCancel); }
  virtual void DoBeforeDelete() { Run(BeforeDelete); }
  virtual void DoAfterDelete() { Run(AfterDelete); }
  virtual void DoBeforeScroll() { Run(BeforeScroll); }
  virtual void DoAfterScroll() { Run(AfterScroll); }
  virtual void DoBeforeRefresh() { Run(BeforeRefresh); }
  virtual void DoAfterRefresh() { Run(AfterRefresh); }
  virtual void DoOnNewRecord() { Run(OnNewRecord); }
  virtual void DoOnCalcFields() { Run(OnCalcFields); }

  // --- calculated fields
  // In dsCalcFields: CalculateFields(Buffer) when the dataset has calculated or
  // lookup fields.
  void GetCalcFields(TRecordBuffer Buffer);
  // CalcBuffer := Buffer; clears and computes lookup fields, then OnCalcFields.
  virtual void CalculateFields(TRecordBuffer Buffer);

  // --- state
  // Switches state (dsInactive, dsBrowse, dsEdit ...): Modified is cleared and the
  // data sources are told (deUpdateState).
  void SetState(TDataSetState Value);
  // A temporary state: data events do not reach data sources until RestoreState;
  // Modified is kept.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  // Raises "Cannot modify a read-only dataset" unless CanModify.
  void CheckCanModify() const;
  // Runs Operation with the cursor on the active record; on failure asks
  // ErrorEvent (see the file comment).
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  // The filter handler's verdict on the record shown in dsFilter (True without
  // handler or when not Filtered); a handler's exception goes to
  // InternalHandleException and the record is accepted.
  bool RunFilterRecord();

  // --- the ring
  TRecordBuffer ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[active_record_]; }
  TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[record_count_]; }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer Buffer(int Index) const { return buffers_[static_cast<std::size_t>(Index)]; }
  int BufferCount() const { return buffer_count_; }
  int RecordBufferCount() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  int CurrentRecord() const { return current_record_; }
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int Value) { bookmark_size_ = Value; }
  void SetFound(bool Value) { found_ = Value; }
  // Changes the filter fields without the work of the public setters (derived
  // datasets call them from their overrides).
  void StoreFiltered(bool Value) { filtered_ = Value; }
  void StoreFilterOptions(TFilterOptions Value) { filter_options_ = Value; }
  void StoreFilterText(const std::string& Value) { filter_text_ = Value; }
  void StoreOnFilterRecord(TFilterRecordEvent Value) { on_filter_record_ = std::move(Value); }
  // Copies the definitions of Source having any of IndexTypes (all when 0).
  static void GetIndexDefs(const TIndexDefs& Source, TIndexDefs& Result, TIndexOptions IndexTypes);
  // Recomputes the buffer count from the attached data links.
  void UpdateBufferCount();
  // Reads the ring anew from the cursor's place as an open reads it (Bof after
  // it), no event of scrolling run: for an open dataset that shows a new cursor.
  void ReadRingAnew();

 private:
  friend class TDataSource;
  friend class TDataLink;

  void Run(const TDataSetNotifyEvent& Event) {
    if (Event) Event(*this);
  }
  void DoInternalOpen();
  void OpenCursorComplete();
  void SetBufferCount(int Value);
  void SetBufListSize(int Value);
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int CurIndex, int NewIndex);
  void SetCurrentRecord(int Index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InsertBuffer(bool Append);
  void BrowseAndResync();
  void PrepareInsertBuffer(bool Append);
  void AddRecord(const std::vector<rtl::Variant>& Values, bool Append);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);

  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  TRecordBuffer calc_buffer_ = nullptr;
  int bookmark_size_ = 0;
  bool internal_open_complete_ = false;
  bool has_calc_fields_ = false;
  bool found_ = false;
  bool auto_calc_fields_ = true;
  int disable_count_ = 0;
  int block_read_size_ = 0;
  TDataSetState disable_state_ = dsInactive;
  // What the last EnableControls reports besides a state change.
  TDataEvent enable_event_ = deDataSetChange;
  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace data
