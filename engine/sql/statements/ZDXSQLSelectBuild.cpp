// TZDXSQLSelect: the operator tree of a SELECT block.
//
// FROM items become leaves, derived tables and joins; WHERE parts go as deep as
// they can be evaluated (equalities between two FROM items become join keys);
// grouping, the select list, HAVING, ORDER BY and TOP follow above. A live query
// over one table without expressions, grouping or TOP keeps the table leaf as its
// root, so its result is the base table itself; every other query ends in an
// operator that writes a result table.
#include <memory>
#include <typeinfo>

#include "engine/access/dataset/ZDXDataSet.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/sql/ops/ZDXExprFilterParts.h"
#include "engine/sql/ops/ZDXExprJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraGroupBy.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTableExpr.h"
#include "engine/sql/ops/ZDXRelationalAlgebraTop.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLOrderBy.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "engine/storage/table/ZDXKeptScanPlan.h"

namespace {

bool HasParts(const std::unique_ptr<TZDXSQLExpression>& Expr) {
  return Expr != nullptr && !Expr->IsEmpty();
}

// The name a FROM item's columns are qualified with.
std::string QualifierOf(const TZDXTableReference& Item) {
  return Item.Pseudonym.empty() ? Item.TableName : Item.Pseudonym;
}

}  // namespace

std::unique_ptr<TZDXTable> TZDXSQLSelect::TakeKeptTable(TZDXTableReference& Item, TZDXDataSet& Query) {
  std::unique_ptr<TZDXTable> table = std::move(Item.KeptTable);
  // The settings CreateTableComponent gives a table of the query's database.
  if (table == nullptr || table->Active() || table->TableName() != Item.TableName ||
      table->DatabaseName() != Query.DatabaseName() || table->SessionName() != Query.SessionName() ||
      table->InMemory() != (Item.InMemory || Query.InMemory()) || !table->IndexName().empty())
    return nullptr;
  return table;
}

bool TZDXSQLSelect::IsGrouping() const {
  if (GroupByFields.ItemCount() > 0) return true;
  if (AllFields) return false;
  for (const TZDXSelectListItem& item : SelectList.Items) {
    TZDXSQLExpression* expr = item.ValueExpr.get();
    if (item.IsExpression && expr != nullptr && expr->IsAggregated()) return true;
  }
  return false;
}

