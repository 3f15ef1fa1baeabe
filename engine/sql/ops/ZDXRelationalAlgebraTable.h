// TZDXAOTable: the leaf of a query tree over one base table. Its result dataset is
// the base table itself (a TZDXTable the statement prepares and hands over), so a
// leaf at the root answers the query without a copy. Its WHERE parts go to the
// table as an SQL filter, from which the storage engine draws index scans and
// evaluates the rest inside its scan; ORDER BY and DISTINCT are served by the
// table's indexes.
//
// A leaf given a home for its table (SetTableHome) hands the component back
// there when it goes, closed: its shared lock and its open of the table are
// given back exactly as a leaf that frees its table gives them back, so nothing
// of the table is held between runs. Only the closed component object, which
// reads the table's definitions anew at its next open as any component does,
// is reused by the next leaf over the same FROM item.
//
// A kept query's leaf can outlive its run (PutAside, Resume): it hands its
// table home as above and keeps its links, its result columns and the list of
// field definitions they were made from. A resumed leaf asks its open for the
// run's shared lock too: its run takes that lock right after the open and gives
// it back right before the leaf closes within the run, so the engine may grant
// both at once and give both back at once; a run that ends with the leaf still
// open gives back the lock its open took with its own. Its next run takes the component back
// from the home only when it is the very component the links read and its new
// open shows that very list of definitions: a list is never changed while a
// cursor shares it (a change of the table's definitions, by this process or
// read from another's commit, makes a new one), so the same list is the same
// columns, read at this run's open. Anything else and the leaf is not used.
//
// Such a leaf also keeps the filter its build gave it, when that was its block's
// whole WHERE and its parameter constants can take another run's values
// (TZDXParameterConstants): the next run writes its values into them instead of
// the WHERE being built and handed down again. The filter's columns are bound to
// the cursor anew at every run, as a new filter's are.
//
// Ownership: the leaf owns the table component until it hands it home; the
// database component and the home are not owned (the home must outlive the
// leaf).
//
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expr/ZDXParameterConstants.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/storage/values/ZDXSharedDefs.h"

class TZDXDatabase;
class TZDXKeptScanPlan;

class TZDXAOTable final : public TZDXAO {
 public:
  // Opens Table (10303 when it does not open) and makes one hidden link per field.
  TZDXAOTable(const std::string& TableName, const std::string& TableAlias, TZDXDatabase* DB,
              std::unique_ptr<TZDXTable> Table);
  // Hands the table home (see above) unless the leaf answered the query itself
  // (its table the result a caller may still use), its table was given an index
  // to serve an order, or it does not close.
  ~TZDXAOTable() override;

  void Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void SetResultFields(TZDXFields& FieldRefs, bool bDistinct) override;
  // Hands the ORDER BY lists to the caller when no index of the table serves them
  // exactly: the operator above orders its own result instead of the base table
  // getting an index. A caller that sorts its rows anyway (for DISTINCT) takes
  // them always: an order the table's index gives would be lost in that sort.
  bool TransferIndexToParentIfNeeded(TZDXIndexLists& Lists, bool ParentSorts);
  bool RecordCountIsCheap() const override;
  // The table's cursor found its current record as the only one of the view (an
  // equality on a unique key).
  bool AtLastRow() override;
  // The ORDER BY given to the leaf is served by an index of its table (or there is none).
  bool OrderServedByIndex() const;
  // Where the table's cursor keeps its scan plan for the next run of the statement
  // (shared with the FROM item the leaf was built from); nullptr: nowhere.
  void SetKeptScanPlan(std::shared_ptr<TZDXKeptScanPlan> Kept) { FKeptScanPlan = std::move(Kept); }
  // Where the table goes, closed, when the leaf goes (empty then); nullptr: it is
  // freed with the leaf.
  void SetTableHome(std::unique_ptr<TZDXTable>* Home) { FTableHome = Home; }
  bool HasTableHome(const std::unique_ptr<TZDXTable>* Home) const { return FTableHome == Home; }
  // Hands the table home closed (see above) and keeps the rest; False, nothing
  // done, when the table cannot go home (no home, or the destructor would not
  // hand it there).
  bool PutAside() override;
  // A leaf put aside, for another run over DB: Table, the component taken from
  // the home, is opened and read through again when it is the leaf's own and
  // shows the definitions the leaf was made from; the leaf is then as its
  // constructor left it, but for its result columns chosen already, and True is
  // answered. False otherwise: Table, when it is not the leaf's own, stays with
  // the caller; the leaf is not to be used, and hands its table home when freed.
  // A table that does not open raises 10303, as it does for a fresh leaf.
  bool Resume(std::unique_ptr<TZDXTable>& Table, TZDXDatabase* DB);
  // The leaf's filter, just given to it by a build as its block's whole WHERE,
  // whose text holds ParameterTokens parameter tokens, stays with the leaf put
  // aside when its constants can take other values (see above).
  void KeepFilterBetweenRuns(std::int32_t ParameterTokens);
  // After Resume: the filter kept from the last run becomes the leaf's filter
  // again with the values of the parameter tokens among Tokens (the tokens of
  // the command it was built from, bound for this run). False, and the kept
  // filter dropped, when there is none or it cannot take them.
  bool ResumeFilter(const std::vector<TToken>& Tokens);
  void DropKeptFilter() noexcept;
  bool HoldsKeptFilter() const { return FKeptFilter != nullptr; }

 private:
  void ApplyDistinctToTable();
  // The table closed and out of the leaf, as made but for its definitions read
  // at the last open; nullptr (the table left to the leaf) when it cannot be
  // reused (see the destructor).
  std::unique_ptr<TZDXTable> TakeClosedTable() noexcept;

  // Opens the table as the leaf reads it; 10303 when it does not open.
  // WithReadLock: the leaf is put aside within its run (a resumed one is), so its
  // open may take the run's shared lock along (TZDXTable::SetReadLockWithOpen).
  void OpenTable(bool WithReadLock);
  // The run's shared lock, and one the open took along, go at the run's end.
  bool UnlockTables() override;

  TZDXDatabase* FDatabase = nullptr;  // not owned
  // The component and the list of visible field definitions the links were
  // made from (see Resume).
  const TZDXTable* FMadeOn = nullptr;  // not owned
  TZDXSharedDefs<TZDXFieldDefs> FMadeFrom;
  std::shared_ptr<TZDXKeptScanPlan> FKeptScanPlan;
  std::unique_ptr<TZDXTable>* FTableHome = nullptr;  // not owned
  // The filter kept while the leaf is put aside, whether PutAside keeps it, and
  // its parameter constants (see KeepFilterBetweenRuns).
  std::unique_ptr<TZDXSQLExpression> FKeptFilter;
  bool FKeepsFilter = false;
  TZDXParameterConstants FFilterParameters;
};
