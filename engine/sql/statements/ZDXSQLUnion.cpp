// TZDXSQLUnion: parsing a query expression and building its operator tree.
#include "engine/sql/statements/ZDXSQLUnion.h"

#include "engine/access/components/ZDXTable.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLOrderBy.h"
#include "engine/sql/statements/ZDXSQLSelect.h"
#include "engine/sql/statements/ZDXSQLStatementFactories.h"

// --- TZDXQueryExprNode --------------------------------------------------------------

TZDXQueryExprNode::TZDXQueryExprNode() = default;
TZDXQueryExprNode::~TZDXQueryExprNode() = default;

// Rotates the node in place, so the caller's reference to the root stays valid: its old contents
// become the new left child. For example, a node holding SELECT a becomes UNION(SELECT a, SELECT
// b), and a later EXCEPT with SELECT c gives EXCEPT(UNION(a, b), c), which is left binding.
void TZDXQueryExprNode::AddNode(TZDXQueryExprType NewType, std::unique_ptr<TZDXQueryExprNode> RightNode,
                                bool bAll, bool bCorresponding,
                                std::unique_ptr<std::vector<std::string>> ColumnList) {
  auto left = std::make_unique<TZDXQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);
  NodeType = NewType;
  Left = std::move(left);
  Right = std::move(RightNode);
  All = bAll;
  Corresponding = bCorresponding;
  CorrespondingFields = std::move(ColumnList);
}

