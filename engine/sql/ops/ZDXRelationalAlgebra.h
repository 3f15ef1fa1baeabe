// TZDXAO: the base of the query operators. An operator describes its output as an
// array of column links and either streams rows from its children or, once
// executed, reads them from its result table (a temporary TZDXTable).
//
// Materialization copies each input row once into a record buffer of the result
// table. A result that must be ordered or made distinct is sorted once in memory
// (duplicates dropped while sorting) and its rows are appended to the result table
// in their final order, so the table needs no index to show that order. Rows go
// straight into the table's record manager (no dataset events, no autoincrement);
// only results with BLOB columns take the dataset's insert path.
//
// Ownership: an operator owns its children, its filter, its expression columns and
// its result table (a table leaf its base table component). Links keep non-owning
// pointers to the operators and datasets they read from.
//
// Thread safety: an operator tree belongs to one statement and runs on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/sql/expr/ZDXSelectListItem.h"
#include "engine/sql/ops/ZDXSpareResultTable.h"
#include "engine/storage/values/ZDXTypes.h"
#include "engine/storage/values/ZDXVariant.h"

class TZDXCursor;
class TZDXDataSet;
class TZDXSQLExpression;
class TZDXTable;

// A growable list of select-list or field-list items.
struct TZDXFields {
  std::vector<TZDXSelectListItem> Items;
  std::int32_t ItemCount() const { return static_cast<std::int32_t>(Items.size()); }
  void Append(TZDXSelectListItem Item) { Items.push_back(std::move(Item)); }
};

class TZDXAO;

// A name a column was known by in an operator below the one whose link keeps it:
// that operator's table qualifier (alias, else table name) and the column's names
// there.
struct TZDXLinkOrigin {
  std::string Qualifier;
  std::string FieldName;
  std::string DisplayName;
};

// One output column of an operator. Exactly one source: Dataset (FieldNo counts in
// its own field definitions), AO (FieldNo is a link number of that operator), or
// Expr (an expression column, AO is then the operator itself).
struct TZDXFieldLink {
  std::string FieldName;
  std::string DisplayName;
  TZDXAdvancedFieldType FieldType = aftUnknown;
  std::int32_t FieldPrecision = 0;
  std::int32_t FieldSize = 0;
  std::uint8_t BLOBCompressionAlgorithm = 0;
  std::uint8_t BLOBCompressionMode = 0;
  std::int32_t BLOBBlockSize = 0;
  TZDXAO* AO = nullptr;             // not owned
  TZDXDataSet* Dataset = nullptr;   // not owned
  bool IsHidden = false;
  std::int32_t FieldNo = 0;
  bool IsExpression = false;
  bool IsAggregate = false;
  std::unique_ptr<TZDXSQLExpression> Expr;  // owned while IsExpression
  // Once the operator has copied its rows into its result table and let its
  // children go, the qualified names the column had in them: a correlated
  // sub-query that runs while the rows are copied further up still finds x.id
  // of a table x below.
  std::vector<TZDXLinkOrigin> Origins;

  TZDXFieldLink();
  ~TZDXFieldLink();
  TZDXFieldLink(TZDXFieldLink&&) noexcept;
  TZDXFieldLink& operator=(TZDXFieldLink&&) noexcept;
};

// ORDER BY columns in list form: names upper-cased, "ASC"/"DESC", "CASE"/"NO_CASE".
struct TZDXIndexLists {
  std::vector<std::string> FieldNames;
  std::vector<std::string> AscDesc;
  std::vector<std::string> CaseIns;
  bool Empty() const { return FieldNames.empty(); }
  void Clear() {
    FieldNames.clear();
    AscDesc.clear();
    CaseIns.clear();
  }
};

void IndexFieldsToLists(const std::string& IndexFieldNames, const std::string& DescFields,
                        const std::string& CaseInsFields, TZDXIndexLists& Lists);
void IndexListsToFields(const TZDXIndexLists& Lists, std::string& Fields, std::string& DescFields,
                        std::string& CaseInsFields);

