// Expression nodes: a parsed SQL expression is a tree of these. The parser builds
// the tree, an expression object owns its root, and a caller evaluates it by
// asking the root for GetDataValue, which evaluates the children in order and
// answers the node's own Value (valid until the node is evaluated again).
//
// NULL follows the dialect's three-valued logic: comparisons are never NULL (with a
// NULL operand they are False in three-valued mode, and NULL sorts lowest in
// two-valued mode); NOT, AND, OR, IN, BETWEEN and LIKE propagate NULL.
//
// Evaluation of constants, columns, comparisons, the boolean operators, 8-bit LIKE
// with a constant pattern and the arithmetic operators on integers and doubles
// allocates nothing once a tree has been evaluated once: columns refer to the
// bytes of the bound record buffer, results are written into the node's own Value
// (whose buffer is reused), integers compare and combine in registers, conditions
// pass truth values instead of values, and a constant LIKE pattern is prepared once.
//
// Files: ZDXExprNodes.cpp (base node, constants, operator texts),
// ZDXExprNodesField.cpp (columns), ZDXExprNodesCompare.cpp (comparisons and the
// boolean operators), ZDXExprNodesArithmetic.cpp (the four operators and
// concatenation), ZDXExprNodesAggregate.cpp, ZDXExprNodesCast.cpp (CAST, CASE,
// COALESCE), ZDXExprNodesNumeric.cpp, ZDXExprNodesString.cpp,
// ZDXExprNodesDate.cpp, ZDXExprNodesSystem.cpp (LASTAUTOINC, ROWNUM, MIMETOBIN).
//
// Thread safety: a tree is used by one thread at a time; evaluation writes into
// every node.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/expr/ZDXExprOperators.h"
#include "engine/sql/expr/ZDXLikePattern.h"
#include "engine/sql/expr/ZDXSelectListItem.h"
#include "engine/storage/btree/ZDXSearchCondition.h"
#include "engine/storage/values/ZDXAOColumns.h"
#include "engine/storage/values/ZDXDateFormat.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXVariant.h"

class TZDXCursor;
class TZDXExpression;
class TZDXIndexDef;
class TZDXScanSearchCondition;
class TZDXScanSearchConditionArray;

// The quantifier of a comparison with a subquery.
enum TZDXQuantifier : std::uint8_t { qUNDEFINED, qALL, qANY };

// The operator's text in messages: "=", "AND", "COUNT(*)" ...; "unknown" for the
// operators without one (IN, BETWEEN, CAST and the functions).
std::string GetOperatorText(TZDXDataOperator Operator);

// The largest size a text may be declared with in SQL text (CAST(x AS VARCHAR(n)),
// the length of SUBSTRING): sizes beyond it would make records no page holds.
constexpr std::int32_t ZDXMaxDeclaredTextSize = 65535;

// Three-valued results of conditions.
constexpr int ZDXTruthFalse = 0;
constexpr int ZDXTruthTrue = 1;
constexpr int ZDXTruthNull = -1;

class TZDXExprNode;
using TZDXExprNodePtr = std::unique_ptr<TZDXExprNode>;

