// TZDXExprParser: reads one SQL expression (a search condition, a value expression
// or a row sub-query) from the current token of a lexer's current command and
// answers its tree of expression nodes. Dataset filters, Locate conditions, column
// defaults and the clauses of every statement are parsed through it.
//
// The parse has two passes. The syntax pass (ZDXExprSyntax.h) settles what the
// expression is, trying the grammar's alternatives at most once per token and
// bounding the nesting; only then does the build pass make the nodes of the one
// settled tree. So a node that opens something (a sub-query, the table of
// LASTAUTOINC) is made once, for a part of the expression that stays, and never for
// an alternative that is thrown away.
//
// Thread safety: one parser serves one parse on one thread; the lexer, the cursor,
// the query syntax and the node factory must outlive the call.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprSyntax.h"
#include "engine/sql/expr/ZDXExprSyntaxCache.h"
#include "engine/sql/lexer/ZDXLexer.h"

// Makes the nodes whose making opens something. The parser asks only once the
// parse has settled, once per node of the settled tree.
class TZDXExprNodeFactory {
 public:
  virtual ~TZDXExprNodeFactory() = default;
  // The node of the query that begins at the lexer's current token (its SELECT);
  // the lexer may be moved. MustHaveOneField, MustHaveOneRow: what the result must be.
  virtual TZDXExprNodePtr CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField,
                                         bool MustHaveOneRow) = 0;
  // The table LASTAUTOINC reads, opened read-only; nullptr when there is none.
  virtual std::unique_ptr<TZDXAutoincTable> OpenAutoincTable(const std::string& SessionName,
                                                             const std::string& DatabaseName,
                                                             const std::string& TableName,
                                                             bool InMemory) = 0;
};

struct TZDXExprParserOptions {
  // Column nodes bind to it at once (filters); nullptr while a query is parsed.
  TZDXCursor* Cursor = nullptr;
  // Copied into comparisons and LIKE.
  bool CaseInsensitive = false;
  // A trailing '*' of a text constant compared with a column compares a prefix.
  bool PartialKey = false;
  // Copied into the quantified comparisons.
  bool ThreeValueLogic = true;
  // Handed to LASTAUTOINC.
  bool InMemory = false;
  std::string DatabaseName;
  std::string SessionName;
  // Where a sub-query ends (nullptr: at the ')' that closes it) and who makes the
  // sub-query and LASTAUTOINC nodes (nullptr: sub-queries raise 30535 and
  // LASTAUTOINC finds no table).
  TZDXQuerySyntax* QuerySyntax = nullptr;
  TZDXExprNodeFactory* Factory = nullptr;
};

class TZDXExprParser {
 public:
  TZDXExprParser(TZDXLexer& Lexer, TZDXExprParserOptions Options);
  TZDXExprParser(const TZDXExprParser&) = delete;
  TZDXExprParser& operator=(const TZDXExprParser&) = delete;

  // Each reads from the lexer's current token and leaves the lexer on the first
  // token after the expression; the tokens after it are the caller's.
  // A search condition: 30118 at the end of the command, 30066 when none stands there.
  TZDXExprNodePtr ParseBooleanExpression();
  // A value expression: 30136 at the end of the command; nullptr when none stands there.
  TZDXExprNodePtr ParseValueExpression();
  // A sub-query with any number of rows and columns: 30497 at the end of the
  // command; nullptr when none stands there.
  TZDXExprNodePtr ParseRowSubqueryExpression();
  // Raises 30529 at the lexer's current token unless the command ends there. A
  // caller that reads a whole text as one expression (a filter, a default) calls
  // it after the parse, so no token is silently left over.
  void ExpectEndOfCommand() const;

  // The syntax pass the last parse settled on, when it depends on the tokens and
  // the kinds of the parameter values alone (not read under another query syntax,
  // no parameter's value read by the pass itself); nullptr otherwise, and
  // SettledItem() is then -1.
  const std::shared_ptr<const TZDXExprSyntax>& SettledSyntax() const { return FSettled; }
  std::int32_t SettledItem() const { return FSettledItem; }
  // Whether a node of the tree under Item opens something when it is made: a
  // sub-query or the table of LASTAUTOINC. Such a tree is not built again.
  static bool OpensSomething(const TZDXExprSyntax& Syntax, std::int32_t Item);
  // The nodes of Item of Syntax (a pass SettledSyntax answered for the lexer's
  // tokens, whose tree opens nothing) built again, reading the parameter tokens'
  // current values; a build takes the options of this parser.
  TZDXExprNodePtr BuildAgain(std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item);

 private:
  const TSQLCommand& Command() const;
  // The settled syntax pass for Entry at the lexer's current token: kept from an
  // earlier parse of the same tokens, or made now (EndError when the command ends
  // before it; 30066 for a search condition that is not there). Answers the
  // settled item, -1 when none; FSyntax holds the pass.
  std::int32_t Settle(TZDXExprSyntaxCache::TEntry Entry, const TZDXError& EndError);
  TZDXExprNodePtr Finish(std::int32_t Item);
  // SettledSyntax := the pass and Item.
  void NoteSettled(std::int32_t Item);
  TZDXExprNodePtr Build(std::int32_t Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildOperator(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildOther(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildComparison(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildLike(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildLiteral(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildFunction(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildCase(const TSyntaxItem& Item);
  [[gnu::noinline]] TZDXExprNodePtr BuildSubquery(const TSyntaxItem& Item);
  // Appends the built children of Item from From on to Node and answers Node.
  TZDXExprNodePtr WithChildren(TZDXExprNodePtr Node, const TSyntaxItem& Item,
                               std::int32_t From = 0);
  std::string TokenText(std::int32_t TokenNo) const;

  TZDXLexer& FLexer;
  TZDXExprParserOptions FOptions;
  // The pass the nodes are built from; shared with the lexer's syntax cache.
  std::shared_ptr<const TZDXExprSyntax> FSyntax;
  std::shared_ptr<const TZDXExprSyntax> FSettled;
  std::int32_t FSettledItem = -1;
};
