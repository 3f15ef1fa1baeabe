// TZDXExprSyntax: the first of the expression parser's two passes. It reads the
// tokens of one command and settles what the expression is, building only a small
// immutable syntax tree of items; the second pass (ZDXExprParser.cpp) turns the
// settled tree into expression nodes. No node is made, no sub-query parsed into a
// statement and no table opened while alternatives are still being tried.
//
// The grammar is the dialect's ordered-choice grammar: a rule tries its
// alternatives in a fixed order and takes the first that fits. Every rule is a
// function of the token position alone, so its outcome at a position (the item it
// built and where it stopped, or that it failed) is remembered the first time and
// reused whenever another alternative asks again. Each rule therefore runs at most
// once per token, and the time is linear in the number of tokens times the number
// of rules instead of exponential in the nesting. Items are never changed after
// they are made, so one remembered item may become part of several candidate trees
// and only the settled one is built.
//
// Recursion is bounded: a rule entered deeper than MaxRuleDepth raises 30527
// "nested too deeply" at the current token instead of exhausting the stack.
//
// Thread safety: one object serves one parse on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/expr/ZDXExprOperators.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXTypes.h"

class TZDXQuerySyntax;

// What an item of the syntax tree stands for. The comment gives the children.
enum class TSyntaxKind : std::uint8_t {
  Or,                 // left, right
  And,                // the factors in order
  Not,                // operand
  IsNull,             // operand
  IsNotNull,          // operand
  Comparison,         // left, right; Op
  QuantifiedCompare,  // operand, sub-query; Op, Extra = quantifier
  Like,               // value, pattern; Negated; Token2 = the escape token or -1
  Between,            // value, low, high; Negated
  InList,             // value, elements; Negated
  InSubquery,         // value, sub-query; Negated
  Exists,             // sub-query
  Sum,                // terms (a term after '-' is a Negate item)
  Negate,             // operand
  Multiply,           // left, right
  Divide,             // left, right
  Concat,             // parts
  DateArithmetic,     // date, amount (Negated: "-") or value, date (Negated, Flag2)
  Column,             // none; Token = column name, Token2 = table name or -1
  Subquery,           // none; Token = the SELECT, Negated = must have one row,
                      // Flag2 = must have one field
  Literal,            // none; Token, Extra = TLiteralKind
  CountAll,           // none
  SetFunction,        // argument; Op, Negated = DISTINCT
  Cast,               // operand [, size]; Extra2 = declared type
  Function,           // arguments; Op (POS, LENGTH, math, ROUND, UPPER ... SUBSTRING)
  RoundMode,          // none; Token = the reserved word of ROUND's third argument
  Extract,            // source; Extra = TZDXDateTimeExtractField ordinal
  LastAutoinc,        // none; Token = table, Token2 = column, Negated = MEMORY
  RowNum,             // none
  DateValue,          // none; Op = doSYSDATE, doCURRENT_DATE or doCURRENT_TIME
  DateFormat,         // operand; Op = doTODATE or doTOSTRING, Token2 = the format
  Coalesce,           // values
  Case,               // [input,] when, result, ... [, else]; Negated = has input,
                      // Flag2 = has else
  MimeToBin,          // none; Token = the quoted text
};

// The kind of a literal item.
enum class TLiteralKind : std::uint8_t {
  Integer,
  Float,
  String,
  True,
  False,
  Null,
  Date,
  Time,
  Timestamp,
  Parameter,  // the bound value of the token, whatever rule took it
};

struct TSyntaxItem {
  TSyntaxKind Kind;
  TZDXDataOperator Op = doUNDEFINED;
  bool Negated = false;
  bool Flag2 = false;
  std::uint8_t Extra = 0;
  TZDXAdvancedFieldType Extra2 = aftUnknown;
  std::int32_t Token = -1;   // the token that decides the item (a name, a literal, a word)
  std::int32_t Token2 = -1;  // a second token, see TSyntaxKind
  std::int32_t FirstChild = 0;
  std::int32_t ChildCount = 0;
  std::int32_t Depth = 1;  // of the tree under the item, the item itself counting 1
};

