// TZDXSQLExpression: the SQL engine's expression object. It owns the root of a tree
// of expression nodes and serves
// - the storage engine, through the TZDXExpression seam: dataset filters, the
//   equality trees of Locate and of the matching-record test, column default
//   values, binding to a cursor or a record buffer, evaluation, and the index scan
//   conditions drawn from a filter's AND parts (taken out while an index scan
//   guarantees them and given back afterwards);
// - the statements and operators: parsing from a shared lexer, binding to an
//   operator's columns, the aggregate passes, flattening of nested ANDs.
//
// Every text read as one whole expression (a filter, a default value) must be
// exactly one expression: a token after it, or a second command, is a syntax
// error, so that no condition of a filter is ever dropped unseen.
//
// Ownership: the expression owns its root and with it the tree. Nodes taken out by
// RemoveExtractedNodes stay owned here (never freed while taken out) until AddNode
// gives them back; destroying the expression frees them too.
//
// Thread safety: one expression is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprOperators.h"
#include "engine/storage/values/ZDXExpressionServices.h"

class TZDXAO;
class TZDXAOColumns;
class TZDXExprNodeFactory;
class TZDXExprSyntax;
class TZDXLexer;
class TZDXQuerySyntax;
class TZDXStoredCondition;

// What a statement tells the parser of the dataset it parses for: the names that
// nodes opening tables (LASTAUTOINC, sub-queries) use, and who makes those nodes.
// Without a factory a sub-query is refused with a syntax error.
struct TZDXExprParseContext {
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  TZDXExprNodeFactory* Factory = nullptr;    // not owned
  TZDXQuerySyntax* QuerySyntax = nullptr;    // not owned
};

class TZDXSQLExpression final : public TZDXExpression {
 public:
  TZDXSQLExpression();
  // Takes RootNode as its root (the filter parts handed to operators).
  explicit TZDXSQLExpression(TZDXExprNodePtr RootNode);
  ~TZDXSQLExpression() override;

  // --- the storage engine's seam ---
  // The text must hold exactly one boolean expression: 30119 for a blank text,
  // 30529 for a token or a command after it.
  void ParseForFilter(TZDXCursor* Cursor, const std::string& Filter, bool CaseInsensitive,
                      bool PartialKey) override;
  void ParseForLocate(TZDXCursor* Cursor, const std::string& FieldNames,
                      const rtl::Variant& KeyValues, bool CaseInsensitive,
                      bool PartialKey) override;
  void ParseForIsAnyRecordMatchCondition(TZDXCursor* Cursor, const std::string& FieldName,
                                         TZDXDataOperator Operator,
                                         const TZDXVariant& Value) override;
  bool ParseForDefaultValueExpression(const std::u16string& DefaultValue) override;
  TZDXVariant* GetValue(bool TrueFalseNullLogic) override;
  bool GetResult() override;
  // ParentQueryAO: the parent query's operator of a correlated filter, or nullptr.
  void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  bool IsEmpty() const override;
  bool FieldsRead(const TZDXCursor* Cursor, TZDXFieldsRead& Fields) const override;
  const TZDXStoredRecordTest* StoredTest(const TZDXCursor* Cursor,
                                         const TZDXStoredLayout& Layout) override;
  void CreateIndexScanConditions(TZDXIndexDefs& IndexDefs,
                                 TZDXScanSearchConditionArray& ScanConditions,
                                 std::int32_t SessionID) override;
  bool ExtendMultiFieldIndexCondition(TZDXScanSearchCondition& ScanCondition,
                                      TZDXIndexDef& IndexDef) override;
  bool IndexPartNumbers(const TZDXScanSearchCondition& Condition,
                        std::vector<std::int32_t>& Parts) const override;
  bool RedrawIndexScanCondition(TZDXIndexDef& IndexDef, const std::vector<std::int32_t>& Parts,
                                TZDXScanSearchCondition& Condition,
                                std::int32_t SessionID) override;
  void RemoveExtractedNodes(TZDXScanSearchConditionArray& ScanConditions,
                            std::int32_t ScanConditionNo, std::int32_t ScanEndConditionNo) override;
  void AddNode(TZDXExpressionPart* Node) override;

  // --- the rest of the SQL engine ---
  // Parse from the lexer's current token; the tokens after the expression are the
  // caller's. Context may be nullptr.
  void ParseForBooleanExpression(TZDXLexer& Lexer, const TZDXExprParseContext* Context);
  void ParseForValueExpression(TZDXLexer& Lexer, const TZDXExprParseContext* Context);
  void ParseForRowSubqueryExpression(TZDXLexer& Lexer, const TZDXExprParseContext& Context);

