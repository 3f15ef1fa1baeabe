// TZDXSQLSelect: one SELECT block (SELECT ... FROM ... WHERE ... GROUP BY
// ... HAVING ... ORDER BY) and the operator tree it becomes. TZDXTableReference is
// one item of its FROM clause: a table, a joined pair of items or a derived table.
//
// The select list's expressions are owned by the select until an operator takes
// them over while the tree is built; a select therefore builds its tree once
// (sub-queries parse their text again for every build).
//
// Ownership: a select owns its FROM items, WHERE and HAVING conditions and the
// select list's expressions; a FROM item owns its children, its ON condition, its
// derived table and the database component made for its table, which must outlive
// the table leaf that reads through it (the statement frees its tree first).
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/statements/ZDXSQLCursorCommand.h"

class TZDXDatabase;
class TZDXAOTable;
class TZDXKeptScanPlan;
class TZDXSQLSelect;
class TZDXSQLUnion;
class TZDXTable;

enum TZDXTableType : std::uint8_t { attTable, attJoinedTable, attSubQuery };

class TZDXTableReference {
 public:
  TZDXTableReference();
  ~TZDXTableReference();
  TZDXTableReference(const TZDXTableReference&) = delete;
  TZDXTableReference& operator=(const TZDXTableReference&) = delete;

  // This item becomes the left operand of a join with RightNode.
  void MakeJoin(std::unique_ptr<TZDXTableReference> RightNode, TZDXJoinType JType, bool IsNatural,
                std::vector<std::string> Fields, bool HasUsing,
                std::unique_ptr<TZDXSQLExpression> OnCondition);
  // This item becomes a derived table parsed from the lexer's current token.
  void MakeSubQuery(TZDXLexer& Lexer, TZDXDataSet* Query);
  // Copies for another run (ZDXSQLStatementCopy.cpp): see TZDXSQLSelect.
  bool CanCopy(std::int32_t& ParamTokens) const;
  // To := a copy of this item; Select is the copy of the block the item belongs
  // to, its select list made.
  void CopyTo(TZDXTableReference& To, const TZDXSQLSelect& Select, TZDXDataSet* Query) const;
  // Frees the database components a run made (its tree freed before).
  void EndRun();

  TZDXTableType TableType = attTable;
  std::string DatabaseName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
  bool NaturalJoin = false;
  TZDXJoinType JoinType = ajtCross;
  std::unique_ptr<TZDXTableReference> LeftTable;
  std::unique_ptr<TZDXTableReference> RightTable;
  bool HasUsing = false;
  std::vector<std::string> UsingFields;
  std::unique_ptr<TZDXSQLExpression> SearchCondition;
  std::unique_ptr<TZDXSQLUnion> SubQuery;
  std::unique_ptr<TZDXDatabase> ExternalDBToFree;
  // The scan plan of a table item's leaf, kept from one run of a kept statement's
  // copy to the next (made at the item's first run; a copy keeps its own).
  std::shared_ptr<TZDXKeptScanPlan> KeptScanPlan;
  // Set by a kept statement's copy on the lone table item of its block, a table
  // of the query's database: the item's leaf hands its table component home
  // here, closed, when the run's tree goes (TZDXAOTable::SetTableHome), and the
  // next run's leaf opens that component again instead of making one. The
  // component is taken only while its names and memory flag are those a new one
  // would get; it holds nothing of the table while closed.
  bool KeepsTable = false;
  std::unique_ptr<TZDXTable> KeptTable;
};

class TZDXSQLSelect final : public TZDXSQLCursorCommand {
 public:
  TZDXSQLSelect(TZDXLexer& Lexer, TZDXDataSet* Query);
  ~TZDXSQLSelect() override;

  void Parse() override;
  bool AllConditionsApplied() override;
  std::unique_ptr<TZDXAO> BuildAOTree(TZDXDataSet* Query, bool RequestLive,
                                      TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                                      bool AllowNotAppliedConditions) override;

  bool Distinct = false;
  std::int32_t TopRowCount = -1;
  std::int32_t FirstRowNo = -1;
  bool AllFields = false;
  TZDXFields SelectList;  // its expressions until operators take them: ZDXSelectListItem.h
  std::vector<std::unique_ptr<TZDXTableReference>> FromTables;
  std::unique_ptr<TZDXSQLExpression> SearchCondition;
  TZDXFields GroupByFields;
  std::unique_ptr<TZDXSQLExpression> HavingCondition;
  bool FSubqueryHasNotAppliedConditions = false;

  // Copies for another run (ZDXSQLStatementCopy.cpp). Whether the block, as
  // parsed and not yet built, can be copied: every expression can be built again
  // and no table is named with a password. ParamTokens gains the parameter tokens
  // that stand in its expressions.
  bool CanCopy(std::int32_t& ParamTokens) const;
  // The block a parse of the same tokens gives now, for a block CanCopy allows:
  // the expressions built again from their syntax passes with the lexer's current
  // parameter values, the rest copied.
  std::unique_ptr<TZDXSQLSelect> Copy(TZDXDataSet* Query) const;
  // To, a copy made earlier whose run ended, becomes what Copy gives.
  void CopyTo(TZDXSQLSelect& To, TZDXDataSet* Query) const;
  // Frees what a run of a copy made: its tree and its FROM items' database
  // components.
  void EndRun();