// The syntax of a query expression that stands inside an expression. The real
// query parser registers itself here; without one, a query runs from its SELECT
// up to the ')' that closes the parentheses around it, or to the end of the command.
class TZDXQuerySyntax {
 public:
  virtual ~TZDXQuerySyntax() = default;
  // Tokens[Start] is the SELECT. Returns the index of the first token after the
  // query; raises the query's syntax errors. Must open, create and keep nothing.
  virtual std::int32_t SkipQuery(const std::vector<TToken>& Tokens, std::int32_t NumTokens,
                                 std::int32_t Start) = 0;
};

class TZDXExprSyntax {
 public:
  // The rules that remember their outcome per token.
  enum TRule : std::uint8_t {
    ruSearchCondition,
    ruBooleanTerm,
    ruBooleanFactor,
    ruBooleanTest,
    ruBooleanPrimary,
    ruPredicate,
    ruOperand,
    ruValueExpression,
    ruNumericValueExpression,
    ruTerm,
    ruFactor,
    ruNumericPrimary,
    ruValueExpressionPrimary,
    ruColumnReference,
    ruSubqueryOneRowOneField,
    ruSubqueryOneField,
    ruSubqueryAny,
    ruStringValueExpression,
    ruConcatenation,
    ruCharacterPrimary,
    ruDateArithmetic,
    ruDateTimeValueFunction,
    ruNumericFunction,
    ruStringFunction,
    ruSetFunction,
    ruCaseExpression,
    ruCast,
    ruCount
  };

  // Rule activations deeper than this raise 30527 at the current token. Every
  // construct of the dialect nests at least 250 times within it.
  static constexpr std::int32_t MaxRuleDepth = 4000;
  // Trees deeper than this raise 30527 too. Chains of OR, '*' and '/' deepen the
  // tree without nesting the text, and whoever walks the tree later (building,
  // evaluating, freeing) recurses once per level.
  static constexpr std::int32_t MaxTreeDepth = 2000;

  // Tokens are those of one command and must outlive this object. Query may be
  // nullptr (the bracket rule above).
  TZDXExprSyntax(const std::vector<TToken>& Tokens, std::int32_t NumTokens, TZDXQuerySyntax* Query);
  TZDXExprSyntax(const TZDXExprSyntax&) = delete;
  TZDXExprSyntax& operator=(const TZDXExprSyntax&) = delete;

  // The entry rules: each starts at Start and returns the item it settled on, or -1
  // (the rule yields nothing); Position() is then the first token after it.
  std::int32_t SearchCondition(std::int32_t Start);
  std::int32_t ValueExpression(std::int32_t Start);
  std::int32_t RowSubquery(std::int32_t Start);
  std::int32_t Position() const { return FPos; }
  // Frees the tables the pass needed while it tried alternatives; the settled
  // items, Position() and the token reads stay. No entry rule may run afterwards.
  void ReleaseWorkspace();
  // The pass read a parameter's value, not only its type and nullness (the
  // ESCAPE character): its outcome holds for that value alone.
  bool ReadParameterValue() const { return FReadParameterValue; }

  const TSyntaxItem& Item(std::int32_t No) const { return FItems[No]; }
  std::int32_t ItemCount() const { return static_cast<std::int32_t>(FItems.size()); }
  std::int32_t Child(const TSyntaxItem& Item, std::int32_t No) const {
    return FChildren[Item.FirstChild + No];
  }
  // The token at No; past the end an empty tktNone token at the last token's place.
  const TToken& TokenAt(std::int32_t No) const;
  std::int32_t NumTokens() const { return FNumTokens; }