class TZDXExprNode : public TZDXExpressionPart {
 public:
  TZDXExprNode(bool CaseInsensitive, bool PartialKey);
  TZDXExprNode(TZDXDataOperator Op, bool CaseInsensitive, bool PartialKey);
  TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node, bool CaseInsensitive, bool PartialKey);
  TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
               bool CaseInsensitive, bool PartialKey);
  TZDXExprNode(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
               TZDXExprNodePtr Node3, bool CaseInsensitive, bool PartialKey);
  virtual ~TZDXExprNode();
  TZDXExprNode(const TZDXExprNode&) = delete;
  TZDXExprNode& operator=(const TZDXExprNode&) = delete;

  // Slot 0: fits constants to the columns they meet (base: every child).
  virtual void AdjustConstantTypes();
  // Slot 1: evaluates the node; the answer is the node's own Value.
  virtual TZDXVariant* GetDataValue() = 0;
  // The node's value read as a condition: ZDXTruthTrue, ZDXTruthFalse or
  // ZDXTruthNull. The boolean operators ask their operands this way; comparisons
  // and boolean nodes answer without going through a value (their Value is then
  // not written), everything else reads GetDataValue.
  virtual int GetTruthValue();
  virtual void ResetSubqueryFieldValues() {}
  virtual TZDXVariant* GetSubqueryFieldValue(std::int32_t /*FieldNo*/) { return nullptr; }
  // True when the node or a node below it is an aggregate.
  virtual bool IsAggregated();
  virtual bool IsAggregatedCountAll() { return false; }
  // The aggregate passes: Init once per group, Accumulate once per row (base: every child).
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(std::int32_t /*RecordCount*/) {}
  // Binding the column nodes (base: every child).
  virtual void AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor);
  virtual void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                            TZDXCursor* ParentCursor);
  // Buffer must stay valid while the tree is evaluated on it.
  virtual void AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields);
  // The fields of Cursor's record that the node and its children read from a buffer
  // given by AssignCursorBuffer(Buffer, false), added to Fields; False when that
  // cannot be told (see TZDXExpression::FieldsRead). The base reads through its
  // children only, as it binds only them.
  virtual bool CollectFieldsRead(const TZDXCursor* Cursor, TZDXFieldsRead& Fields) const;
  // The declared result type: the children's types promoted; 30283 when none results.
  virtual TZDXAdvancedFieldType GetDataType();
  // The declared size: for a text result of +, || and CAST the children's sizes added, else 0.
  virtual std::int32_t GetDataSize();
  virtual std::int32_t GetPrecision() { return 0; }
  virtual bool CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                             TZDXCursor* ParentCursor, bool ForHavingClause);
  // Index scan services; the expression services give them bodies.
  virtual bool CanUseIndex(std::int32_t /*IndexColumnNo*/,
                           TZDXSearchCondition /*ConditionSearchOperator*/,
                           TZDXIndexDef* /*IndexDef*/, std::int32_t /*SessionID*/) {
    return false;
  }
  // Condition := the condition this part gives on IndexDef (one CanUseIndex
  // allowed for its first column), its key buffer reused when it has one of the size.
  virtual void DrawIndexScanCondition(TZDXScanSearchCondition& /*Condition*/,
                                      TZDXIndexDef* /*IndexDef*/,
                                      TZDXExpression* /*Expression*/) {}
  virtual void ExtendIndexScanCondition(TZDXScanSearchCondition& /*ScanCondition*/,
                                        TZDXIndexDef* /*IndexDef*/,
                                        TZDXExpression* /*Expression*/) {}
  // Resolves output-column aliases used inside the expression (base: every child).
  virtual void ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList);
  // A column an alias was replaced in takes its name as written again where one
  // of the inputs, A or B (either may be nil), has a column of it: a condition's
  // name is an input column first, an alias only when no input has it. True
  // when a name changed.
  virtual bool PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B);
  virtual bool CanBeUsedInGroupBy(const std::string& GroupByFields);

  // A column of the filtered table (not of the parent query), or UPPER / LOWER of one.
  static bool CanUseNodeAsField(const TZDXExprNode* Node);
  // A constant, or a column of the parent query (constant for one inner evaluation).
  static bool CanUseNodeAsConst(const TZDXExprNode* Node);

  // Appends Node as the last child.
  void AddChild(TZDXExprNodePtr Node);
  // Puts Node in place of child Index and answers the old child.
  TZDXExprNodePtr ReplaceChild(std::size_t Index, TZDXExprNodePtr Node);
  std::size_t ChildCount() const { return Children.size(); }
  TZDXExprNode* Child(std::size_t Index) const { return Children[Index].get(); }

  std::vector<TZDXExprNodePtr> Children;  // evaluation and operand order
  TZDXDataOperator Operator = doUNDEFINED;
  TZDXVariant Value;
  bool FCaseInsensitive;
  bool FPartialKey;
};

// A constant: the value is Value itself.
class TZDXExprNodeConst : public TZDXExprNode {
 public:
  TZDXExprNodeConst(bool CaseInsensitive, bool PartialKey)
      : TZDXExprNode(CaseInsensitive, PartialKey) {}
  TZDXVariant* GetDataValue() override { return &Value; }
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;
  bool CanBeAssigned(TZDXAOColumns*, TZDXAOColumns*, TZDXCursor*, bool) override { return true; }