// Recurses down to the SELECT leaves; an operator node always has both children, because AddNode
// sets Left and Right together.
bool TZDXQueryExprNode::AllConditionsApplied() const {
  if (NodeType == qetSelect) return SelectCommand->AllConditionsApplied();
  return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

bool TZDXQueryExprNode::HasInto() const {
  if (NodeType == qetSelect) return !SelectCommand->IntoTable.empty();
  return Left->HasInto() || Right->HasInto();
}

// --- TZDXSQLUnion: parsing ----------------------------------------------------------

TZDXSQLUnion::TZDXSQLUnion(TZDXLexer& Lexer, TZDXDataSet* Query) : TZDXSQLCursorCommand(Lexer, Query) {}

TZDXSQLUnion::~TZDXSQLUnion() {
  // The tree's table leaves read through database components of the SELECTs.
  RootAO.reset();
}

void TZDXSQLUnion::Parse() {
  FRootNode = ParseExpression();
  if (TokenIsReservedWord(Token, rwORDER)) ParseOrderBy(*this);
  // The last SELECT's own parser consumed the trailing ORDER BY. When the statement got none of
  // its own, those specs move up to the statement. Clearing them afterwards leaves the moved-from
  // vector empty, so the order is applied only once, at the top.
  if (OrderBySpecs.empty() && FRootNode->NodeType != qetSelect &&
      FRootNode->Right->NodeType == qetSelect) {
    // SELECT ... UNION SELECT ... ORDER BY x orders the whole result.
    OrderBySpecs = std::move(FRootNode->Right->SelectCommand->OrderBySpecs);
    FRootNode->Right->SelectCommand->OrderBySpecs.clear();
  }
  // A lone SELECT passes its INTO target up to the statement. Once a set operation is present, an
  // INTO in any of its SELECTs is refused.
  if (FRootNode->NodeType == qetSelect) {
    TZDXSQLSelect& select = *FRootNode->SelectCommand;
    IntoTable = select.IntoTable;
    IntoDatabase = select.IntoDatabase;
    IntoMemory = select.IntoMemory;
    IntoImmediate = select.IntoImmediate;
  } else if (FRootNode->HasInto()) {
    throw EZDXException(ZDXErrUnionInto);
  }
}

// The lowest precedence level: UNION and EXCEPT/MINUS loop left to right, and each right operand
// is parsed as a term. So A UNION B INTERSECT C gives UNION(A, INTERSECT(B, C)).
std::unique_ptr<TZDXQueryExprNode> TZDXSQLUnion::ParseExpression() {
  std::unique_ptr<TZDXQueryExprNode> node = ParseTerm();
  for (;;) {
    if (TokenIsReservedWord(Token, rwUNION))
      ParseSetOperation(*node, qetUnion, false);
    else if (TokenIsReservedWord(Token, rwEXCEPT) || TokenIsReservedWord(Token, rwMINUS))
      ParseSetOperation(*node, qetExcept, false);
    else
      return node;
  }
}

// INTERSECT level: its operands are primaries, so INTERSECT binds tighter than UNION and EXCEPT.
std::unique_ptr<TZDXQueryExprNode> TZDXSQLUnion::ParseTerm() {
  std::unique_ptr<TZDXQueryExprNode> node = ParsePrimary();
  while (TokenIsReservedWord(Token, rwINTERSECT)) ParseSetOperation(*node, qetIntersect, true);
  return node;
}

// Steps past the operator word, then reads the optional ALL, CORRESPONDING and BY name list, in
// that order.
void TZDXSQLUnion::ParseSetOperation(TZDXQueryExprNode& Node, TZDXQueryExprType Type, bool Term) {
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  bool all = false;
  bool corresponding = false;
  std::unique_ptr<std::vector<std::string>> columns;
  if (TokenIsReservedWord(Token, rwALL)) {
    all = true;
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  }
  if (TokenIsReservedWord(Token, rwCORRESPONDING)) {
    corresponding = true;
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    if (TokenIsReservedWord(Token, rwBY)) {
      GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
      if (Token.TokenType != tktLeftParenthesis) {
        throw EZDXException(ZDXErrUnionCorrespondingBy,
                            {std::string("("), Token.Text, Token.LineNum, Token.ColumnNum});
      }
      // The name list follows the '('; a closing ')' is skipped when present but not required.
      GetNextToken();
      columns = std::make_unique<std::vector<std::string>>();
      ParseNameList(*columns);
      GetCurrentToken();
      if (Token.TokenType == tktRightParenthesis) GetNextToken();
    }
  }
  // With Term true (INTERSECT), the right operand is a primary. Otherwise it is a term, so any
  // INTERSECT on the right groups before the UNION or EXCEPT.
  std::unique_ptr<TZDXQueryExprNode> right = Term ? ParsePrimary() : ParseTerm();
  Node.AddNode(Type, std::move(right), all, corresponding, std::move(columns));
}

// A parenthesized operand is a full expression; its ')' is skipped when present but not required.
std::unique_ptr<TZDXQueryExprNode> TZDXSQLUnion::ParsePrimary() {
  if (Token.TokenType == tktLeftParenthesis) {
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    std::unique_ptr<TZDXQueryExprNode> node = ParseExpression();
    if (Token.TokenType == tktRightParenthesis) GetNextToken();
    return node;
  }
  if (!TokenIsReservedWord(Token, rwSELECT)) {
    throw EZDXException(ZDXErrUnionSelectExpected,
                        {std::string("SELECT"), Token.Text, Token.LineNum, Token.ColumnNum});
  }
  auto node = std::make_unique<TZDXQueryExprNode>();
  node->NodeType = qetSelect;
  // The SELECT is made on the same lexer; GetCurrentToken then refreshes Token for the caller's
  // checks for a set operator or ORDER BY.
  node->SelectCommand = TZDXSQLCommand::Create<TZDXSQLSelect>(*LLex, LQuery);
  GetCurrentToken();
  return node;
}

bool TZDXSQLUnion::AllConditionsApplied() { return FRootNode->AllConditionsApplied(); }

// --- TZDXSQLUnion: the operator tree -------------------------------------------------

std::unique_ptr<TZDXAO> TZDXSQLUnion::BuildNode(TZDXQueryExprNode& Node, TZDXDataSet* Query,
                                                bool RequestLive, TZDXAOColumns* ParentQueryAO,
                                                TZDXCursor* ParentCursor, bool AllowNotAppliedConditions) {
  if (Node.NodeType == qetSelect) {
    return Node.SelectCommand->BuildAOTree(Query, RequestLive, ParentQueryAO, ParentCursor,
                                           AllowNotAppliedConditions);
  }
  // Both operands are built with RequestLive true, whatever the caller asked for.
  std::unique_ptr<TZDXAO> left =
      BuildNode(*Node.Left, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TZDXAO> right =
      BuildNode(*Node.Right, Query, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  // Any type other than union or except, which here can only be qetIntersect, maps to
  // autIntersect.
  const TZDXUnionType type = Node.NodeType == qetUnion    ? autUnion
                             : Node.NodeType == qetExcept ? autExcept
                                                          : autIntersect;
  // Fields are made only for CORRESPONDING BY, and then as names only; otherwise a null pointer is
  // passed.
  std::unique_ptr<TZDXFields> fields;
  if (Node.CorrespondingFields != nullptr) {
    fields = std::make_unique<TZDXFields>();
    for (const std::string& name : *Node.CorrespondingFields) {
      TZDXSelectListItem item;
      item.FieldName = name;
      fields->Append(std::move(item));
    }
  }
  // The negation of All is passed, so a plain UNION gets true and UNION ALL gets false.
  auto result = std::make_unique<TZDXAOUnion>(std::move(left), std::move(right), type, ParentQueryAO,
                                              ParentCursor, Node.Corresponding, !Node.All, fields.get());
  // Only the first operation of a chain gets its result checked against the statement's ORDER BY.
  if (&Node == FFirstOfChain) CheckSetOperationOrderBy(*result, OrderBySpecs);
  return result;
}

std::unique_ptr<TZDXAO> TZDXSQLUnion::BuildAOTree(TZDXDataSet* Query, bool RequestLive,
                                                  TZDXAOColumns* ParentQueryAO,
                                                  TZDXCursor* ParentCursor,
                                                  bool AllowNotAppliedConditions) {
  // Reset on every build. For ((A UNION B) EXCEPT C) UNION D, the walk starts at EXCEPT and moves
  // to UNION(A, B), whose left is SELECT A, so that node is the first of the chain. For A UNION B,
  // the root's left is a SELECT and the field stays null.
  FFirstOfChain = nullptr;
  if (!OrderBySpecs.empty() && FRootNode->NodeType != qetSelect && FRootNode->Left->NodeType != qetSelect) {
    const TZDXQueryExprNode* at = FRootNode->Left.get();
    while (at->Left->NodeType != qetSelect) at = at->Left.get();
    FFirstOfChain = at;
  }
  std::unique_ptr<TZDXAO> root =
      BuildNode(*FRootNode, Query, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  // The statement's ORDER BY orders the whole result, applied at the root.
  ApplyOrderBy(*root, OrderBySpecs);
  return root;
}

std::unique_ptr<TZDXSQLCommand> ZDXCreateSQLUnion(TZDXLexer& Lexer, TZDXDataSet* Query) {
  return TZDXSQLCommand::Create<TZDXSQLUnion>(Lexer, Query);
}
