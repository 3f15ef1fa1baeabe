#include "engine/access/components/ZDXQuery.h"

#include <utility>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXDataSetErrors.h"
#include "engine/access/base/ZDXQueryDriver.h"
#include "engine/access/base/ZDXSQLServices.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/data/DBCommon.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/ParseSQL.h"
#include "platform/rtl/Component.h"

namespace {

// A quoted colon ("HH":"MM" in a time format) is no parameter; it is hidden from
// the parameter parser under this stand-in and put back afterwards.
constexpr std::string_view QuotedColon = "\":\"";
constexpr std::string_view QuotedColonStandIn = "\"<cut colon>\"";

std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To) {
  for (std::size_t pos = Text.find(From); pos != std::string::npos;
       pos = Text.find(From, pos + To.size()))
    Text.replace(pos, From.size(), To);
  return Text;
}

// Database's SilentMode is True for the scope's life and restored after it.
class TSilentScope {
 public:
  explicit TSilentScope(TZDXDatabase* Database) : FDatabase(Database) {
    if (FDatabase == nullptr) return;
    FWasSilent = FDatabase->SilentMode();
    FDatabase->SetSilentMode(true);
  }
  ~TSilentScope() {
    if (FDatabase != nullptr) FDatabase->SetSilentMode(FWasSilent);
  }
  TSilentScope(const TSilentScope&) = delete;
  TSilentScope& operator=(const TSilentScope&) = delete;

 private:
  TZDXDatabase* FDatabase;
  bool FWasSilent = false;
};

}  // namespace

// --- TZDXQueryDataLink ------------------------------------------------------------

void TZDXQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TZDXQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TZDXQueryDataLink::RecordChanged(data::TField* Field) {
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

data::TDataSet* TZDXQueryDataLink::GetDetailDataSet() const { return FQuery; }

// --- TZDXQuery ----------------------------------------------------------------------

TZDXQuery::TZDXQuery(rtl::TComponent* AOwner)
    : TZDXDataSet(AOwner), FDataLink(std::make_unique<TZDXQueryDataLink>(this)) {
  FSQL.OnChange = [this] { QueryChanged(); };
}

TZDXQuery::~TZDXQuery() {
  Destroying();
  FSQL.OnChange = nullptr;
  try {
    // The result cursor is the driver's: the dataset lets go of it first.
    Disconnect();
  } catch (...) {
    // A destructor reports nothing; the driver goes below in any case.
  }
  SetExternalHandle(nullptr);
  FStmtHandle.reset();
  FIdleDriver.reset();
  FDataLink.reset();
}

void TZDXQuery::SetDataSource(data::TDataSource* Value) {
  if (Value != nullptr && IsLinkedTo(Value)) data::DatabaseError("Circular datalinks are not allowed", this);
  FDataLink->SetDataSource(Value);
}

void TZDXQuery::SetSQL(const data::TStringList& Value) {
  if (FSQL.Text() == Value.Text()) return;
  Disconnect();
  FSQL.SetText(Value.Text());
}

void TZDXQuery::QueryChanged() {
  if (HasState(rtl::csReading)) {
    FText = data::ParseSQL(FSQL.Text(), nullptr);
    return;
  }
  Disconnect();
  if (FParamCheck || HasState(rtl::csDesigning)) {
    std::string text = FSQL.Text();
    if (text == FParsedSQL.Source && ParamsNamed(FParsedSQL.Names)) {
      // The same text again over the parameters it made: making them anew would
      // give each its own name, type and value back.
      FText = FParsedSQL.Text;
    } else {
      std::vector<std::string> names;
      const std::string hidden = ReplaceAll(text, QuotedColon, QuotedColonStandIn);
      FText = ReplaceAll(data::ParseSQL(hidden, &names), QuotedColonStandIn, QuotedColon);
      // Parameters of the same names in the same order would each be made anew
      // and then take back all the old one held: they stay as they are.
      if (!ParamsNamed(names)) {
        data::TParams list(this);
        for (const std::string& name : names) list.CreateParam(ftUnknown, name, data::ptInput);
        list.AssignValues(FParams);
        FParams.Clear();
        FParams.Assign(list);
      }
      FParsedSQL.Names = std::move(names);
      FParsedSQL.Source = std::move(text);
      FParsedSQL.Text = FText;
    }
  } else {
    FText = FSQL.Text();
  }
  DataEvent(data::dePropertyChange, 0);
}

bool TZDXQuery::ParamsNamed(const std::vector<std::string>& Names) const {
  if (FParams.Count() != static_cast<int>(Names.size())) return false;
  for (int i = 0; i < FParams.Count(); ++i)
    if (!rtl::SameText(FParams[i].Name(), Names[static_cast<std::size_t>(i)])) return false;
  return true;
}

std::int64_t TZDXQuery::RowsAffected() const {
  return FPrepared && FStmtHandle ? FStmtHandle->RowsAffected() : FRowsAffected;
}

void TZDXQuery::SetPreparedState(bool Value) {
  if (Active()) {
    if (Value) throw EZDXException(ZDXErrQueryOpenPrepare);
    // The driver owns the cursor the dataset shows and the record buffers came from
    // it: the dataset closes before the driver goes. (Only forgetting the cursor
    // left an open dataset without one and its buffers lost.)
    Close();
  }
  if (FPrepared == Value) return;
  if (Value) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    // The text as it was set: a line break inside a quoted value is part of the
    // value, and the list's lines joined again would give each the same one.
    const std::string text = FSQL.TextAsSet();
    // The line break the list puts after its last line is no part of the statement.
    std::size_t length = text.size();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    if (length < 2) throw EZDXException(ZDXErrQueryShortSQL);
    // The engine's start, which the first use of the sessions runs, registers the
    // SQL engine's driver factory.
    std::unique_ptr<IZDXQueryDriver> driver = std::move(FIdleDriver);
    if (driver == nullptr) {
      if (ZDXSQLServices().CreateQueryDriver == nullptr) ZDXSessions();
      driver = ZDXSQLServices().CreateQueryDriver(this);
    }
    driver->SetRequestLive(FRequestLive);
    driver->SetInMemory(InMemory());
    driver->PrepareStatement(text);
    FStmtHandle = std::move(driver);
  } else {
    if (FCheckRowsAffected && FStmtHandle) FRowsAffected = FStmtHandle->RowsAffected();
    if (FStmtHandle) {
      FStmtHandle->Unprepare();
      FIdleDriver = std::move(FStmtHandle);
    }
  }
  FPrepared = Value;
}