  // Text values equal to their upper- (lower-) cased form; False for other types.
  bool IsUpperCase() const;
  bool IsLowerCase() const;
  // A text of at least 2 characters whose first '%' is its last character.
  bool IsLikePatternEqualToPartialComparePattern() const;
  // Drops the last character of the text.
  void TruncateForPartialCompare();
  // Value := a parameter's bound value, as the build of a parameter token writes
  // it (an untyped NULL is an integer NULL, as the literal NULL is).
  void TakeParameterValue(const TZDXVariant& Bound);

  // The token of the statement's command whose parameter value the constant
  // holds; -1 for any other constant.
  std::int32_t ParameterToken = -1;
};

// A column, read from a bound record buffer or from a query operator's row.
class TZDXExprNodeField final : public TZDXExprNode {
 public:
  // Binds at once when Cursor is given; TableName may be empty.
  TZDXExprNodeField(TZDXCursor* Cursor, std::string FieldName, std::string TableName);

  TZDXVariant* GetDataValue() override;
  void AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                    TZDXCursor* ParentCursor) override;
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  bool CollectFieldsRead(const TZDXCursor* Cursor, TZDXFieldsRead& Fields) const override;
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override { return FFieldSize; }
  bool CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                     bool ForHavingClause) override;
  bool CanBeUsedInGroupBy(const std::string& GroupByFields) override;
  // A column named by an item's alias (and not an expression's) takes the column
  // and table of the first item of that alias; the names as written are kept.
  void ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList) override;
  bool PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B) override;

  bool TryAssignAO(TZDXAOColumns* AOToAssign);
  // Item's table and column names := the column's.
  void FillItem(TZDXSelectListItem& Item) const;
  bool FindFieldInCursor(TZDXCursor* Cursor, std::int32_t& FieldNo) const;

  TZDXCursor* LCursor = nullptr;            // not owned
  TZDXAOColumns* LAO = nullptr;             // not owned
  const std::uint8_t* LRecordBuffer = nullptr;  // not owned
  std::string FTableName;
  std::string FFieldName;
  std::string FFieldNameInAO;
  // The names as written, while an alias's column stands in for them.
  bool FAliasReplaced = false;
  std::string FWrittenTableName;
  std::string FWrittenFieldName;
  std::int32_t FFieldNo = -1;
  std::int32_t FFieldOffsetInBuffer = 0;
  TZDXAdvancedFieldType FFieldType = aftUnknown;
  TZDXBaseFieldType FBaseFieldType = bftUnknown;
  std::int32_t FFieldSize = 0;
  std::int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;
  bool FScanOnlyVisibleFieldsInAO = false;

 private:
  void ReadBlobText();
};

class TZDXExprNodeComparison : public TZDXExprNode {
 public:
  TZDXExprNodeComparison(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                         bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey);
  // Node2 is a subquery node answering QuantifiedCompare.
  TZDXExprNodeComparison(TZDXDataOperator Op, TZDXQuantifier Quantifier, TZDXExprNodePtr Node1,
                         TZDXExprNodePtr Node2, bool TrueFalseNullLogic, bool CaseInsensitive,
                         bool PartialKey);
  void AdjustConstantTypes() override;
  TZDXVariant* GetDataValue() override;
  int GetTruthValue() override;

  // Index scan services (ZDXExprIndexScan.cpp).
  bool CanUseIndex(std::int32_t IndexColumnNo, TZDXSearchCondition ConditionSearchOperator,
                   TZDXIndexDef* IndexDef, std::int32_t SessionID) override;
  void DrawIndexScanCondition(TZDXScanSearchCondition& Condition, TZDXIndexDef* IndexDef,
                              TZDXExpression* Expression) override;
  void ExtendIndexScanCondition(TZDXScanSearchCondition& ScanCondition, TZDXIndexDef* IndexDef,
                                TZDXExpression* Expression) override;
  // The column (inside an UPPER / LOWER wrapper) and the constant an index search
  // may use, and whether the column is the second operand; nullptr when none. With
  // MarkCaseInsensitive a usable wrapper makes the comparison case-insensitive.
  void GetFieldAndConstNodes(TZDXExprNodeField*& Field, TZDXExprNode*& Const,
                             bool& FieldIsSecond, bool MarkCaseInsensitive);
  // The column of Node, or of the UPPER / LOWER wrapper Node; nullptr otherwise.
  static TZDXExprNodeField* GetFieldNode(TZDXExprNode* Node);