// Orders two values of one column for grouping and set operations: -1, 0 or 1.
// NULL is lowest and equal to NULL; a value whose type has no order (Comparable
// False: bytes, BLOBs, GUIDs) compares by its bytes, so equal bytes are equal
// values. Case counts. Errors of the comparison pass on.
int CompareColumnValues(const TZDXVariant& A, const TZDXVariant& B, bool Comparable);
// The type in which values of a column of type A meet values of one of type B:
// a comparison across the two converts both sides to it. bftUnknown where each
// column's own order already agrees with that comparison (one type, or two
// numbers) and where the types have no common one (comparing them raises).
// Values put in order on their own and then searched from the other column are
// first converted to the type given.
TZDXBaseFieldType CrossCompareType(TZDXBaseFieldType A, TZDXBaseFieldType B);

class TZDXAO : public TZDXAOColumns {
 public:
  // Takes over the children. The result table is made in the session of the
  // left child's result table, else the right child's.
  TZDXAO(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild,
         const std::string& TableName, const std::string& TableAlias);
  ~TZDXAO() override;
  TZDXAO(const TZDXAO&) = delete;
  TZDXAO& operator=(const TZDXAO&) = delete;

  // --- streaming and reading ---
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual std::int64_t InternalGetRecordCount();
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  virtual std::int64_t GetRecordCount();
  // The current row is the last: a Next would reach Eof without another row.
  // False tells nothing.
  virtual bool AtLastRow() { return false; }
  // Whether RecordCount answers without reading the rows (a filtered table leaf
  // must read its whole table to count).
  virtual bool RecordCountIsCheap() const { return true; }
  bool Eof() { return GetEof(); }
  std::int64_t RecordCount() { return GetRecordCount(); }

