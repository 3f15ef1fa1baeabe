// The dataset's filters, record filter event, Locate, Lookup and FindFirst-style
// searches: all of them run in the cursor, which evaluates the filter expression
// and calls the record filter back for every candidate record.
#include <exception>
#include <utility>

#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/base/ZDXDataSetErrors.h"

namespace {

// Runs its action on every way out of a scope.
template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F Action) : FAction(std::move(Action)) {}
  // The action runs inside a destructor, which is implicitly noexcept, so an exception escaping
  // the action ends the program.
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FAction;
};

}  // namespace

// The cursor's case-insensitive flag is foCaseInsensitive as set, and partial comparison is on
// unless foNoPartialCompare is set. An empty filter text turns off only the expression filter; the
// record callback below is set either way.
void TZDXDataSet::ActivateFilters() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilActivateFilters);
  if (!Filter().empty())
    FHandle->ActivateFilters(Filter(), (FilterOptions() & data::foCaseInsensitive) != 0,
                             (FilterOptions() & data::foNoPartialCompare) == 0);
  else
    FHandle->DeactivateFilters();
  // The callback is installed only while a handler is assigned, so without one the cursor makes no
  // per-record call.
  if (OnFilterRecord())
    FHandle->FilterRecord = &TZDXDataSet::FilterRecord;
  else
    FHandle->FilterRecord = nullptr;
}

void TZDXDataSet::DeactivateFilters() {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilDeactivateFilters);
  FHandle->DeactivateFilters();
}

// Dataset must point to a TZDXDataSet; the call is forwarded to that instance.
bool TZDXDataSet::FilterRecord(const std::uint8_t* Buffer, void* Dataset) {
  return static_cast<TZDXDataSet*>(Dataset)->InternalFilterRecord(Buffer);
}

// Returns true to keep the record; without an active record filter every record is kept.
bool TZDXDataSet::InternalFilterRecord(const std::uint8_t* Buffer) {
  if (!IsRecordFilterActive()) return true;
  // The candidate buffer and the dsFilter state are swapped in so that field reads inside the
  // handler see the candidate record. Both are put back on every exit, including after an
  // exception has been reported.
  std::uint8_t* saved = FFilterBuffer;
  const data::TDataSetState state = SetTempState(data::dsFilter);
  TScopeExit restore([&] {
    FFilterBuffer = saved;
    RestoreState(state);
  });
  // The handler reads the candidate record through the fields; it does not write it.
  FFilterBuffer = const_cast<std::uint8_t*>(Buffer);
  // Starts as true, so a handler that leaves accept untouched keeps the record.
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // A failing handler must not hide records: the record is accepted and the
    // error shown, and the scan goes on.
    accept = true;
    ZDXAccessUI().HandleException(std::current_exception(), this);
  }
  return accept;
}

// Text and options are stored even while the dataset is closed. They reach the cursor, and the
// dataset moves to its first record, only when it is both active and filtered.
void TZDXDataSet::SetFilterData(const std::string& Text, data::TFilterOptions Options) {
  if (Active()) {
    CheckBrowseMode();
    if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetFilterData);
  }
  StoreFilterText(Text);
  StoreFilterOptions(Options);
  if (Active() && Filtered()) {
    ActivateFilters();
    First();
  }
}

void TZDXDataSet::SetFilterText(const std::string& Value) { SetFilterData(Value, FilterOptions()); }

void TZDXDataSet::SetFilterOptions(data::TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TZDXDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    StoreFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetFiltered);
  // The cursor's filters switch only on a change, but the position is always reset: First when
  // filtering, and Refresh when not, even if Value equals the current setting.
  if (Filtered() != Value) {
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
    StoreFiltered(Value);
  }
  if (Value)
    First();
  else
    Refresh();
}

void TZDXDataSet::SetOnFilterRecord(data::TFilterRecordEvent Value) {
  if (!Active()) {
    StoreOnFilterRecord(std::move(Value));
    return;
  }
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetOnFilterRecord);
  CheckBrowseMode();
  const bool was = static_cast<bool>(OnFilterRecord());
  StoreOnFilterRecord(std::move(Value));
  // Cursor filters are re-applied only when the handler goes from unassigned to assigned or back,
  // because ActivateFilters installs the callback by presence alone. Replacing one handler with
  // another needs nothing, since the callback calls the current handler.
  if (was != static_cast<bool>(OnFilterRecord())) {
    if (Filtered())
      ActivateFilters();
    else
      DeactivateFilters();
  }
  if (Filtered()) First();
}