  bool F3ValueLogic;
  TZDXQuantifier FQuantifier = qUNDEFINED;

 private:
  // An integer column of the bound record buffer, or EXTRACT(YEAR/MONTH/DAY) of
  // a stored date column, against an integer constant, compared where they lie:
  // Truth := the result and True, or False when the operands are not such (a
  // NULL column included) and take the general way.
  bool CompareIntegerColumnInPlace(int& Truth);
  // The nodes the shape was last found for; their replacement finds it again.
  const TZDXExprNode* FShapeLeft = nullptr;
  const TZDXExprNode* FShapeRight = nullptr;
  const TZDXExprNode* FShapeExtracted = nullptr;
  const TZDXExprNodeField* FColumn = nullptr;   // Children[0] or what it extracts from, when a column
  const TZDXExprNode* FExtract = nullptr;       // Children[0], when EXTRACT of a column
  const TZDXExprNodeConst* FConstant = nullptr;  // Children[1], when a constant
  // Bit 0, 1, 2: whether the operator holds for lower, equal, greater, made for
  // the operator and logic noted beside it.
  std::uint8_t FHolds = 0;
  TZDXDataOperator FHoldsOperator = doUNDEFINED;
  bool FHoldsLogic = false;
};

// A subquery node used in a comparison or IN; the subquery node implements it.
class TZDXExprSubqueryOperand {
 public:
  virtual ~TZDXExprSubqueryOperand() = default;
  virtual bool QuantifiedCompare(TZDXDataOperator Operator, TZDXQuantifier Quantifier,
                                 const TZDXVariant& Value) = 0;
  virtual bool IsValueIn(const TZDXVariant& Value) = 0;
  virtual bool Exists() = 0;
};

class TZDXExprNodeBoolean : public TZDXExprNode {
 public:
  TZDXExprNodeBoolean(bool CaseInsensitive, bool PartialKey);
  TZDXExprNodeBoolean(TZDXDataOperator Op, bool CaseInsensitive, bool PartialKey,
                      std::string aEscapeStr);
  TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node, bool CaseInsensitive,
                      bool PartialKey);
  TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                      bool CaseInsensitive, bool PartialKey);
  TZDXExprNodeBoolean(TZDXDataOperator Op, TZDXExprNodePtr Node1, TZDXExprNodePtr Node2,
                      TZDXExprNodePtr Node3, bool CaseInsensitive, bool PartialKey);
  TZDXVariant* GetDataValue() override;
  int GetTruthValue() override { return Evaluate(); }
  // IS [NOT] NULL serves index scans (ZDXExprIndexScan.cpp).
  bool CanUseIndex(std::int32_t IndexColumnNo, TZDXSearchCondition ConditionSearchOperator,
                   TZDXIndexDef* IndexDef, std::int32_t SessionID) override;
  void DrawIndexScanCondition(TZDXScanSearchCondition& Condition, TZDXIndexDef* IndexDef,
                              TZDXExpression* Expression) override;
  void ExtendIndexScanCondition(TZDXScanSearchCondition& ScanCondition, TZDXIndexDef* IndexDef,
                                TZDXExpression* Expression) override;

  // LIKE / NOT LIKE of an 8-bit text column with a constant 8-bit pattern: the
  // pattern as the general way prepares and matches it (owned by the node, kept
  // until the node is evaluated again), and whether a NULL value matches it;
  // nullptr for any other shape.
  const TZDXLikePattern* ConstantTextPattern(bool& NullMatches);

  TZDXVariant TempVal{bftLogical};  // scratch for a child's value kept across another's
  std::string EscapeStr;             // LIKE escape; its first character is used

 private:
  // The three-valued result: 0 False, 1 True, -1 NULL.
  int Evaluate();
  int EvaluateIn();
  int EvaluateBetween();
  int EvaluateLike();
  // A constant pattern's match of an 8-bit text column read where it is stored;
  // false when the general way must answer (no such column, NULL, first row,
  // types changed).
  bool LikeOnStoredText(int& Truth);
  // The escape character of EscapeStr; False without one.
  bool LikeEscape(char32_t& Escape) const;
  TZDXLikePattern FLikePattern;  // the prepared constant pattern
  // Child 1 when it was found to be a constant (checked once per child).
  const TZDXExprNode* FLikeChecked = nullptr;
  bool FLikeConstant = false;
  // For LikeOnStoredText: the value child last seen and, when it is a column node,
  // that node; the stored bytes of the constant pattern the prepared one was
  // checked against, and that check's options.
  const TZDXExprNode* FLikeLeft = nullptr;
  const TZDXExprNodeField* FLikeColumn = nullptr;
  std::string FLikeCheckedBytes;
  bool FLikeBytesChecked = false;
  // The working type of the last value and pattern types met.
  TZDXBaseFieldType FLikeValueType = bftUnknown;
  TZDXBaseFieldType FLikePatternType = bftUnknown;
  TZDXBaseFieldType FLikeWorkingType = bftUnknown;
};

