// TZDXQuery: the SQL dataset of the access layer. It holds statement text and
// named parameters, hands them to the SQL engine's statement driver
// (IZDXQueryDriver) and shows the result cursor of a query as an ordinary dataset
// (Open), or runs statements without result (ExecSQL). Parameters not set by the
// caller may come from the current record of a master dataset (DataSource).
//
// Open runs exactly one command, and only a query: the driver parses the command
// before anything runs, so a statement that changes data is refused by Open
// (20001, "Error creating table handle") without having run, and a script of
// several commands is refused with 30542. ExecSQL runs scripts of any length.
//
// States: unprepared (the driver idle, or none yet) -> prepared (Prepare; DB
// flag 1 holds the database component) -> open (the result cursor shown) ->
// closed (the driver stays prepared while flag 1 is set) -> unprepared
// (UnPrepare, Disconnect, a text change, or the release of the last DB flag).
// ExecSQL runs prepared under DB flag 2.
// The result cursor and the record buffers made from it are the driver's, so
// unpreparing an open query closes it first.
//
// Ownership: the query owns its text, parameters, master data link and driver;
// the result cursor belongs to the driver (the dataset shows it without owning
// it); the master data source is not owned.
//
// Not thread-safe: a query is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/dataset/ZDXProviderQuery.h"
#include "platform/data/MasterDataLink.h"
#include "platform/data/Params.h"
#include "platform/data/StringList.h"

class IZDXQueryDriver;
class TZDXQuery;

namespace data {
class TDataSource;
class TField;
}  // namespace data

// The link of a query to the master data source its parameters follow.
class TZDXQueryDataLink final : public data::TDetailDataLink {
 public:
  explicit TZDXQueryDataLink(TZDXQuery* AQuery) : FQuery(AQuery) {}

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(data::TField* Field) override;
  data::TDataSet* GetDetailDataSet() const override;

 private:
  TZDXQuery* FQuery;  // not owned: the query owns the link
};

class TZDXQuery : public TZDXDataSet, public IZDXProviderQuery {
 public:
  explicit TZDXQuery(rtl::TComponent* AOwner = nullptr);
  ~TZDXQuery() override;

  // --- published properties
  data::TDataSource* DataSource() const { return FDataLink->DataSource(); }
  // "Circular datalinks are not allowed" for a source linked back to this query.
  void SetDataSource(data::TDataSource* Value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  // The statement text; every change of it disconnects the query and (with
  // ParamCheck) makes the parameters anew from its ":name" placeholders, keeping
  // the values of those whose names stay.
  data::TStringList& SQL() { return FSQL; }
  // Only when the texts differ: Disconnect, then the lines of Value.
  void SetSQL(const data::TStringList& Value);
  data::TParams& Params() { return FParams; }
  // Takes the values of Value's parameters by name.
  void SetParams(const data::TParams& Value) { FParams.AssignValues(Value); }

  // --- public properties
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  int ParamCount() const { return FParams.Count(); }
  // The driver while prepared, else nullptr.
  IZDXQueryDriver* StmtHandle() const { return FStmtHandle.get(); }
  // The text as parsed for parameters.
  const std::string& Text() const { return FText; }
  // The driver's count while prepared, else the count kept; -1 before any run.
  std::int64_t RowsAffected() const;

  // --- public operations
  void Prepare();
  void UnPrepare();
  // Runs every command of the text (a script too) without showing a result.
  void ExecSQL();
  // The parameter of that name; a missing one raises the framework's error.
  data::TParam& ParamByName(const std::string& Value) { return FParams.ParamByName(Value); }
  void GetDetailLinkFields(std::vector<data::TField*>& MasterFields,
                           std::vector<data::TField*>& DetailFields) override;
  // Close, then UnPrepare.
  void Disconnect() override;
  bool IsQuery() const override { return true; }

  // --- provider operations
  void PSExecute() override { ExecSQL(); }
  data::TParams* PSGetParams() override { return &FParams; }
  void PSSetParams(data::TParams* AParams) override;
  void PSSetCommandText(const std::string& CommandText) override;
  std::string PSGetTableName() const override;
  std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() override;
  // IZDXProviderQuery: SQL := SQL, the parameters copied; Open for a query when
  // ShowResult, else ExecSQL; RowsAffected.
  int ExecuteStatement(const std::string& SQL, data::TParams* Params,
                       bool ShowResult) override;
  // The provider's query factory (ZDXProviderQuery.h): a query on Database.
  static std::unique_ptr<data::TDataSet> CreateProviderQuery(
      const TZDXProviderQueryDatabase& Database);

  // The data link's calls: the query closed and opened again when its master is
  // open and not in dsSetKey (controls disabled meanwhile).
  void RefreshParams();

 protected:
  data::TDataSource* GetDataSource() const override { return DataSource(); }
  void InternalRefresh() override;
  void SetDBFlag(int Flag, bool Value) override;
  std::unique_ptr<TZDXCursor> CreateHandle() override;
  // The driver's cursor forgotten, its result goes too: a prepared query closed
  // holds no rows until its next run.
  void DestroyHandle() override;

 private:
  // The text changed: disconnect, parameters anew (ParamCheck), dePropertyChange.
  void QueryChanged();
  // The parameters are, in order, one of each of Names (letters compared without
  // regard to case). Names being the distinct names of a text, making the
  // parameters anew from that text keeps every one as it is.
  bool ParamsNamed(const std::vector<std::string>& Names) const;
  void SetPreparedState(bool Value);
  // Runs the text: Open shows one query's result cursor, else every command runs.
  TZDXCursor* RunStatement(bool Open);
  void SetParamsFromMaster();
  void BindParams();

  std::unique_ptr<IZDXQueryDriver> FStmtHandle;
  // The driver while unprepared, prepared again by the next Prepare: it keeps the
  // tokens of its text, so opening the same text again (a query not prepared by
  // its user unprepares at every Close) neither tokenizes it nor makes a driver.
  std::unique_ptr<IZDXQueryDriver> FIdleDriver;
  data::TStringList FSQL;
  bool FPrepared = false;
  data::TParams FParams{this};
  std::string FText;
  // The last text the parameters were made from, its text as parsed and its
  // parameter names in order: both depend on the text alone.
  struct TParsedSQL {
    std::string Source;
    std::string Text;
    std::vector<std::string> Names;
  } FParsedSQL;
  std::unique_ptr<TZDXQueryDataLink> FDataLink;
  std::int64_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  // The last run gave no cursor: its row count is kept when the driver goes.
  bool FCheckRowsAffected = false;
};