std::unique_ptr<TZDXAO> TZDXSQLSelect::BuildFromItem(TZDXTableReference& Item, TZDXDataSet* Query,
                                                     TZDXAOColumns* ParentQueryAO,
                                                     TZDXCursor* ParentCursor,
                                                     bool AllowNotAppliedConditions) {
  switch (Item.TableType) {
    case attTable: {
      const bool keeps = Item.KeepsTable && Item.DatabaseName.empty() && Query != nullptr;
      std::unique_ptr<TZDXTable> table = keeps ? TakeKeptTable(Item, *Query) : nullptr;
      if (table == nullptr) {
        TZDXTableComponent components =
            CreateTableComponent(Query, Item.DatabaseName, Item.InMemory, Item.Password, Item.TableName, false);
        table = components.TakeTable();
        Item.ExternalDBToFree = components.TakeDatabase();
      }
      TZDXDatabase* database =
          !Item.DatabaseName.empty() || Query == nullptr ? Item.ExternalDBToFree.get() : Query->Database();
      auto leaf = std::make_unique<TZDXAOTable>(Item.TableName, Item.Pseudonym, database, std::move(table));
      if (keeps) leaf->SetTableHome(&Item.KeptTable);
      if (Item.KeptScanPlan == nullptr) Item.KeptScanPlan = std::make_shared<TZDXKeptScanPlan>();
      leaf->SetKeptScanPlan(Item.KeptScanPlan);
      return leaf;
    }
    case attSubQuery: {
      std::unique_ptr<TZDXAO> tree =
          Item.SubQuery->BuildAOTree(Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
      // The outer query's conditions cannot go into a set operation or below a
      // TOP; a copy above them takes them instead.
      if (dynamic_cast<TZDXAOUnion*>(tree.get()) != nullptr ||
          dynamic_cast<TZDXAOSQLTopRowCount*>(tree.get()) != nullptr)
        tree = std::make_unique<TZDXAOTableExpr>(std::move(tree));
      tree->SetTableAlias(Item.Pseudonym);
      tree->SetDerivedTable();
      if (!Item.SubQuery->AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
      return tree;
    }
    case attJoinedTable:
    default:
      return BuildJoin(Item, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  }
}

std::unique_ptr<TZDXAO> TZDXSQLSelect::BuildJoin(TZDXTableReference& Item, TZDXDataSet* Query,
                                                 TZDXAOColumns* ParentQueryAO,
                                                 TZDXCursor* ParentCursor,
                                                 bool AllowNotAppliedConditions) {
  std::unique_ptr<TZDXAO> left =
      BuildFromItem(*Item.LeftTable, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TZDXAO> right =
      BuildFromItem(*Item.RightTable, Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  // A condition's name is the inputs' column before a select list alias of it.
  if (HasParts(Item.SearchCondition)) Item.SearchCondition->PreferInputColumns(left.get(), right.get());
  if (HasParts(SearchCondition)) SearchCondition->PreferInputColumns(left.get(), right.get());
  TZDXFields fields1;
  TZDXFields fields2;
  if (!Item.NaturalJoin && Item.JoinType != ajtCross) {
    if (Item.HasUsing) {
      for (const std::string& name : Item.UsingFields) {
        TZDXSelectListItem l;
        l.TableName = QualifierOf(*Item.LeftTable);
        l.FieldName = name;
        fields1.Append(std::move(l));
        TZDXSelectListItem r;
        r.TableName = QualifierOf(*Item.RightTable);
        r.FieldName = name;
        fields2.Append(std::move(r));
      }
    } else {
      if (Item.SearchCondition != nullptr) {
        ExtractJoinConditions(*Item.SearchCondition, left.get(), right.get(), fields1, fields2);
      } else {
        for (TZDXTableReference* operand : {Item.LeftTable.get(), Item.RightTable.get()})
          if (HasParts(operand->SearchCondition))
            ExtractJoinConditions(*operand->SearchCondition, left.get(), right.get(), fields1, fields2);
      }
      if (Item.JoinType == ajtInner && HasParts(SearchCondition))
        ExtractJoinConditions(*SearchCondition, left.get(), right.get(), fields1, fields2);
    }
  }
  const bool outer = Item.JoinType == ajtLeftOuter || Item.JoinType == ajtRightOuter ||
                     Item.JoinType == ajtFullOuter;
  std::unique_ptr<TZDXSQLExpression> condition;
  if (outer && HasParts(Item.SearchCondition)) condition = std::move(Item.SearchCondition);
  const bool keyed = fields1.ItemCount() > 0;
  auto join = std::make_unique<TZDXAOJoin>(std::move(left), std::move(right), Item.JoinType, Item.NaturalJoin,
                                           keyed ? &fields1 : nullptr, keyed ? &fields2 : nullptr,
                                           std::move(condition), Item.HasUsing);
  if (!outer && HasParts(Item.SearchCondition)) {
    ApplyFilterParts(*Item.SearchCondition, join.get(), ParentQueryAO, ParentCursor, true, false);
    if (HasParts(Item.SearchCondition)) throw EZDXException(ZDXErrSelectOnNotApplicable);
  }
  return join;
}

std::unique_ptr<TZDXAO> TZDXSQLSelect::BuildAOTree(TZDXDataSet* Query, bool RequestLive,
                                                   TZDXAOColumns* ParentQueryAO,
                                                   TZDXCursor* ParentCursor,
                                                   bool AllowNotAppliedConditions) {
  ResultDataset = nullptr;
  FSubqueryHasNotAppliedConditions = false;
  FTreeResumed = false;
  FWhereRebound = false;
  if (FKeptTree != nullptr) {
    std::unique_ptr<TZDXAO> kept = std::move(FKeptTree);
    if (ResumeTree(*kept, Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions)) {
      FTreeResumed = true;
      return kept;
    }
  }
  FTreeKeepable = false;
  BuildWhereLeftByCopy();
  const bool grouping = TakeHavingWithoutGrouping();
  std::unique_ptr<TZDXAO> tree = BuildFromClause(Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  if (HasParts(SearchCondition)) SearchCondition->PreferInputColumns(tree.get(), nullptr);
  if (ParentQueryAO != nullptr || ParentCursor != nullptr)
    ReadEnclosingColumns(*tree, ParentQueryAO, ParentCursor);
  if (grouping || tree->IsAOTable())
    tree = AddExpressionCopy(std::move(tree), grouping, ParentQueryAO, ParentCursor);

  // A derived table that shows a column under another name takes the WHERE in
  // the copy above it, which names its columns as it shows them.
  if (HasParts(SearchCondition) && !tree->ShowsRenamedColumns())
    ApplyFilterParts(*SearchCondition, tree.get(), ParentQueryAO, ParentCursor, true, false);

  TZDXAO* groupAO = nullptr;
  if (grouping) {
    try {
      tree = std::make_unique<TZDXAOGroupBy>(std::move(tree), &GroupByFields, SelectList);
    } catch (...) {
      FreeSelectListExpressions();
      throw;
    }
    groupAO = tree.get();
  }
  if (tree->HasSetResultFields()) tree = std::make_unique<TZDXAOTableExpr>(std::move(tree));

  const bool materializeLast = !RequestLive && tree->IsAOTable() && TopRowCount < 0;
  TZDXFields all;
  TZDXFields& items = AllFields ? all : SelectList;
  tree->SetEnclosingQuery(ParentQueryAO, ParentCursor);
  tree->SetResultFields(items, Distinct && !materializeLast && groupAO == nullptr);
  // The operator that shows the select list's columns, under their AS names.
  const TZDXAO* named = tree.get();
  if (groupAO != nullptr && Distinct) {
    // The grouping operator shows its groups as they are; duplicates among its
    // output rows go in a copy above it.
    tree = std::make_unique<TZDXAOTableExpr>(std::move(tree));
    TZDXFields visible;
    tree->SetResultFields(visible, true);
  }
  if (groupAO != nullptr && HasParts(HavingCondition))
    ApplyHaving(*tree, *groupAO, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);

  ApplyOrderBy(*tree, OrderBySpecs, named);
  if (RequestLive && !materializeLast && tree->IsAOTable() &&
      !static_cast<TZDXAOTable&>(*tree).OrderServedByIndex()) {
    // No index of the table gives the order: the rows are sorted in a copy
    // instead of an index being made on the base table for this query.
    tree = std::make_unique<TZDXAOTableExpr>(std::move(tree));
    TZDXFields visible;
    tree->SetResultFields(visible, false);
  }

  if (HasParts(SearchCondition)) {
    ApplyFilterParts(*SearchCondition, tree.get(), ParentQueryAO, ParentCursor, true, false);
    if (!AllowNotAppliedConditions && HasParts(SearchCondition))
      throw EZDXException(ZDXErrSelectWhereNotApplicable);
  }

  if (TopRowCount >= 0) {
    tree = std::make_unique<TZDXAOSQLTopRowCount>(std::move(tree));
    tree->SetTopRowCount(FirstRowNo, TopRowCount);
  }
  if (materializeLast) {
    // The leaf's output columns as it shows them: the select list, named
    // against its input, would not name them again (SELECT s AS a, a AS s).
    tree = std::make_unique<TZDXAOTableExpr>(std::move(tree));
    TZDXFields visible;
    tree->SetResultFields(visible, Distinct);
  }
  if (BlockMayKeepTree(Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions) &&
      !HasParts(SearchCondition) && !FSubqueryHasNotAppliedConditions && IsKeptTreeShape(*tree, tree->LeftAO())) {
    tree->KeepChildForNextRun();
    FKeptTreeQuery = Query;
    FTreeKeepable = true;
    KeepWhereWithLeaf(static_cast<TZDXAOTable&>(*tree->LeftAO()));
  }
  return tree;
}

void TZDXSQLSelect::KeepWhereWithLeaf(TZDXAOTable& Leaf) const {
  // The leaf took the whole WHERE; the emptied condition still tells its text.
  Leaf.KeepFilterBetweenRuns(SearchCondition != nullptr ? SearchCondition->ParameterTokens() : 0);
}

const std::vector<TToken>* TZDXSQLSelect::CommandTokens() const {
  if (LLex == nullptr || LLex->CurrentCommandNo < 0 || LLex->CurrentCommandNo >= LLex->NumCommands) return nullptr;
  return &LLex->Commands[static_cast<std::size_t>(LLex->CurrentCommandNo)].Tokens;
}

bool TZDXSQLSelect::BlockMayKeepTree(TZDXDataSet* Query, bool RequestLive, TZDXAOColumns* ParentQueryAO,
                                     TZDXCursor* ParentCursor, bool AllowNotAppliedConditions) const {
  if (!KeepsTree || Query == nullptr || RequestLive || ParentQueryAO != nullptr || ParentCursor != nullptr ||
      AllowNotAppliedConditions || !AllFields || Distinct || TopRowCount >= 0 || FirstRowNo >= 0 ||
      !OrderBySpecs.empty() || !IntoTable.empty() || GroupByFields.ItemCount() > 0 || HavingCondition != nullptr ||
      FromTables.size() != 1)
    return false;
  const TZDXTableReference& item = *FromTables.front();
  return item.TableType == attTable && item.KeepsTable && item.DatabaseName.empty() && item.LeftTable == nullptr &&
         item.RightTable == nullptr && item.SubQuery == nullptr && item.SearchCondition == nullptr;
}

bool TZDXSQLSelect::IsKeptTreeShape(const TZDXAO& Tree, const TZDXAO* Leaf) const {
  // The copy over the leaf, as a build of this block makes it.
  return typeid(Tree) == typeid(TZDXAOTableExpr) && Leaf != nullptr && typeid(*Leaf) == typeid(TZDXAOTable) &&
         static_cast<const TZDXAOTable*>(Leaf)->HasTableHome(&FromTables.front()->KeptTable);
}

void TZDXSQLSelect::KeepTree(std::unique_ptr<TZDXAO> Tree) {
  if (FTreeKeepable && Tree != nullptr && Tree->HoldsChildForNextRun()) FKeptTree = std::move(Tree);
}

bool TZDXSQLSelect::ResumeTree(TZDXAO& Tree, TZDXDataSet* Query, bool RequestLive, TZDXAOColumns* ParentQueryAO,
                               TZDXCursor* ParentCursor, bool AllowNotAppliedConditions) {
  // The same arguments and the same block as the build that made the tree (a
  // refill of one kept statement changes only the expressions' values).
  if (!FTreeKeepable || Query != FKeptTreeQuery ||
      !BlockMayKeepTree(Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions) ||
      !Tree.HoldsChildForNextRun() || !IsKeptTreeShape(Tree, Tree.KeptChild()))
    return false;
  auto& leaf = static_cast<TZDXAOTable&>(*Tree.KeptChild());
  TZDXTableReference& item = *FromTables.front();
  std::unique_ptr<TZDXTable> table = TakeKeptTable(item, *Query);
  if (!leaf.Resume(table, Query->Database())) {
    // A component that is not the leaf's own serves the build that follows.
    if (table != nullptr) item.KeptTable = std::move(table);
    return false;
  }
  // The last check comes before the WHERE goes to the leaf: a refusal after it
  // would leave the fresh build without its conditions.
  if (!Tree.ResumeChild()) return false;
  // The WHERE the leaf kept takes this run's values; otherwise the refill's WHERE
  // goes to the leaf as it went there at the build.
  const std::vector<TToken>* tokens = FWhereFrom != nullptr ? CommandTokens() : nullptr;
  if (tokens != nullptr && leaf.ResumeFilter(*tokens)) {
    FWhereFrom = nullptr;
    FWhereRebound = true;
    return true;
  }
  leaf.DropKeptFilter();
  BuildWhereLeftByCopy();
  if (HasParts(SearchCondition)) ApplyFilterParts(*SearchCondition, &leaf, ParentQueryAO, ParentCursor, true, false);
  // The leaf took the whole WHERE of the build with the same definitions.
  if (HasParts(SearchCondition)) throw EZDXException(ZDXErrSelectWhereNotApplicable);
  KeepWhereWithLeaf(leaf);
  return true;
}

bool TZDXSQLSelect::TakeHavingWithoutGrouping() {
  // HAVING in a query without grouping: with an aggregate it makes the whole input
  // one group; without one it is a condition on the rows like WHERE.
  const bool grouping = IsGrouping() || (HavingCondition != nullptr && HavingCondition->IsAggregated());
  if (!grouping && HasParts(HavingCondition)) {
    if (SearchCondition == nullptr) SearchCondition = std::make_unique<TZDXSQLExpression>();
    SearchCondition->AddAndMoveNodesFromExpression(*HavingCondition);
  }
  return grouping;
}

std::unique_ptr<TZDXAO> TZDXSQLSelect::BuildFromClause(TZDXDataSet* Query,
                                                       TZDXAOColumns* ParentQueryAO,
                                                       TZDXCursor* ParentCursor,
                                                       bool AllowNotAppliedConditions) {
  std::unique_ptr<TZDXAO> tree =
      BuildFromItem(*FromTables.front(), Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  for (std::size_t i = 1; i < FromTables.size(); ++i) {
    std::unique_ptr<TZDXAO> right =
        BuildFromItem(*FromTables[i], Query, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
    TZDXFields fields1;
    TZDXFields fields2;
    if (HasParts(SearchCondition)) SearchCondition->PreferInputColumns(tree.get(), right.get());
    if (HasParts(SearchCondition))
      ExtractJoinConditions(*SearchCondition, tree.get(), right.get(), fields1, fields2);
    const bool keyed = fields1.ItemCount() > 0;
    tree = std::make_unique<TZDXAOJoin>(std::move(tree), std::move(right), keyed ? ajtInner : ajtCross, false,
                                        keyed ? &fields1 : nullptr, keyed ? &fields2 : nullptr, nullptr);
  }
  return tree;
}

void TZDXSQLSelect::ReadEnclosingColumns(TZDXAO& Tree, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  for (TZDXSelectListItem& item : SelectList.Items) {
    if (item.IsExpression || item.AllFields || item.FieldName.empty() ||
        Tree.FieldExists(item.FieldName, item.TableName, false, nullptr, false, false) > 0)
      continue;
    auto column = std::make_unique<TZDXExprNodeField>(nullptr, item.FieldName, item.TableName);
    // Else the item stays as written, and showing it raises that no input has it.
    if (!column->CanBeAssigned(nullptr, ParentQueryAO, ParentCursor, false)) continue;
    // Shown under its own name, as a column of the block's inputs is.
    if (item.Pseudonym.empty()) item.Pseudonym = item.FieldName;
    item.TableName.clear();
    item.FieldName.clear();
    item.IsExpression = true;
    item.ValueExpr = std::make_unique<TZDXSQLExpression>(std::move(column));
  }
}

std::unique_ptr<TZDXAO> TZDXSQLSelect::AddExpressionCopy(std::unique_ptr<TZDXAO> Tree, bool Grouping,
                                                         TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) {
  bool expressionItem = false;
  bool groupedAlias = false;
  for (const TZDXSelectListItem& item : SelectList.Items) {
    TZDXSQLExpression* expr = item.ValueExpr.get();
    if (!item.IsExpression || expr == nullptr || expr->IsAggregated()) continue;
    expressionItem = true;
    for (const TZDXSelectListItem& key : GroupByFields.Items)
      if (!item.Pseudonym.empty() && AsciiUpperCase(key.FieldName) == AsciiUpperCase(item.Pseudonym))
        groupedAlias = true;
  }
  if (!Grouping && expressionItem) {
    Tree = std::make_unique<TZDXAOTableExpr>(std::move(Tree));
  } else if (Grouping && groupedAlias) {
    Tree = std::make_unique<TZDXAOTableExpr>(std::move(Tree));
    Tree->SetEnclosingQuery(ParentQueryAO, ParentCursor);
    Tree->SetResultFields(SelectList, false);
  }
  return Tree;
}

void TZDXSQLSelect::ApplyHaving(TZDXAO& Top, TZDXAO& GroupAO, TZDXAOColumns* ParentQueryAO,
                                TZDXCursor* ParentCursor, bool AllowNotAppliedConditions) {
  ApplyFilterParts(*HavingCondition, &Top, ParentQueryAO, ParentCursor, false, true);
  if (HasParts(HavingCondition))
    ApplyFilterParts(*HavingCondition, &GroupAO, ParentQueryAO, ParentCursor, true, true);
  if (!AllowNotAppliedConditions && HasParts(HavingCondition))
    throw EZDXException(ZDXErrSelectHavingNotApplicable);
}