  // A statement kept for another run makes its expressions anew for each run: an
  // operator takes its expressions over and binds them.
  // Whether this expression, parsed from a lexer's tokens for a statement (no
  // cursor, a boolean or value expression), can be built again from the syntax
  // pass it settled on: the pass depends on the tokens and the parameter kinds
  // alone and nothing in it opens a sub-query or a table.
  bool CanBuildAgain() const;
  // The parameter tokens of the text the expression was parsed from (0 when it
  // cannot be built again).
  std::int32_t ParameterTokens() const;
  // A new expression with the same options whose nodes are built again from the
  // pass, reading the current values of the parameter tokens of Lexer (the lexer
  // it was parsed from, bound anew) - as a fresh parse of the same tokens with the
  // same parameter kinds builds them. Only when CanBuildAgain.
  std::unique_ptr<TZDXSQLExpression> BuiltAgain(TZDXLexer& Lexer) const;

  void AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  TZDXAdvancedFieldType GetDataType();
  std::int32_t GetDataSize();
  std::int32_t GetPrecision();
  bool IsAggregated();
  bool IsAggregatedCountAll();
  void Init();
  void Accumulate();
  void SetCountAll(std::int32_t RecordCount);
  void ResetSubqueryFieldValues();
  TZDXVariant* GetSubqueryFieldValue(std::int32_t FieldNo);
  // The root is a column node.
  bool IsField() const;
  // The root, or one of its direct children, is a column node.
  bool IsFieldsExpression() const;
  // The root column's names; 30198 when the root is not a column.
  void GetFieldInfo(std::string& TableName, std::string& FieldName) const;
  // AND(a, AND(b, c), d) becomes AND(a, d, b, c).
  void MoveAndNodesToRoot();
  // Expr's root joins this one's AND parts; Expr is left without a root.
  void AddAndMoveNodesFromExpression(TZDXSQLExpression& Expr);
  void ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList);
  // See TZDXExprNode::PreferInputColumns.
  void PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B);
  bool CanBeUsedInGroupBy(const std::string& GroupByFields);

  // The per-part steps of the index services.
  bool TryCreateIndexScanConditionsFromNode(TZDXExprNode* Node, TZDXIndexDefs& IndexDefs,
                                            TZDXScanSearchConditionArray& ScanConditions,
                                            std::int32_t SessionID);
  bool ExtendMultiFieldIndexConditionFromNode(TZDXExprNode* Node,
                                              TZDXScanSearchCondition& ScanCondition,
                                              TZDXIndexDef& IndexDef);

  TZDXExprNode* Root() const { return FRootExprNode.get(); }
  // The root leaves the expression (which becomes empty).
  TZDXExprNodePtr TakeRoot();
  void SetRoot(TZDXExprNodePtr Root);
  // For whoever rebinds the tree's columns in place from outside (the filter
  // push-down asking the parts whether an operator can evaluate them): what was
  // compiled from the tree no longer holds.
  void ColumnsRebound() { Revised(); }

  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;

 private:
  void ParseWith(TZDXLexer& Lexer, const TZDXExprParseContext* Context, int Entry);

  TZDXCursor* LCursor = nullptr;  // not owned
  TZDXExprNodePtr FRootExprNode;
  bool FInMemory = false;
  std::string FDatabaseName;
  std::string FSessionName;
  // The condition compiled for a scan's stored records, made at the first StoredTest.
  std::unique_ptr<TZDXStoredCondition> FStored;
  // Nodes taken out by RemoveExtractedNodes and not yet given back.
  std::vector<TZDXExprNodePtr> FExtracted;
  // The syntax pass of the last parse from a lexer, its settled item, the token it
  // started at and whether it was read as a condition (see CanBuildAgain); the
  // pass refers to the lexer's tokens.
  std::shared_ptr<const TZDXExprSyntax> FSettled;
  std::int32_t FSettledItem = -1;
  std::int32_t FSettledStart = 0;
  bool FSettledCondition = false;
};

// ';'-separated name lists.
// Item := the trimmed text from Pos (1-based) up to the next ';'; Pos moves past it.
void NextListItem(const std::string& Text, std::size_t& Pos, std::string& Item);
// The upper-cased items; a;;b gives A, an empty item and B; a trailing ';' adds nothing.
void SplitFieldNameList(std::vector<std::string>& List, const std::string& Text);
// The operator with its operands swapped (doUNDEFINED for a non-comparison).
TZDXDataOperator MirrorComparisonOperator(TZDXDataOperator Op);
// The operator of the opposite sense (doUNDEFINED for a non-comparison).
TZDXDataOperator NegateComparisonOperator(TZDXDataOperator Op);
