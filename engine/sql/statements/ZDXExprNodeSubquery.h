// TZDXExprNodeSubquery: a sub-query inside an expression (a scalar sub-query, IN
// with a sub-query, EXISTS, and the comparisons quantified with ALL, ANY or SOME).
//
// The node keeps no parsed statement between uses: it remembers where the query
// begins in the lexer's tokens and parses it again when it needs it. A sub-query
// that refers to the enclosing query's columns (correlated) is parsed and run for
// every evaluation with the enclosing row in place; any other runs once, and its
// first column is kept in memory (sorted, for IN) for every later evaluation.
//
// Ownership: the node owns the statement it runs and its values; the query dataset,
// the lexer, the operator and the cursor it is bound to are not owned and must
// outlive its evaluations.
//
// Thread safety: as the expression it belongs to, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/expr/ZDXExprNodes.h"

class TZDXDataSet;
class TZDXLexer;
class TZDXSQLUnion;
class TZDXAO;

class TZDXExprNodeSubquery final : public TZDXExprNode, public TZDXExprSubqueryOperand {
 public:
  // Sub-queries nested deeper than this, one inside the other, raise 30527 at the
  // innermost one's SELECT.
  static constexpr std::int32_t MaxNesting = 128;

  // The lexer's current token is the query's SELECT: the query is parsed (its
  // syntax errors raised) and the lexer left on the token after it. The one parse
  // is also built once, without an enclosing query, to learn whether the query
  // refers to one (correlated) and the type of its first column.
  TZDXExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, TZDXDataSet* Dataset,
                       TZDXLexer& Lexer);
  ~TZDXExprNodeSubquery() override;

  // The first column of the first row; NULL without a row.
  TZDXVariant* GetDataValue() override;
  void ResetSubqueryFieldValues() override;
  TZDXVariant* GetSubqueryFieldValue(std::int32_t FieldNo) override;
  void AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                    TZDXCursor* ParentCursor) override;
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields) override;
  // The query reads the outer record through its cursor, any field of it.
  bool CollectFieldsRead(const TZDXCursor*, TZDXFieldsRead&) const override { return false; }
  TZDXAdvancedFieldType GetDataType() override;
  std::int32_t GetDataSize() override;
  // Whether the query applies all its conditions with AO as its enclosing query.
  bool CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                     bool ForHavingClause) override;

  bool Exists() override;
  // Value (not NULL) equals the first column of some row.
  bool IsValueIn(const TZDXVariant& Value) override;
  // ALL: the comparison holds for every row (True for an empty result); ANY: for
  // some row. A comparison with NULL on either side does not hold.
  bool QuantifiedCompare(TZDXDataOperator Operator, TZDXQuantifier Quantifier,
                         const TZDXVariant& Value) override;

  bool Correlated() const { return FCorrelated; }
  // How often the query has been run (for tests of the caching).
  std::int32_t RunCount() const { return FRunCount; }

 private:
  class TRun;
  std::unique_ptr<TZDXSQLUnion> ParseAgain();
  // Parses the query at the lexer's current token, within the nesting bound.
  std::unique_ptr<TZDXSQLUnion> Parse();
  // Whether Query, built with AO as its enclosing query, applies all its conditions.
  bool AppliesAllConditions(TZDXSQLUnion& Query, TZDXAOColumns* AO);
  void LearnDataType(TZDXAO& Tree);
  // Runs the query when it must (correlated, or not yet run) and checks its shape.
  void Run();
  TZDXAO& Root() const;
  std::int32_t VisibleColumnCount() const;
  // FColumn := the first column of every row.
  void ReadFirstColumn();
  void Finish();

  bool FMustHaveOneField;
  bool FMustHaveOneRow;
  TZDXDataSet* LDataset;  // not owned
  TZDXLexer* LLexer;      // not owned
  TZDXAOColumns* LAO = nullptr;     // not owned
  TZDXCursor* LCursor = nullptr;    // not owned
  const std::uint8_t* LCursorRecordBuffer = nullptr;
  std::unique_ptr<TZDXSQLUnion> FSubquery;
  std::int32_t FCommandNo = 0;
  std::int32_t FTokenNo = 0;
  bool FCorrelated = false;
  // The first column's type and size, learnt at the build without an enclosing
  // query.
  TZDXAdvancedFieldType FDataType = aftUnknown;
  std::int32_t FDataSize = 0;
  std::int32_t FRunCount = 0;
  std::vector<std::unique_ptr<TZDXVariant>> FFieldValues;
  // The first column's values; for an uncorrelated query the non-NULL ones,
  // sorted, read once.
  std::vector<std::unique_ptr<TZDXVariant>> FColumn;
  bool FColumnRead = false;
  bool FColumnSorted = false;
  TZDXVariant FPriorValueToCheck{bftUnknown};
  bool FPriorResult = false;
  bool FPriorResultInitialized = false;
};