  // The current token's text, line and column for a message.
  [[noreturn]] void RaiseAt(std::int32_t TokenNo, const TZDXError& Error) const;
  [[noreturn]] void RaiseExpected(std::int32_t TokenNo, const TZDXError& Error,
                                  std::string_view Expected) const;
  [[noreturn]] void RaiseArgument(std::int32_t TokenNo, const TZDXError& Error,
                                  std::string_view Function) const;

 private:
  // All zero (as the table grows) is "not tried yet", so growing is a plain fill.
  struct TMemo {
    std::int32_t End;  // 0 not tried yet, -1 failed, else 1 + the position after it
    std::int32_t Item;
  };
  [[noreturn]] void RaiseNestedTooDeeply();

  // Runs Body once per (Rule, position) and replays its outcome afterwards. Body
  // returns an item or -1 and leaves FPos after what it read; on -1 the position
  // is put back here.
  template <class TBody>
  std::int32_t Memo(TRule Rule, TBody&& Body);

  // Items.
  std::int32_t Make(TSyntaxKind Kind, const std::int32_t* Children = nullptr,
                    std::int32_t Count = 0);
  std::int32_t Make(TSyntaxKind Kind, std::initializer_list<std::int32_t> Children);
  std::int32_t Make(TSyntaxKind Kind, const std::vector<std::int32_t>& Children) {
    return Make(Kind, Children.data(), static_cast<std::int32_t>(Children.size()));
  }
  TSyntaxItem& Last() { return FItems.back(); }

  // Tokens.
  const TToken& Cur() const { return TokenAt(FPos); }
  bool AtEnd() const { return FPos >= FNumTokens; }
  bool IsWord(TReservedWord Word) const { return TokenIsReservedWord(Cur(), Word); }
  bool IsWordAt(std::int32_t No, TReservedWord Word) const {
    return TokenIsReservedWord(TokenAt(No), Word);
  }
  // An operator symbol: an unquoted token of kind tktString with exactly this text.
  bool IsSymbol(std::string_view Symbol) const;
  bool IsKind(TTokenType Kind) const { return Cur().TokenType == Kind; }
  bool Accept(TReservedWord Word);
  bool AcceptSymbol(std::string_view Symbol);
  bool AcceptKind(TTokenType Kind);
  void Expect(TTokenType Kind, const TZDXError& Error, std::string_view Expected);
  void Expect(TReservedWord Word, const TZDXError& Error, std::string_view Expected);
  // The bound value of a parameter token at No; nullptr for any other token.
  const TZDXVariant* ParamAt(std::int32_t No) const;

  // Search conditions and predicates (ZDXExprSyntax.cpp).
  std::int32_t ParseSearchCondition();
  std::int32_t ParseBooleanTerm();
  std::int32_t ParseBooleanFactor();
  std::int32_t ParseBooleanTest();
  std::int32_t ParseBooleanPrimary();
  std::int32_t ParsePredicate();
  std::int32_t ParseQuantifiedComparison();
  std::int32_t ParseComparisonPredicate();
  std::int32_t ParseLikePredicate();
  std::int32_t ParseNullPredicate();
  std::int32_t ParseBetweenPredicate();
  std::int32_t ParseInPredicate();
  std::int32_t ParseExistsPredicate();
  std::int32_t ParseOperand();
  TZDXDataOperator ParseComparisonOperator();
  std::uint8_t ParseQuantifier();
  // The query that starts at the current SELECT; FPos moves after it.
  void SkipQuery();
  // The first token at or after From that is no '('. Runs of '(' are walked once,
  // however many of their positions ask.
  std::int32_t ParenthesesEnd(std::int32_t From);

