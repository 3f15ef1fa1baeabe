// TZDXSQLUnion: the statement of a query expression, the SELECTs of a command
// joined by UNION, EXCEPT (MINUS) and INTERSECT, with an ORDER BY of the whole. The
// driver makes it for every command that begins with SELECT or '('; derived tables,
// sub-queries of expressions and the queries inside data changes use it too.
// INTERSECT binds tighter than UNION and EXCEPT; each binds to the left.
//
// Ownership: the statement owns its expression tree, and each SELECT node its
// TZDXSQLSelect. The operator tree (RootAO) is freed before the SELECTs whose
// FROM items hold the database components the tree's tables read through.
//
// Thread safety: a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/ZDXSQLCursorCommand.h"

class TZDXSQLSelect;
class TZDXTable;
class TZDXTableReference;

enum TZDXQueryExprType : std::uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

class TZDXQueryExprNode {
 public:
  TZDXQueryExprNode();
  ~TZDXQueryExprNode();
  TZDXQueryExprNode(const TZDXQueryExprNode&) = delete;
  TZDXQueryExprNode& operator=(const TZDXQueryExprNode&) = delete;

  // The node's content moves into a new left child; the node becomes a set
  // operation of NewType over it and RightNode.
  void AddNode(TZDXQueryExprType NewType, std::unique_ptr<TZDXQueryExprNode> RightNode, bool bAll,
               bool bCorresponding, std::unique_ptr<std::vector<std::string>> ColumnList);
  bool AllConditionsApplied() const;
  bool HasInto() const;
  // Copies for another run (ZDXSQLStatementCopy.cpp): see TZDXSQLSelect.
  bool CanCopy(std::int32_t& ParamTokens) const;
  void CopyTo(TZDXQueryExprNode& To, TZDXDataSet* Query) const;
  void EndRun();

  TZDXQueryExprType NodeType = qetSelect;
  std::unique_ptr<TZDXQueryExprNode> Left;
  std::unique_ptr<TZDXQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<std::vector<std::string>> CorrespondingFields;  // nil without BY
  std::unique_ptr<TZDXSQLSelect> SelectCommand;
};

class TZDXSQLUnion final : public TZDXSQLCursorCommand {
 public:
  TZDXSQLUnion(TZDXLexer& Lexer, TZDXDataSet* Query);
  ~TZDXSQLUnion() override;

  void Parse() override;
  bool AllConditionsApplied() override;
  std::unique_ptr<TZDXAO> BuildAOTree(TZDXDataSet* Query, bool RequestLive,
                                      TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                                      bool AllowNotAppliedConditions) override;

  const TZDXQueryExprNode* RootNode() const { return FRootNode.get(); }

  // Copies for another run (ZDXSQLStatementCopy.cpp), of a statement parsed and
  // not yet executed: see TZDXSQLSelect.
  bool CanCopy(std::int32_t& ParamTokens) const;
  std::unique_ptr<TZDXSQLUnion> Copy(TZDXDataSet* Query) const;
  // To, a copy made earlier whose run ended, becomes what Copy gives.
  void CopyTo(TZDXSQLUnion& To, TZDXDataSet* Query) const;
  // Frees what a run of a copy made (its tree and result, the database components
  // of its FROM items); the rest waits for CopyTo. A lone SELECT that may keep
  // its tree for the next run keeps it (TZDXSQLSelect::KeepTree).
  void EndRun();
  // A kept query's copy, refilled for a run: its lone SELECT may keep its tree
  // between runs, when the statement has no ORDER BY or INTO of its own.
  void KeepTreeBetweenRuns();
  // The closed component of a copy's lone table item (TZDXTableReference::
  // KeptTable), taken out; nullptr when none. Offered to another copy, its lone
  // table item holds it (when it holds none) for the next build, which takes it
  // only while its names and memory flag are those a new component would get.
  std::unique_ptr<TZDXTable> TakeKeptTable();
  void OfferKeptTable(std::unique_ptr<TZDXTable> Table);

 private:
  // The FROM item of the lone SELECT that keeps its table component; nullptr when none.
  TZDXTableReference* KeptTableItem() const;
  std::unique_ptr<TZDXQueryExprNode> ParseExpression();
  std::unique_ptr<TZDXQueryExprNode> ParseTerm();
  std::unique_ptr<TZDXQueryExprNode> ParsePrimary();
  // [ALL] [CORRESPONDING [BY ( names [)]]] after a set operator, then the operand.
  void ParseSetOperation(TZDXQueryExprNode& Node, TZDXQueryExprType Type, bool Term);
  std::unique_ptr<TZDXAO> BuildNode(TZDXQueryExprNode& Node, TZDXDataSet* Query, bool RequestLive,
                                    TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor,
                                    bool AllowNotAppliedConditions);

  std::unique_ptr<TZDXQueryExprNode> FRootNode;
  // The set operation whose left input is the first SELECT, in a chain of them
  // (nullptr for one set operation or none).
  const TZDXQueryExprNode* FFirstOfChain = nullptr;
};