  // --- configuration and execution ---
  virtual void MakeFieldNamesUnique();
  virtual void Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  virtual void SetTopRowCount(std::int64_t FirstRowNo, std::int64_t TopRowCount);
  virtual void SetResultFields(TZDXFields& FieldRefs, bool bDistinct);
  // The query around a sub-query's block: its operator and cursor, either may be
  // nullptr. The expressions of the select list set afterwards read a column none
  // of this operator's inputs has from there, as the block's WHERE does.
  void SetEnclosingQuery(TZDXAOColumns* AO, TZDXCursor* Cursor) {
    FEnclosingAO = AO;
    FEnclosingCursor = Cursor;
  }
  std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                           std::vector<std::int32_t>* FieldNumbers, bool UnhideChildrenOnly,
                           bool ScanOnlyVisibleFields) override;
  // While Log is set, each lookup asked of this operator (not those it asks its
  // inputs on its behalf) is appended to it with what it found: the lookups a
  // trial build of a correlated sub-query makes against this operator.
  void SetColumnProbeLog(std::vector<TZDXLexer::TColumnProbe>* Log) { FProbeLog = Log; }
  std::vector<TZDXLexer::TColumnProbe>* ColumnProbeLog() const { return FProbeLog; }
  // Whether this operator answers the lookups of Probes, asked again in turn, as
  // they were answered when recorded. The lookups asked mark the columns they
  // find as the recorded trial marked them, up to the first that differs (which
  // the trial itself, answered alike until then, would have asked too).
  bool AnswersAlike(const std::vector<TZDXLexer::TColumnProbe>& Probes);
  virtual void SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                        const std::string& CaseInsensitiveFields);
  void SetFilter(std::unique_ptr<TZDXSQLExpression> FilterExpr);
  void SetResultTable(bool InMemory, bool Immediate, const std::string& TableName,
                      const std::string& DatabaseName);
  // One row per combination of values of the columns named Names (upper case, a
  // name each, as the links are named: a name may hold ';' or blanks).
  void ApplyDistinct(std::vector<std::string> Names);

  // Lets the parent read this operator's rows as they are produced (First, Next,
  // Eof and the column values; the filter through StreamRowAccepted) instead of
  // copying them into a result table first: Execute then runs the children and
  // copies nothing. Only an operator without DISTINCT, ORDER BY, TOP or INTO
  // target of its own is read so; answers whether this one will be.
  bool StreamToParent();
  // The current row passes this operator's filter (for a parent that streams it).
  bool StreamRowAccepted() { return InputRowAccepted(); }

  // The table a kept query's last run left (see TZDXSpareResultTable), offered
  // before Execute: the result is written into it when its layout is the one
  // this run makes; otherwise it is dropped.
  void OfferResultTable(std::unique_ptr<TZDXSpareResultTable> Spare);
  // After the run, its result read: the result table closed and emptied for the
  // next run of the same statement, when it is a plain temporary one (no index,
  // projection or distinct view of its own); nullptr otherwise, and when it
  // cannot be emptied (the operator then drops it as it goes).
  std::unique_ptr<TZDXSpareResultTable> TakeResultTable();

  // A kept query's tree for the next run of its statement. Asked before Execute,
  // the operator keeps its child when it has copied the child's rows: the child
  // is put aside (PutAside: a leaf gives back its table) instead of freed, and
  // the links to it are remembered. Only for an operator with one child, no
  // expression columns, filter, order or DISTINCT of its own; a child that
  // cannot be put aside is freed as always.
  void KeepChildForNextRun() { FKeepsChild = true; }
  // The run's result has been taken (TakeResultTable) and the child was kept:
  // the operator can be made ready for another run.
  bool HoldsChildForNextRun() const {
    return FKeptChild != nullptr && FIsMaterialized && FResultDataset == nullptr;
  }
  // The kept child (nullptr when none), to be made ready before ResumeChild.
  TZDXAO* KeptChild() const { return FKeptChild.get(); }
  // The operator as it was before its last run copied its rows: its child and
  // its links to it back, no result yet. False (nothing changed) when
  // HoldsChildForNextRun does not hold.
  bool ResumeChild();
  // The operator lets go of what its run held as it would when freed, and keeps
  // the rest for a next run; False when it cannot (it is then freed).
  virtual bool PutAside() { return false; }

  virtual bool LockTables();
  virtual bool UnlockTables();
  virtual bool OpenTables();
  virtual bool CloseTables();

  // --- columns ---
  bool FindFieldInFieldLinks(const std::string& FieldName, std::int32_t& FieldNo) const;
  std::string GetFieldName(std::int32_t FieldNo, bool ApplyOrderBy);
  std::string GetFieldNameByColumnName(const std::string& ColumnName) const;
  std::string GetFieldNameByColumnNo(std::int32_t ColumnNo) const;
  std::string GetFieldNameByVisibleNumber(std::int32_t VisibleFieldNo) const;
  std::int32_t GetFieldNoByVisibleNumber(std::int32_t VisibleFieldNo) const;
  void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy,
                     bool AccessToHidden) override;
  TZDXAdvancedFieldType GetFieldType(std::int32_t FieldNo) const;
  std::int32_t GetFieldSize(std::int32_t FieldNo) const;
  std::int32_t GetFieldPrecision(std::int32_t FieldNo) const;
  bool GetFieldDatasetAndFieldNo(TZDXDataSet*& SrcFieldDataset, std::int32_t& SrcFieldDatasetFieldNo);
  // Before a caller reads the source of link FieldNo itself (a child's or a
  // dataset's current row): makes that source show this operator's current row
  // and answers True, or answers False when this operator answers the link from
  // values it holds, so that it must be read through GetFieldValue.
  virtual bool PrepareLinkSource(std::int32_t /*FieldNo*/) { return true; }
  // Whether PrepareLinkSource(FieldNo) answers True and has nothing to do on
  // every row to come, and the link's child is never read as NULL in this
  // operator's rows: the way to the link's source then stays as it is.
  virtual bool LinkSourceIsFixed(std::int32_t /*FieldNo*/) const { return true; }
  // The value GetFieldValue(FieldNo) serves now when this operator serves link
  // FieldNo from values it holds (PrepareLinkSource False): NULL, or Size bytes of
  // type Type at Bytes, valid until this operator moves. False when it serves the
  // link otherwise now.
  virtual bool HeldValue(std::int32_t /*FieldNo*/, const std::uint8_t*& /*Bytes*/, std::int32_t& /*Size*/,
                         TZDXBaseFieldType& /*Type*/, bool& /*Null*/) const {
    return false;
  }

  // TZDXAOColumns
  std::string FieldLinkName(std::int32_t FieldNo) const override;
  TZDXAdvancedFieldType FieldLinkType(std::int32_t FieldNo) const override { return GetFieldType(FieldNo); }
  std::int32_t FieldLinkSize(std::int32_t FieldNo) const override { return GetFieldSize(FieldNo); }
  std::int32_t FieldLinkPrecision(std::int32_t FieldNo) const override {
    return GetFieldPrecision(FieldNo);
  }
  bool IsGroupBy() const override { return FIsAOGroupBy; }

  // --- properties ---
  // Children of a streaming operator; nil after materialization.
  TZDXAO* LeftAO() const { return FLeftAO.get(); }
  TZDXAO* RightAO() const { return FRightAO.get(); }
  // The filter of WHERE or HAVING parts; nil when none.
  TZDXSQLExpression* FilterExpr() const { return FFilterExpr.get(); }
  bool IsMaterialized() const { return FIsMaterialized; }
  bool IsAOTable() const { return FIsAOTable; }
  bool HasSetResultFields() const { return FHasSetResultFields; }
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(FFieldLinks.size()); }
  // The result dataset; an operator that copies its rows makes its result table
  // when the copy starts (or first asked for it), a leaf has its table from the
  // start.
  TZDXTable* ResultDataset() const;
  // The session the result table is (or will be) made in.
  const std::string& ResultSessionName() const;
  const std::string& TableAlias() const { return FTableAlias; }
  void SetTableAlias(const std::string& Value) { FTableAlias = Value; }
  // The root of a derived table: the query around it names its output columns,
  // not the columns its select list reads (SELECT * FROM (SELECT a AS b, b AS a
  // FROM t) d ORDER BY a orders by the second column).
  void SetDerivedTable() { FDerivedTable = true; }
  bool IsDerivedTableRoot() const { return FDerivedTable && FHasSetResultFields; }
  // A derived table answers the query around it by its output columns alone:
  // whether FieldName (of TableName, when given) is one of them. True for an
  // operator that is no derived table's root.
  bool ShowsColumnOutside(const std::string& FieldName, const std::string& TableName) const;
  // A derived table some of whose output columns are shown under another name
  // than the column they read: the query around it cannot hand its conditions
  // to it, whose own lookups take the names it reads.
  bool ShowsRenamedColumns() const;
  // The name a derived table shows its link LinkNo under (the first, should it
  // show the link twice); nullptr when the operator is no derived table's root
  // or does not show the link.
  const std::string* DerivedColumnName(std::int32_t LinkNo) const;
  const TZDXFieldLink& FieldLink(std::int32_t FieldNo) const;
  const std::vector<std::int32_t>& ResultFieldsOrder() const { return FResultFieldsOrder; }
  // An output column's names: Name, the one it is shown under, unique among the
  // output columns (a clash renamed as link names are, the first keeps its name),
  // and Alias, the AS name the query gave it (empty when none).
  struct TResultName {
    std::string Name;
    std::string Alias;
    bool Star = false;  // shown by a * (or by a select list of none)
    // A star's column: the name it has before it is made unique among the output
    // columns (SELECT u.a, t.* shows t.a as a_1, yet ORDER BY a names it).
    std::string StarName{};
  };
  // One per entry of ResultFieldsOrder: a link shown twice has a name each time.
  const std::vector<TResultName>& ResultNames() const { return FResultNames; }
  // The first output column (from 0) the query named Alias with AS; -1 when none.
  std::int32_t ResultAliasPosition(const std::string& Alias) const;
  // The first output column (from 0) a * shows under Name; -1 when none.
  std::int32_t ResultStarPosition(const std::string& Name) const;
  std::int64_t TopRowCount() const { return FTopRowCount; }
  std::int64_t FirstRowNo() const { return FFirstRowNo; }
  // Bytes of rows a result may hold in memory while it is sorted or made
  // distinct; past them the rows go to the result table as they come and its
  // indexes give the order.
  void SetSortMemoryLimit(std::size_t Bytes) { FSortMemoryLimit = Bytes; }

 protected:
  // Link LinkNo reads, through the operators that pass it on, a column that a
  // derived table reads but does not show: no name from above reaches it.
  bool ReadsUnshownColumn(std::int32_t LinkNo) const;
  // True when the operator copies its input into a result table when executed.
  bool WillMaterialize() const { return !FIsMaterialized && FLeftAO != nullptr; }
  // A link reading column ChildFieldNo of Child: its name, type, size, precision,
  // BLOB settings and hidden flag.
  static TZDXFieldLink LinkToChild(TZDXAO& Child, std::int32_t ChildFieldNo);
  // The same, written into Link (a new link).
  static void FillLinkToChild(TZDXAO& Child, std::int32_t ChildFieldNo, TZDXFieldLink& Link);
  // Link numbers of the child's columns appended as links of this operator.
  // Shown: the name the child shows the column under, when it shows it as an
  // output column (else its link's).
  void AddFieldLinkFromChild(std::int32_t ChildFieldNo, bool SkipHidden, const std::string* Shown = nullptr);
  void CopyLinksFromChild();
  // Hands TOP to the child; when the child applies it in its own copy, the first
  // row number is spent there and this operator only limits the count.
  void PassTopToChild(std::int64_t FirstRowNo, std::int64_t TopRowCount);
  void ApplyResultIndex(bool FreeLists);
  // Makes each link's FieldName unique against the links before it (X, X_1,
  // X_12, ...), the last step of MakeFieldNamesUnique.
  void MakeLinkNamesUniqueInOrder();
  // Renames link LinkNo until no link before Before (but itself) has its name;
  // true when it was renamed.
  bool MakeNameUnique(std::int32_t LinkNo, std::int32_t Before);
  // The table qualifier TableName (upper-cased) names this operator: its alias when
  // it has one, else its table name.
  bool QualifierMatches(const std::string& TableName) const;
  // A leaf: its result dataset is Table itself (never nil), not a new result table.
  TZDXAO(const std::string& TableName, const std::string& TableAlias, std::unique_ptr<TZDXTable> Table);
  // The leaf's own field numbers are those of its table's definitions.
  bool DirectAccessFor(const TZDXFieldLink& Link) const;
  // A leaf that locked its table gives the shared lock back (a lock the engine
  // cannot give back is released with the session).
  void GiveBackTableLock() noexcept;

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  std::unique_ptr<TZDXSQLExpression> FFilterExpr;
  std::int64_t FTopRowCount = -1;
  std::int64_t FFirstRowNo = -1;
  bool FHasSetResultFields = false;
  std::string FResultTableName;
  bool FResultInMemory = false;
  bool FResultImmediate = false;
  std::string FResultDatabaseName;
  std::string FTableName;
  std::string FTableAlias;
  bool FIsMaterialized = true;
  // Made on first use (ResultDataset), so that a run that fills a kept query's
  // spare table makes none of its own.
  mutable std::unique_ptr<TZDXTable> FResultDataset;
  std::string FResultSession;
  std::vector<std::int32_t> FResultFieldsOrder;
  std::vector<TResultName> FResultNames;  // parallel to FResultFieldsOrder
  // The links are a copy of the child's output columns, one per column in its
  // order (CopyLinksFromChild), and no link was added since.
  bool FShowsChildOutput = false;
  bool FDerivedTable = false;
  // Set while the operator above a derived table asks it for a column: the
  // name is one of its output columns' first.
  bool FAskedFromOutside = false;
  // FieldExists' lists of a child's columns and, for a caller that asks for no
  // list, of the columns found; kept so that the lookups of a build allocate them
  // once. A lookup never reaches the operator it started from again.
  std::vector<std::int32_t> FChildColumns;
  std::vector<std::int32_t> FFoundColumns;
  std::vector<TZDXLexer::TColumnProbe>* FProbeLog = nullptr;  // not owned
  TZDXAOColumns* FEnclosingAO = nullptr;  // not owned
  TZDXCursor* FEnclosingCursor = nullptr;  // not owned
  bool FLeftAONull = false;
  bool FRightAONull = false;
  bool FDistinctApplied = false;
  // The distinct columns' names, upper case, while FDistinctApplied.
  std::vector<std::string> FDistinctNames;
  std::vector<std::int32_t> FDistinctFieldsMap;
  // The number of links when FDistinctFieldsMap was made.
  std::int32_t FDistinctMappedLinks = -1;
  std::unique_ptr<TZDXIndexLists> FResultIndex;  // ORDER BY; nil when none
  bool FExpressionsExists = false;
  bool FIsLocked = false;
  bool FDisableTempFiles = false;
  TZDXVariant FValue;
  std::vector<TZDXFieldLink> FFieldLinks;
  std::unique_ptr<TZDXAO> FLeftAO;
  std::unique_ptr<TZDXAO> FRightAO;

 private:
  void CheckFieldNo(std::int32_t FieldNo, const TZDXError& Error) const;
  void MapDistinctFields(const std::vector<std::string>& Names);
  void Materialize(TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  // A column the result shows: its name in the result table and the name it is
  // shown under (Name again when the query gives none). Both point into the
  // links, which keep their names while the result is linked.
  struct TShownColumn {
    const std::string* Name = nullptr;
    const std::string* Alias = nullptr;
  };
  // Shown: the columns the result shows, when its select list or held columns
  // hidden from it ask for a projection (empty otherwise).
  void CreateResultTable(std::vector<TShownColumn>& Shown);
  // The links the result table holds, in the order of its fields. OutputSet: the
  // operator has a select list (FResultFieldsOrder).
  std::vector<std::size_t> HeldResultLinks(bool OutputSet);
  // Fills the result table from the input rows, then serves its order.
  void FillResultTable();
  class TResultFill;  // one fill, ZDXRelationalAlgebraResult.cpp
  // The keys a result is ordered and made distinct by: the ORDER BY columns
  // (OrderKeys of them), then the DISTINCT columns not among them.
  struct TSortKey {
    std::int32_t LinkNo = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
  };
  struct TResultKeys {
    std::vector<TSortKey> Keys;
    std::size_t OrderKeys = 0;
    std::vector<std::int32_t> Distinct;  // the DISTINCT links
    // The DISTINCT columns' names in the result table when the order is by a
    // column that is not a DISTINCT key (empty otherwise): past the memory limit
    // each row is then looked up on them before it is appended.
    std::vector<std::string> DistinctNames;
  };
  TResultKeys ResultKeys();
  // After the fill: the ORDER BY and DISTINCT lists served by the row order
  // (Sorted), or by an index or a distinct view of the result table.
  void ServeResultOrder(const TResultKeys& Keys, bool Sorted, bool LookedUpFirst);
  // Outermost: the operator is its statement's outermost, not read by a query
  // around it. Otherwise each link keeps the qualified names it had below
  // (Origins), for the lookups that may still come once the children are gone,
  // and the result table is left on its first row for the operator above.
  void LinkToResultTable(const std::vector<TShownColumn>& Shown, bool Outermost);
  void ResolveOrderByAliases(const std::vector<TShownColumn>& Shown);
  bool InputRowAccepted();
  // Appends to Origins the qualified names link LinkNo of Op has in Op and below.
  static void CollectOrigins(const TZDXAO& Op, std::int32_t LinkNo, std::vector<TZDXLinkOrigin>& Origins);
  // Whether a link's kept origins name column FieldName of table TableName.
  static bool OriginNames(const TZDXFieldLink& Link, const std::string& FieldName, const std::string& TableName);
  // Writes link LinkNo's value into field Field of the result record Row when the
  // link reads a field of a dataset of the same type and size (not a BLOB): the
  // bytes as the dataset's record holds them, which is what reading the value and
  // writing it would store. False when the link needs the value path.
  bool CopyDatasetField(std::int32_t LinkNo, std::int32_t Field, TZDXCursor& Result, std::uint8_t* Row);
  // Where CopyDatasetField takes a link's bytes from and puts them.
  struct TFieldCopy {
    TZDXDataSet* Dataset = nullptr;  // non-owning; nil: the link reads NULL now
    std::int32_t SourceNo = 0;
    std::int32_t SourceOffset = 0;
    std::int32_t Field = 0;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
  };
  // The way CopyDatasetField goes for the current row, preparing the sources on
  // it; False when the link needs the value path. Fixed: whether every operator
  // on the way answers LinkSourceIsFixed, so that the way holds for every row.
  // HeldBy and HeldNo: the operator and its link that serve the value from values
  // they hold, when that is why the answer is False and the way to them is fixed
  // (nil otherwise).
  bool FindFieldCopy(std::int32_t LinkNo, std::int32_t Field, TZDXCursor& Result, TFieldCopy& Copy, bool& Fixed,
                     TZDXAO*& HeldBy, std::int32_t& HeldNo);
  // The record Dataset shows; nullptr when it shows none (empty, or no row reached).
  static const std::uint8_t* ShownRecord(const TZDXDataSet* Dataset);
  // Copy's field of Record (Copy.Dataset's shown record) into Row; a NULL field, or
  // no record, leaves the blank record's NULL.
  static void CopyField(const TFieldCopy& Copy, const std::uint8_t* Record, std::uint8_t* Row);
  // Result field number of each link (-1 for a link the result table does not hold).
  std::vector<std::int32_t> FResultFieldOf;
  // The result table's layout as a spare's is compared (empty for a named one):
  // made with the table, and handed on with it from run to run.
  std::string FResultLayout;
  // The result table is temporary and the run gave it no index, projection or
  // distinct view: emptied, it serves the next run of the same layout.
  bool FResultPlain = false;
  std::unique_ptr<TZDXSpareResultTable> FSpareResult;
  // Writes the result into the offered spare table when it has the layout of
  // the links Held; False (the spare dropped) when it has not or cannot be
  // opened. OnPlan: the links are those of the ready kept plan, whose layout
  // then is the one to match.
  bool UseSpareResult(const std::vector<std::size_t>& Held, bool OnPlan);
  // The type a result column of Link has: an autoincrement kind's plain type.
  static TZDXAdvancedFieldType ResultFieldType(const TZDXFieldLink& Link);
  // Passes the parts of the layout a result table of the links Held has, in
  // order, to Part; stops at the first part Part answers False for. False when
  // it stopped.
  // (Defined and used where the result table is made.)
  template <typename F>
  bool ResultLayoutParts(const std::vector<std::size_t>& Held, F&& Part) const;
  // The layout a result table of the links Held has (see FResultLayout).
  std::string ResultLayout(const std::vector<std::size_t>& Held) const;
  // Whether Layout is the layout of a result table of the links Held.
  bool HasResultLayout(const std::string& Layout, const std::vector<std::size_t>& Held) const;
  bool FBulkFill = false;
  bool FStreamedByParent = false;
  std::size_t FSortMemoryLimit = std::size_t{64} << 20;
  // See KeepChildForNextRun: the child put aside at the copy, and where each
  // link read before it (the operator and its link number).
  bool FKeepsChild = false;
  std::unique_ptr<TZDXAO> FKeptChild;
  std::vector<std::pair<TZDXAO*, std::int32_t>> FLinksBeforeCopy;
  // What a run of an operator that keeps its child works out from its links
  // alone, kept for the runs that resume it: ResumeChild gives the links back
  // exactly as they were, so the held links, their result field numbers and
  // the layout are those the run would find again. The route of each column
  // holds too while the result table is the spare of that layout (the same
  // column offsets) and the leaf below shows the very definitions its links
  // were made from (its Resume checks that), the same table component.
  struct TKeptPlan {
    std::vector<std::size_t> Held;
    std::string Layout;
    // Set once the run that made the plan has kept its child; until then the
    // plan is being written.
    bool Ready = false;
    // Every column goes along a fixed way (Route); else each run routes anew.
    bool Routed = false;
    bool ShowsEveryField = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> Copies;  // link, result field
    std::vector<TFieldCopy> Route;
    std::vector<std::uint8_t> Row;  // a record buffer of the result table
  };
  std::unique_ptr<TKeptPlan> FKeptPlan;
  // Between ResumeChild and the end of the copy: the links are the plan's.
  bool FResumed = false;
  // The run writes into the spare of the plan's layout: the plan's route holds.
  bool FOnKeptPlan = false;
  // The spare taken by this run, empty, to hand the table on in at its end.
  std::unique_ptr<TZDXSpareResultTable> FSpareShell;
  // The columns the result shows (see CreateResultTable), kept for its storage.
  std::vector<TShownColumn> FShown;
};