  // Value expressions, primaries and literals (ZDXExprSyntaxValues.cpp).
  std::int32_t ParseValueExpression();
  std::int32_t ParseNumericValueExpression();
  std::int32_t ParseTerm();
  // Term, read after a "-", with the sign its first factor took put around it.
  std::int32_t NegatedTerm(std::int32_t Term);
  std::int32_t ParseFactor();
  std::int32_t ParseNumericPrimary();
  std::int32_t ParseValueExpressionPrimary();
  std::int32_t ParseUnsignedLiteral();
  std::int32_t ParseNumericLiteral();
  std::int32_t ParseColumnReference();
  std::int32_t ParseSubquery(bool MustHaveOneRow, bool MustHaveOneField);
  std::int32_t ParseBooleanLiteral();
  std::int32_t ParseNullLiteral();
  std::int32_t ParseStringValueExpression();
  std::int32_t ParseConcatenation();
  std::int32_t ParseCharacterPrimary();
  std::int32_t ParseGeneralLiteral();
  std::int32_t ParseStringLiteral();
  std::int32_t ParseDateTimeLiteral();
  std::int32_t ParseDateArithmetic();
  std::int32_t MakeLiteral(TLiteralKind Kind);

  // Function calls, CASE, COALESCE and CAST (ZDXExprSyntaxFunctions.cpp).
  std::int32_t ParseCountAll();
  std::int32_t ParseSetFunction();
  std::int32_t ParseCast();
  std::int32_t ParseNumericFunction();
  std::int32_t ParsePositionFunction();
  std::int32_t ParseExtractFunction();
  std::int32_t ParseLengthFunction();
  std::int32_t ParseLastAutoincFunction();
  std::int32_t ParseMathFunction();
  std::int32_t ParseOneArgumentMathFunction(TZDXDataOperator Op, std::string_view Name);
  std::int32_t ParsePowerFunction();
  std::int32_t ParseRoundFunction();
  std::int32_t ParseStringFunction();
  std::int32_t ParseDateTimeValueFunction();
  std::int32_t ParseToDateFunction();
  std::int32_t ParseCaseExpression();
  std::int32_t ParseCoalesce();
  std::int32_t ParseCase();
  std::int32_t ParseMimeToBinFunction();

  const std::vector<TToken>& FTokens;
  const std::int32_t FNumTokens;
  TZDXQuerySyntax* FQuery;
  TToken FEndToken;
  std::int32_t FPos = 0;
  std::int32_t FDepth = 0;
  bool FReadParameterValue = false;
  std::vector<TSyntaxItem> FItems;
  std::vector<std::int32_t> FChildren;
  // Outcomes by (position - FBase) * ruCount + rule; grows with the positions reached.
  std::vector<TMemo> FMemo;
  std::int32_t FBase = 0;
  // Where each sub-query that was skipped once ends, by its SELECT's position.
  std::vector<std::int32_t> FQueryEnd;
  // ParenthesesEnd by (position - FBase); 0 where not known yet.
  std::vector<std::int32_t> FParenthesesEnd;
};

template <class TBody>
inline std::int32_t TZDXExprSyntax::Memo(TRule Rule, TBody&& Body) {
  const std::int32_t start = FPos;
  const std::size_t slot = static_cast<std::size_t>(start - FBase) * ruCount + Rule;
  // Most expressions span a few tokens: the table grows a few positions at a time
  // (the vector's own doubling keeps long ones linear).
  if (slot >= FMemo.size()) FMemo.resize(slot + 1 + ruCount * 4, TMemo{0, 0});
  if (FMemo[slot].End != 0) {
    if (FMemo[slot].End == -1) return -1;
    FPos = FMemo[slot].End - 1;
    return FMemo[slot].Item;
  }
  // An exception ends the whole parse, so the depth need not be restored on it.
  if (++FDepth > MaxRuleDepth) RaiseNestedTooDeeply();
  const std::int32_t item = Body();
  --FDepth;
  if (item < 0) FPos = start;
  // Body may have grown the table; the slot is looked up again by number.
  FMemo[slot] = TMemo{item < 0 ? -1 : FPos + 1, item};
  return item;
}