void TZDXQuery::Prepare() {
  SetDBFlag(1, true);
  try {
    SetPreparedState(true);
  } catch (...) {
    // A failed prepare leaves the query unprepared, and nothing holds the database.
    SetDBFlag(1, false);
    throw;
  }
}

void TZDXQuery::UnPrepare() {
  SetPreparedState(false);
  SetDBFlag(1, false);
}

void TZDXQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TZDXQuery::SetDBFlag(int Flag, bool Value) {
  if (!Value && DBFlag(Flag)) {
    bool last = true;
    for (int f = 0; f < 16 && last; ++f) last = f == Flag || !DBFlag(f);
    if (last) SetPreparedState(false);
  }
  TZDXDataSet::SetDBFlag(Flag, Value);
}

void TZDXQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TZDXQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(2, true);
  TZDXReleaseSteps steps;
  steps.Run([&] { RunStatement(false); });
  steps.Run([&] { SetDBFlag(2, false); });
  steps.Finish();
}

TZDXCursor* TZDXQuery::RunStatement(bool Open) {
  if (FSQL.Count() == 0) throw EZDXException(ZDXErrQueryNoSQL);
  SetPreparedState(true);
  if (DataSource() != nullptr) SetParamsFromMaster();
  BindParams();
  TZDXCursor* cursor = nullptr;
  if (Open) {
    cursor = FStmtHandle->OpenSingleQuery();
    if (cursor != nullptr) {
      cursor->SetSettingProjection(true);
      SetReadOnly(FStmtHandle->ReadOnly() || (Database() != nullptr && Database()->ReadOnly()));
    }
  } else {
    FStmtHandle->ExecuteQuery();
  }
  FCheckRowsAffected = cursor == nullptr;
  return cursor;
}

std::unique_ptr<TZDXCursor> TZDXQuery::CreateHandle() {
  TSilentScope silent(Database());
  if (Handle() == nullptr) {
    // The cursor stays the driver's: the dataset shows it as an external handle.
    if (TZDXCursor* cursor = RunStatement(true)) SetExternalHandle(cursor);
  }
  return nullptr;
}