// ADD, SUB (negation), MUL, DIV here; ABS .. SQRT in ZDXExprNodesNumeric.cpp.
class TZDXExprNodeArithmetic : public TZDXExprNode {
 public:
  using TZDXExprNode::TZDXExprNode;
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override;

 private:
  // ADD ('+'), MUL ('*') and DIV ('/') over the children.
  void EvaluateOperator(char Op);
  // SUB, the negation, of Operand into Value; answers Value.
  TZDXVariant* Negate(const TZDXVariant& Operand);
  void EvaluateFunction();
};

// CONCAT here; UPPER .. SUBSTRING in ZDXExprNodesString.cpp.
class TZDXExprNodeStringFunction : public TZDXExprNode {
 public:
  using TZDXExprNode::TZDXExprNode;
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;

 private:
  void EvaluateFunction();
  // POS(sub, text): the character position of sub in text, 0 when not found.
  void EvaluatePosition();
  // SUBSTRING of Value (the first child's text, Wide: UTF-16), in characters.
  void EvaluateSubstring(bool Wide);
  // Child Index, unless it is already of Type or a cast, becomes a cast to Type.
  void CastChildTo(std::size_t Index, TZDXAdvancedFieldType Type);
};

class TZDXExprNodeAggregated : public TZDXExprNode {
 public:
  explicit TZDXExprNodeAggregated(TZDXDataOperator Op);  // COUNT(*)
  TZDXExprNodeAggregated(TZDXDataOperator Op, bool distinct, TZDXExprNodePtr Node);

  TZDXVariant* GetDataValue() override;
  bool IsAggregated() override { return true; }
  bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
  void Init() override;
  void Accumulate() override;
  void SetCountAll(std::int32_t RecordCount) override { count = RecordCount; }
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;
  bool CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                     bool ForHavingClause) override;
  bool CanBeUsedInGroupBy(const std::string&) override { return true; }

  std::int32_t count = 0;
  bool distinct = false;
  TZDXVariant AvgSum;

 private:
  // count + 1; 30511 past the 32-bit range.
  void CountOne();
  // True when Value was not seen before in this group (and remembers it).
  bool FirstOccurrence(const TZDXVariant& Value);
  void AddToSum(const TZDXVariant& Value);

  // SUM of integers: kept in 64 bits while every value was an integer.
  bool FIntegerSum = true;
  std::int64_t FInt64Sum = 0;
  // DISTINCT: the values of the group seen so far, owned copies.
  struct TValueLess {
    bool CaseInsensitive;
    bool operator()(const std::unique_ptr<TZDXVariant>& A,
                    const std::unique_ptr<TZDXVariant>& B) const;
  };
  std::set<std::unique_ptr<TZDXVariant>, TValueLess> FDistinctValues;
};

class TZDXExprNodeCast : public TZDXExprNode {
 public:
  // CastSizeNode (may be nullptr) becomes the second child.
  TZDXExprNodeCast(TZDXExprNodePtr Node, TZDXAdvancedFieldType CastType,
                   TZDXExprNodePtr CastSizeNode);
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override { return FCastType; }
  std::int32_t GetDataSize() override;