  // Set on the lone SELECT of a kept query's copy (see TZDXSQLUnion::
  // KeepTreeBetweenRuns); a refill clears it.
  bool KeepsTree = false;
  // The tree of the copy's last run, Tree, when the block may keep it for its
  // next run: a read-only SELECT * of its lone table with a WHERE the table
  // took whole and nothing else (no grouping, DISTINCT, TOP, ORDER BY or INTO),
  // its root the copy above the table leaf, which kept the leaf (see
  // TZDXAO::KeepChildForNextRun). Otherwise the tree is freed.
  void KeepTree(std::unique_ptr<TZDXAO> Tree);
  // The last build used the tree kept from the run before.
  bool TreeResumed() const { return FTreeResumed; }
  // ... and the WHERE its leaf kept, with this run's parameter values written in.
  bool WhereRebound() const { return FWhereRebound; }

 private:
  void ParseTop();
  void ParseSelectList();
  void AddSelectItem(std::unique_ptr<TZDXSQLExpression> Expr, std::string Alias);
  void ParseInto();
  // A FROM item with its chain of joins; the item alone (a table, a derived
  // table, or an item in parentheses with an optional alias).
  std::unique_ptr<TZDXTableReference> ParseFromItem();
  std::unique_ptr<TZDXTableReference> ParseFromPrimary();
  std::unique_ptr<TZDXTableReference> ParseTableItem();
  void ParseJoinChain(TZDXTableReference& Item);
  std::unique_ptr<TZDXSQLExpression> ParseCondition();
  void FreeSelectListExpressions();

  // The kept tree made ready for this run, when it serves a build with these
  // arguments: the leaf's table opened again and checked (TZDXAOTable::Resume),
  // the WHERE of this run's refill on it, the copy above it as its build left
  // it. Otherwise False: the tree is then freed by the caller before a new one is
  // built, and the leaf hands its table home.
  bool ResumeTree(TZDXAO& Tree, TZDXDataSet* Query, bool RequestLive, TZDXAOColumns* ParentQueryAO,
                  TZDXCursor* ParentCursor, bool AllowNotAppliedConditions);
  // Whether a build of this block with these arguments makes a tree that may be
  // kept (see KeepTree), and whether Tree over Leaf has the shape such a build
  // gives it.
  bool BlockMayKeepTree(TZDXDataSet* Query, bool RequestLive, TZDXAOColumns* ParentQueryAO,
                        TZDXCursor* ParentCursor, bool AllowNotAppliedConditions) const;
  bool IsKeptTreeShape(const TZDXAO& Tree, const TZDXAO* Leaf) const;

  // The tree kept for the next run (see KeepTree) and the query it was built
  // for; the last build's tree may be kept.
  std::unique_ptr<TZDXAO> FKeptTree;
  TZDXDataSet* FKeptTreeQuery = nullptr;  // not owned
  bool FTreeKeepable = false;
  bool FTreeResumed = false;
  bool FWhereRebound = false;
  // The kept statement's block this copy was refilled from, while the refill
  // left its WHERE to be built: the kept tree's leaf holds the WHERE of the last
  // run, which takes this run's values instead when the tree serves this run.
  // Set by CopyTo and used only by the build of the same run (the statement is
  // kept until then); nullptr once the WHERE is the build's.
  const TZDXSQLSelect* FWhereFrom = nullptr;  // not owned
  // SearchCondition := the WHERE CopyTo left to be built, if any.
  void BuildWhereLeftByCopy();
  // Leaf, given the block's whole WHERE by this run's build, keeps it with the tree.
  void KeepWhereWithLeaf(TZDXAOTable& Leaf) const;
  // The tokens of the lexer's current command (the one the block was parsed
  // from), bound for this run; nullptr when it stands on none.
  const std::vector<TToken>* CommandTokens() const;

  std::unique_ptr<TZDXAO> BuildFromItem(TZDXTableReference& Item, TZDXDataSet* Query,
                                        TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                                        bool AllowNotAppliedConditions);
  // Item's kept table component, out of the item, when it may serve Query's run
  // (see TZDXTableReference::KeepsTable); else nullptr, the kept one freed.
  static std::unique_ptr<TZDXTable> TakeKeptTable(TZDXTableReference& Item, TZDXDataSet& Query);
  std::unique_ptr<TZDXAO> BuildJoin(TZDXTableReference& Item, TZDXDataSet* Query,
                                    TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                                    bool AllowNotAppliedConditions);
  bool IsGrouping() const;
  // The steps of BuildAOTree.
  // Whether the block groups; a HAVING without grouping or aggregate is moved
  // into WHERE.
  bool TakeHavingWithoutGrouping();
  // The FROM items joined left to right, by keys WHERE gives, else as a cross join.
  std::unique_ptr<TZDXAO> BuildFromClause(TZDXDataSet* Query, TZDXAOColumns* ParentQueryAO,
                                          TZDXCursor* ParentCursor, bool AllowNotAppliedConditions);
  // A select list item that names a column of the query around this block (one
  // none of Tree's inputs has) becomes an expression reading it there, as the
  // block's WHERE reads it.
  void ReadEnclosingColumns(TZDXAO& Tree, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  // Tree under a copy that computes the select list's expressions, where the
  // select list has them (without grouping) or groups by one's alias.
  std::unique_ptr<TZDXAO> AddExpressionCopy(std::unique_ptr<TZDXAO> Tree, bool Grouping,
                                            TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  // HAVING's parts on Top, the rest on the grouping operator GroupAO below it.
  void ApplyHaving(TZDXAO& Top, TZDXAO& GroupAO, TZDXAOColumns* ParentQueryAO,
                   TZDXCursor* ParentCursor, bool AllowNotAppliedConditions);
};