void TZDXQuery::DestroyHandle() {
  TZDXDataSet::DestroyHandle();
  // A dataset reopening on the cursor it shows keeps it; otherwise the cursor is
  // no one's now, and the rows behind it would stay until the next run.
  if (FStmtHandle != nullptr && !DBFlag(kStructureFlag)) FStmtHandle->CloseResult();
}

void TZDXQuery::BindParams() {
  if (FParams.IsEmpty()) return;
  FStmtHandle->ClearParams();
  for (int i = 0; i < FParams.Count(); ++i) {
    const data::TParam& param = FParams[i];
    TZDXVariant* value = FStmtHandle->AddParam(param.Name());
    const TFieldType type = param.DataType();
    if (type == ftUnknown) continue;
    // The buffer of the last run's value takes this run's of the same size.
    value->ClearKeepingBuffer(AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(type)));
    if (param.IsNull()) continue;
    switch (type) {
      case ftTime:
        value->SetAsTTime(param.AsDateTime());
        break;
      case ftBlob:
      case ftGraphic: {
        const std::string bytes = param.AsBlob();
        value->SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()), bftBlob, true);
        break;
      }
      case ftMemo:
      case ftFmtMemo:
        value->Clear(bftVarchar);
        value->SetAsAnsiString(param.AsString());
        break;
      case ftWideMemo:
        value->Clear(bftWideVarchar);
        value->SetAsWideString(param.AsWideString());
        break;
      default:
        value->SetAsVariant(param.Value());
        break;
    }
  }
}

void TZDXQuery::SetParamsFromMaster() {
  data::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < FParams.Count(); ++i) {
    data::TParam& param = FParams[i];
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    param.SetBound(false);
    if (param.IsNull()) param.SetDataType(ftInteger);
  }
}

void TZDXQuery::RefreshParams() {
  DisableControls();
  TZDXReleaseSteps steps;
  steps.Run([&] {
    data::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (master != nullptr && master->Active() && master->State() != data::dsSetKey) {
      Close();
      Open();
    }
  });
  steps.Run([&] { EnableControls(); });
  steps.Finish();
}

void TZDXQuery::GetDetailLinkFields(std::vector<data::TField*>& MasterFields,
                                    std::vector<data::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  data::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    data::TField* masterField = master->FindField(FParams[i].Name());
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (data::TField* own = FindField(FParams[i].Name())) DetailFields.push_back(own);
  }
}

void TZDXQuery::InternalRefresh() {
  if (!Active()) return;
  if (ReadOnly()) {
    // A result that is not live is a copy: only running the statement again
    // shows what changed.
    Close();
    Open();
    return;
  }
  TZDXDataSet::InternalRefresh();
}

// --- provider support -----------------------------------------------------------------

void TZDXQuery::PSSetParams(data::TParams* AParams) {
  if (AParams != nullptr && !AParams->IsEmpty()) FParams.Assign(*AParams);
  Close();
}

void TZDXQuery::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) FSQL.SetText(CommandText);
}

std::string TZDXQuery::PSGetTableName() const { return data::TableNameFromSQL(FSQL.Text()); }

std::unique_ptr<data::TIndexDef> TZDXQuery::PSGetDefaultOrder() {
  std::unique_ptr<data::TIndexDef> order = TZDXDataSet::PSGetDefaultOrder();
  if (order == nullptr) order = data::IndexForOrderBy(FSQL.Text(), this);
  return order;
}

int TZDXQuery::ExecuteStatement(const std::string& SQL, data::TParams* Params, bool ShowResult) {
  FSQL.SetText(SQL);
  if (Params != nullptr) FParams.Assign(*Params);
  if (ShowResult) {
    try {
      Open();
      return static_cast<int>(RowsAffected());
    } catch (const EZDXException& e) {
      // Open refuses a statement that is no query and a script before either
      // runs (the driver parses first): those run once, below, as ExecSQL runs them.
      if (e.NativeError != ZDXErrCreateTableHandle.Code &&
          e.NativeError != ZDXErrQueryOpenScript.Code)
        throw;
    }
  }
  ExecSQL();
  return static_cast<int>(RowsAffected());
}

std::unique_ptr<data::TDataSet> TZDXQuery::CreateProviderQuery(
    const TZDXProviderQueryDatabase& Database) {
  auto query = std::make_unique<TZDXQuery>(nullptr);
  query->SetSessionName(Database.SessionName);
  query->SetDatabaseName(Database.DatabaseName);
  if (Database.InMemory) query->SetInMemory(true);
  return query;
}