  TZDXAdvancedFieldType FCastType;
  TZDXExprNode* LCastSizeNode = nullptr;  // the second child, when there is one

 private:
  // The size node's value within 0 .. ZDXMaxDeclaredTextSize.
  std::int32_t DeclaredSize();
};

class TZDXExprNodeCase : public TZDXExprNode {
 public:
  static std::unique_ptr<TZDXExprNodeCase> CreateSimpleCase(TZDXExprNodePtr InputExpression);
  static std::unique_ptr<TZDXExprNodeCase> CreateSearchedCase();
  static std::unique_ptr<TZDXExprNodeCase> CreateCoalesce(std::vector<TZDXExprNodePtr> Nodes);
  // WHEN i pairs with result i.
  void AddWhenExpression(TZDXExprNodePtr Node);
  void AddResultExpression(TZDXExprNodePtr Node);
  void SetElseResultExpression(TZDXExprNodePtr Node);

  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;

  // Nodes in these lists are owned through Children.
  std::vector<TZDXExprNode*> FWhenExpressions;
  std::vector<TZDXExprNode*> FResultExpressions;
  TZDXExprNode* FElseResultExpression = nullptr;
  TZDXExprNode* FInputExpression = nullptr;
  std::vector<TZDXExprNode*> FCoalesceNodes;
  bool FIsCoalesceExpression = false;

 private:
  TZDXExprNodeCase();
  // Replaces Node (a child) by a cast of it to Type, unless it is of Type or a cast.
  TZDXExprNode* CastTo(TZDXExprNode* Node, TZDXAdvancedFieldType Type);
};

enum TZDXDateTimeExtractField : std::uint8_t {
  dtefYear,
  dtefMonth,
  dtefDay,
  dtefHour,
  dtefMinute,
  dtefSecond,
};

class TZDXExprNodeDateFunction : public TZDXExprNode {
 public:
  using TZDXExprNode::TZDXExprNode;  // SYSDATE, CURRENT_DATE, CURRENT_TIME
  // TODATE, TOSTRING.
  TZDXExprNodeDateFunction(TZDXDataOperator Op, TZDXExprNodePtr Node, const std::string& FormatStr);
  // EXTRACT.
  TZDXExprNodeDateFunction(TZDXDataOperator Op, TZDXDateTimeExtractField ExtractField,
                           TZDXExprNodePtr ExtractSource);
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;

  std::unique_ptr<TDateFormater> DateFormater;
  std::string FFormatStr;
  TZDXDateTimeExtractField ExtractDateTimeField = dtefYear;
};

// The table LASTAUTOINC reads: opened once when the node is built, owned by it.
class TZDXAutoincTable {
 public:
  virtual ~TZDXAutoincTable() = default;
  // The declared type of the column; aftUnknown when the table has no such column.
  virtual TZDXAdvancedFieldType ColumnType(const std::string& ColumnName) = 0;
  // The last automatic-increment value given to the column.
  virtual std::int64_t LastAutoincValue(const std::string& ColumnName) = 0;
};

class TZDXExprNodeSystem : public TZDXExprNode {
 public:
  // LASTAUTOINC over Table (opened read-only by the caller; 30337 when it has no
  // column ColumnName), or ROWNUM (Table nullptr, names empty).
  TZDXExprNodeSystem(TZDXDataOperator Op, std::string SessionName, std::string DatabaseName,
                     std::string TableName, std::string ColumnName, bool InMemory,
                     std::unique_ptr<TZDXAutoincTable> Table);
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override { return 0; }

  std::string FSessionName;
  std::string FDatabaseName;
  std::string FTableName;
  std::string FColumnName;
  bool FInMemory = false;
  std::unique_ptr<TZDXAutoincTable> FTable;
  TZDXAdvancedFieldType FFieldType = aftUnknown;
  std::int32_t FRowNumValue = 0;
};

// MIMETOBIN.
class TZDXExprNodeBlob : public TZDXExprNode {
 public:
  using TZDXExprNode::TZDXExprNode;
  TZDXVariant* GetDataValue() override;
  TZDXAdvancedFieldType GetDataType() override { return aftString; }
  std::int32_t GetDataSize() override { return 0; }
};