// Searches in the cursor without moving the dataset's visible record. The candidate is read into
// TempBuffer, which is also the filter buffer, so a record filter handler evaluates it. The state
// goes back to dsBrowse, which CheckBrowseMode has ensured.
bool TZDXDataSet::LocateRecord(std::string_view KeyFields, const rtl::Variant& KeyValues,
                               data::TLocateOptions Options) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrLocateClosed);
  CheckBrowseMode();
  CursorPosChanged();
  std::uint8_t* saved = FFilterBuffer;
  SetTempState(data::dsFilter);
  TScopeExit restore([&] {
    FFilterBuffer = saved;
    RestoreState(data::dsBrowse);
  });
  FFilterBuffer = TempBuffer();
  FHandle->SetCurrentRecordBuffer(TempBuffer());
  return FHandle->Locate(std::string(KeyFields), KeyValues,
                         (Options & data::loCaseInsensitive) != 0,
                         (Options & data::loPartialKey) != 0);
}

// BeforeScroll always fires, but the resync and AfterScroll happen only when a record is found.
// rmCenter places the found record in the middle of the buffered window.
bool TZDXDataSet::Locate(std::string_view KeyFields, const rtl::Variant& KeyValues,
                         data::TLocateOptions Options) {
  DoBeforeScroll();
  const bool found = LocateRecord(KeyFields, KeyValues, Options);
  if (found) {
    Resync(data::rmExact | data::rmCenter);
    DoAfterScroll();
  }
  return found;
}

// Options 0 means a case-sensitive whole-key match. On a match, calculated fields are computed
// into TempBuffer under dsCalcFields and ResultFields are read from it. The current record does
// not change, and a miss gives Null.
rtl::Variant TZDXDataSet::Lookup(std::string_view KeyFields, const rtl::Variant& KeyValues,
                                 std::string_view ResultFields) {
  rtl::Variant result = rtl::Variant::Null();
  if (!LocateRecord(KeyFields, KeyValues, 0)) return result;
  SetTempState(data::dsCalcFields);
  TScopeExit restore([&] { RestoreState(data::dsBrowse); });
  CalculateFields(TempBuffer());
  result = FieldValues(ResultFields);
  return result;
}

// Reads one record after or before the cursor position, or from the first or last record when
// Restart is set. An unfiltered dataset gets its filters only for this search, and the scratch
// buffer and the temporary filters are gone before the Resync.
bool TZDXDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  // BeforeScroll has already fired even when this throws.
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilFindRecord);
  UpdateCursorPos();
  CursorPosChanged();
  const bool filtered = Filtered();
  // An unfiltered dataset searches with its filter for this search only.
  if (!filtered) ActivateFilters();
  data::TGetResult result = data::grError;
  {
    data::TRecordBuffer scratch = AllocRecordBuffer();
    TScopeExit release([&] {
      FreeRecordBuffer(scratch);
      if (!filtered) DeactivateFilters();
    });
    if (GoForward) {
      if (Restart) InternalFirst();
      result = GetRecord(scratch, data::gmNext, false);
    } else {
      if (Restart) InternalLast();
      result = GetRecord(scratch, data::gmPrior, false);
    }
  }
  if (result == data::grOK) {
    Resync(data::rmExact | data::rmCenter);
    found = true;
  }
  if (found) DoAfterScroll();
  return found;
}

void TZDXDataSet::SetSQLFilter(TZDXExpression* FilterExpr, TZDXAOColumns* ParentQueryAO,
                               TZDXCursor* ParentCursor) {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilSetSQLFilter);
  FHandle->SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

bool TZDXDataSet::IsIndexSelected() const {
  if (FHandle == nullptr) throw EZDXException(ZDXErrNilIsIndexSelected);
  // An IndexID of -1 means no index is selected.
  return FHandle->IndexID() != -1;
}
