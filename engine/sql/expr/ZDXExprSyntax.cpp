// The syntax pass's machinery (tokens, items, remembered outcomes, the depth bound,
// messages) and its rules for search conditions and predicates. Value expressions
// are in ZDXExprSyntaxValues.cpp, function calls in ZDXExprSyntaxFunctions.cpp.
#include "engine/sql/expr/ZDXExprSyntax.h"

#include "engine/sql/lexer/ZDXSQLErrors.h"

// --- machinery ----------------------------------------------------------------------

TZDXExprSyntax::TZDXExprSyntax(const std::vector<TToken>& Tokens, std::int32_t NumTokens,
                               TZDXQuerySyntax* Query)
    : FTokens(Tokens), FNumTokens(NumTokens), FQuery(Query) {
  FEndToken.TokenType = tktNone;
  if (FNumTokens > 0) {
    FEndToken.LineNum = FTokens[FNumTokens - 1].LineNum;
    FEndToken.ColumnNum = FTokens[FNumTokens - 1].ColumnNum;
  } else {
    FEndToken.LineNum = 1;
    FEndToken.ColumnNum = 1;
  }
}

// Swapping with empty vectors frees their capacity, which clear would keep; FItems and FChildren
// stay because the settled tree lives there.
void TZDXExprSyntax::ReleaseWorkspace() {
  std::vector<TMemo>().swap(FMemo);
  std::vector<std::int32_t>().swap(FQueryEnd);
  std::vector<std::int32_t>().swap(FParenthesesEnd);
}

const TToken& TZDXExprSyntax::TokenAt(std::int32_t No) const {
  // Any number outside 0..FNumTokens-1, negative ones included, answers the end token.
  return No >= 0 && No < FNumTokens ? FTokens[No] : FEndToken;
}

std::int32_t TZDXExprSyntax::Make(TSyntaxKind Kind, const std::int32_t* Children,
                                  std::int32_t Count) {
  TSyntaxItem item{};
  item.Kind = Kind;
  item.FirstChild = static_cast<std::int32_t>(FChildren.size());
  item.ChildCount = Count;
  // A leaf has depth 1, any other item one more than its deepest child, so children of depths 1
  // and 3 give 4.
  for (std::int32_t i = 0; i < Count; ++i)
    if (FItems[Children[i]].Depth >= item.Depth) item.Depth = FItems[Children[i]].Depth + 1;
  // Checked before anything is appended, so a too-deep item leaves FItems and FChildren unchanged.
  if (item.Depth > MaxTreeDepth) RaiseNestedTooDeeply();
  FChildren.insert(FChildren.end(), Children, Children + Count);
  FItems.push_back(item);
  return static_cast<std::int32_t>(FItems.size()) - 1;
}

std::int32_t TZDXExprSyntax::Make(TSyntaxKind Kind, std::initializer_list<std::int32_t> Children) {
  return Make(Kind, Children.begin(), static_cast<std::int32_t>(Children.size()));
}

bool TZDXExprSyntax::IsSymbol(std::string_view Symbol) const {
  const TToken& token = Cur();
  return token.TokenType == tktString && token.Text == Symbol;
}

bool TZDXExprSyntax::Accept(TReservedWord Word) {
  if (!IsWord(Word)) return false;
  ++FPos;
  return true;
}

bool TZDXExprSyntax::AcceptSymbol(std::string_view Symbol) {
  if (!IsSymbol(Symbol)) return false;
  ++FPos;
  return true;
}

bool TZDXExprSyntax::AcceptKind(TTokenType Kind) {
  // AtEnd comes first because the end token is tktNone, which IsKind alone would accept and step
  // past FNumTokens.
  if (AtEnd() || !IsKind(Kind)) return false;
  ++FPos;
  return true;
}

void TZDXExprSyntax::Expect(TTokenType Kind, const TZDXError& Error, std::string_view Expected) {
  if (!AcceptKind(Kind)) RaiseExpected(FPos, Error, Expected);
}

void TZDXExprSyntax::Expect(TReservedWord Word, const TZDXError& Error, std::string_view Expected) {
  if (!Accept(Word)) RaiseExpected(FPos, Error, Expected);
}

const TZDXVariant* TZDXExprSyntax::ParamAt(std::int32_t No) const {
  const TToken& token = TokenAt(No);
  return token.TokenType == tktParameter ? token.ParamValue : nullptr;
}

void TZDXExprSyntax::RaiseAt(std::int32_t TokenNo, const TZDXError& Error) const {
  const TToken& token = TokenAt(TokenNo);
  // Messages with a found token name it first; the others start with the place.
  const std::string_view text = Error.Text;
  if (text.find("%s") != std::string_view::npos)
    throw EZDXException(Error, {token.Text, token.LineNum, token.ColumnNum});
  throw EZDXException(Error, {token.LineNum, token.ColumnNum});
}

void TZDXExprSyntax::RaiseExpected(std::int32_t TokenNo, const TZDXError& Error,
                                   std::string_view Expected) const {
  const TToken& token = TokenAt(TokenNo);
  throw EZDXException(Error, {Expected, token.Text, token.LineNum, token.ColumnNum});
}

void TZDXExprSyntax::RaiseArgument(std::int32_t TokenNo, const TZDXError& Error,
                                   std::string_view Function) const {
  const TToken& token = TokenAt(TokenNo);
  throw EZDXException(Error, {Function, token.LineNum, token.ColumnNum});
}

// --- entry rules ----------------------------------------------------------------------

std::int32_t TZDXExprSyntax::SearchCondition(std::int32_t Start) {
  // The memo and parentheses tables are indexed from FBase, so a new start empties them; FItems
  // and FQueryEnd, indexed absolutely, are kept, so items made by an earlier entry stay valid.
  FPos = FBase = Start;
  FMemo.clear();
  FParenthesesEnd.clear();
  return ParseSearchCondition();
}

std::int32_t TZDXExprSyntax::ValueExpression(std::int32_t Start) {
  FPos = FBase = Start;
  FMemo.clear();
  FParenthesesEnd.clear();
  return ParseValueExpression();
}

std::int32_t TZDXExprSyntax::RowSubquery(std::int32_t Start) {
  FPos = FBase = Start;
  FMemo.clear();
  FParenthesesEnd.clear();
  return ParseSubquery(false, false);
}

// --- search conditions ------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseSearchCondition() {
  // OR chains grow to the left: a OR b OR c gives Or(Or(a, b), c), one tree level per OR.
  return Memo(ruSearchCondition, [&] {
    std::int32_t left = ParseBooleanTerm();
    if (left < 0) return -1;
    while (Accept(rwOR)) {
      const std::int32_t right = ParseBooleanTerm();
      // Once OR is consumed a term must follow; there is no backtracking before the OR.
      if (right < 0) RaiseAt(FPos, ZDXErrParseOrOperand);
      left = Make(TSyntaxKind::Or, {left, right});
    }
    return left;
  });
}

std::int32_t TZDXExprSyntax::ParseBooleanTerm() {
  return Memo(ruBooleanTerm, [&] {
    const std::int32_t first = ParseBooleanFactor();
    // A single factor stays bare; more go into one flat And, so a AND b AND c is And(a, b, c).
    if (first < 0 || !IsWord(rwAND)) return first;
    std::vector<std::int32_t> factors{first};
    while (Accept(rwAND)) {
      const std::int32_t next = ParseBooleanFactor();
      if (next < 0) RaiseAt(FPos, ZDXErrParseAndOperand);
      factors.push_back(next);
    }
    return Make(TSyntaxKind::And, factors);
  });
}

std::int32_t TZDXExprSyntax::ParseBooleanFactor() {
  return Memo(ruBooleanFactor, [&] {
    // NOT without a test after it yields -1, and Memo puts FPos back before the NOT.
    const bool negated = Accept(rwNOT);
    const std::int32_t test = ParseBooleanTest();
    if (test < 0 || !negated) return test;
    return Make(TSyntaxKind::Not, {test});
  });
}

std::int32_t TZDXExprSyntax::ParseBooleanTest() {
  return Memo(ruBooleanTest, [&]() -> std::int32_t {
    const std::int32_t primary = ParseBooleanPrimary();
    if (primary < 0 || !Accept(rwIS)) return primary;
    const bool negated = Accept(rwNOT);
    // IS TRUE keeps the primary and IS NOT TRUE negates it, IS FALSE negates and IS NOT FALSE
    // keeps it, IS UNKNOWN becomes IsNull and IS NOT UNKNOWN IsNotNull. a IS TRUE gets here
    // because ParseNullPredicate failed at TRUE and the primary fell back to the operand a.
    if (Accept(rwTRUE)) return negated ? Make(TSyntaxKind::Not, {primary}) : primary;
    if (Accept(rwFALSE)) return negated ? primary : Make(TSyntaxKind::Not, {primary});
    if (Accept(rwUNKNOWN))
      return Make(negated ? TSyntaxKind::IsNotNull : TSyntaxKind::IsNull, {primary});
    RaiseExpected(FPos, ZDXErrParseTruthValue, "TRUE, FALSE or UNKNOWN");
  });
}

std::int32_t TZDXExprSyntax::ParseBooleanPrimary() {
  return Memo(ruBooleanPrimary, [&] {
    // A predicate first; then a parenthesized search condition, taken only when its ')' follows;
    // otherwise back to the start and read as an operand, so a bare value or sub-query can stand
    // as a boolean primary.
    const std::int32_t start = FPos;
    std::int32_t found = ParsePredicate();
    if (found >= 0) return found;
    if (AcceptKind(tktLeftParenthesis)) {
      found = ParseSearchCondition();
      if (found >= 0 && AcceptKind(tktRightParenthesis)) return found;
    }
    FPos = start;
    return ParseOperand();
  });
}

std::int32_t TZDXExprSyntax::ParsePredicate() {
  return Memo(ruPredicate, [&] {
    const std::int32_t start = FPos;
    using TAlternative = std::int32_t (TZDXExprSyntax::*)();
    // The first alternative that fits wins, so this order decides the reading.
    static constexpr TAlternative alternatives[] = {
        &TZDXExprSyntax::ParseBooleanLiteral,      &TZDXExprSyntax::ParseQuantifiedComparison,
        &TZDXExprSyntax::ParseComparisonPredicate, &TZDXExprSyntax::ParseLikePredicate,
        &TZDXExprSyntax::ParseNullPredicate,       &TZDXExprSyntax::ParseBetweenPredicate,
        &TZDXExprSyntax::ParseInPredicate,         &TZDXExprSyntax::ParseExistsPredicate};
    for (TAlternative alternative : alternatives) {
      // The alternatives are not memoized and may leave FPos anywhere on failure, so each restarts
      // at start; their ParseOperand calls are memoized, so a shared left operand is read once and
      // replayed.
      FPos = start;
      const std::int32_t found = (this->*alternative)();
      if (found >= 0) return found;
    }
    FPos = start;
    return -1;
  });
}

std::int32_t TZDXExprSyntax::ParseOperand() {
  return Memo(ruOperand, [&] {
    const std::int32_t start = FPos;
    // Tried in order: a one-row one-field sub-query, then NULL, then any value expression, each
    // from start.
    std::int32_t found = ParseSubquery(true, true);
    if (found < 0) {
      FPos = start;
      found = ParseNullLiteral();
    }
    if (found < 0) {
      FPos = start;
      found = ParseValueExpression();
    }
    return found;
  });
}

TZDXDataOperator TZDXExprSyntax::ParseComparisonOperator() {
  static constexpr struct {
    std::string_view Text;
    TZDXDataOperator Op;
  } operators[] = {{"=", doEQ}, {"<>", doNE}, {"<", doLT}, {">", doGT}, {"<=", doLE}, {">=", doGE}};
  for (const auto& entry : operators)
    if (AcceptSymbol(entry.Text)) return entry.Op;
  return doUNDEFINED;
}

// 1 for ALL, 2 for ANY and SOME (the nodes' qALL and qANY), 0 for none.
std::uint8_t TZDXExprSyntax::ParseQuantifier() {
  if (Accept(rwALL)) return 1;
  if (Accept(rwANY) || Accept(rwSOME)) return 2;
  return 0;
}

std::int32_t TZDXExprSyntax::ParseQuantifiedComparison() {
  const std::int32_t operand = ParseOperand();
  if (operand < 0) return -1;
  const TZDXDataOperator op = ParseComparisonOperator();
  if (op == doUNDEFINED) return -1;
  const std::uint8_t quantifier = ParseQuantifier();
  // Without a quantifier this fails and ParsePredicate tries a plain comparison, which replays the
  // operand from the memo.
  if (quantifier == 0) return -1;
  // One field is required, but any number of rows.
  const std::int32_t subquery = ParseSubquery(false, true);
  if (subquery < 0) return -1;
  const std::int32_t item = Make(TSyntaxKind::QuantifiedCompare, {operand, subquery});
  Last().Op = op;
  Last().Extra = quantifier;
  return item;
}

std::int32_t TZDXExprSyntax::ParseComparisonPredicate() {
  const std::int32_t left = ParseOperand();
  if (left < 0) return -1;
  const TZDXDataOperator op = ParseComparisonOperator();
  if (op == doUNDEFINED) return -1;
  const std::int32_t right = ParseOperand();
  if (right < 0) return -1;
  const std::int32_t item = Make(TSyntaxKind::Comparison, {left, right});
  Last().Op = op;
  return item;
}

std::int32_t TZDXExprSyntax::ParseLikePredicate() {
  const std::int32_t value = ParseOperand();
  if (value < 0) return -1;
  const bool negated = Accept(rwNOT);
  // NOT without LIKE after it fails the alternative; ParsePredicate restores FPos.
  if (!Accept(rwLIKE)) return -1;
  const std::int32_t pattern = ParseOperand();
  if (pattern < 0) return -1;
  std::int32_t escape = -1;
  if (Accept(rwESCAPE)) {
    // One character: the token's text, or a parameter's value as text.
    const TZDXVariant* param = ParamAt(FPos);
    std::size_t length = 0;
    if (param != nullptr) {
      // Reading the value ties the pass's outcome to it; ReadParameterValue then reports true.
      FReadParameterValue = true;
      length = param->IsNull() ? 0 : param->AsWideString().size();
    } else if (!AtEnd()) {
      // Counts UTF-8 characters as the bytes that are not continuation bytes (10xxxxxx): the bytes
      // 0xC3 0xA9 of é count 1.
      for (const char c : Cur().Text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    // A null parameter and the end of the command both leave length 0 and raise the same error.
    if (length != 1) RaiseAt(FPos, ZDXErrParseEscapeLength);
    // The escape's token number goes to Token2 and FPos steps past it.
    escape = FPos++;
  }
  const std::int32_t item = Make(TSyntaxKind::Like, {value, pattern});
  Last().Negated = negated;
  Last().Token2 = escape;
  return item;
}

std::int32_t TZDXExprSyntax::ParseNullPredicate() {
  const std::int32_t operand = ParseOperand();
  if (operand < 0 || !Accept(rwIS)) return -1;
  const bool negated = Accept(rwNOT);
  if (!Accept(rwNULL)) return -1;
  return Make(negated ? TSyntaxKind::IsNotNull : TSyntaxKind::IsNull, {operand});
}

std::int32_t TZDXExprSyntax::ParseBetweenPredicate() {
  const std::int32_t value = ParseOperand();
  if (value < 0) return -1;
  const bool negated = Accept(rwNOT);
  if (!Accept(rwBETWEEN)) return -1;
  const std::int32_t low = ParseOperand();
  if (low < 0 || !Accept(rwAND)) return -1;
  const std::int32_t high = ParseOperand();
  if (high < 0) return -1;
  const std::int32_t item = Make(TSyntaxKind::Between, {value, low, high});
  Last().Negated = negated;
  return item;
}

// IN is no word of any other construct that may stand here, so once it is read the
// list must be complete: a missing '(' or ',' or element is an error at that token.
std::int32_t TZDXExprSyntax::ParseInPredicate() {
  const std::int32_t value = ParseOperand();
  if (value < 0) return -1;
  const bool negated = Accept(rwNOT);
  if (!Accept(rwIN)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseInOpen, "(");
  std::int32_t item;
  // A sub-query item has no children and keeps the SELECT's token number; Negated stays false, so
  // any number of rows is allowed.
  if (IsWord(rwSELECT)) {
    const std::int32_t subquery = Make(TSyntaxKind::Subquery);
    Last().Token = FPos;
    Last().Flag2 = true;  // one field, any number of rows
    SkipQuery();
    Expect(tktRightParenthesis, ZDXErrParseInSubqueryClose, ")");
    item = Make(TSyntaxKind::InSubquery, {value, subquery});
  } else {
    // The tested value comes first, then the elements in order: x IN (1, 2) gives InList(x, 1, 2).
    std::vector<std::int32_t> children{value};
    for (;;) {
      const std::int32_t element = ParseValueExpression();
      if (element < 0) RaiseAt(FPos, ZDXErrParseInListValue);
      children.push_back(element);
      if (AcceptKind(tktRightParenthesis)) break;
      Expect(tktComma, ZDXErrParseInListComma, ",");
    }
    item = Make(TSyntaxKind::InList, children);
  }
  FItems[item].Negated = negated;
  return item;
}

std::int32_t TZDXExprSyntax::ParseExistsPredicate() {
  if (!Accept(rwEXISTS)) return -1;
  // Any number of '(' may wrap the query and as many ')' must follow it: EXISTS ((SELECT ...))
  // reads two of each.
  std::int32_t parentheses = 0;
  while (AcceptKind(tktLeftParenthesis)) ++parentheses;
  if (!IsWord(rwSELECT)) RaiseExpected(FPos, ZDXErrParseExistsSelect, "SELECT");
  // Negated and Flag2 stay false: any number of rows and fields.
  const std::int32_t subquery = Make(TSyntaxKind::Subquery);
  Last().Token = FPos;
  SkipQuery();
  for (; parentheses > 0; --parentheses)
    if (!AcceptKind(tktRightParenthesis)) RaiseAt(FPos, ZDXErrParseExistsParenthesis);
  return Make(TSyntaxKind::Exists, {subquery});
}

void TZDXExprSyntax::SkipQuery() {
  const std::int32_t start = FPos;
  // Ends are kept by the SELECT's absolute position across entry rules, so a query reached again
  // by another alternative is skipped once.
  if (static_cast<std::size_t>(start) < FQueryEnd.size() && FQueryEnd[start] >= 0) {
    FPos = FQueryEnd[start];
    return;
  }
  std::int32_t end;
  if (FQuery != nullptr) {
    end = FQuery->SkipQuery(FTokens, FNumTokens, start);
    // An answer at or before start, or past the end, is taken as the end of the command.
    if (end <= start || end > FNumTokens) end = FNumTokens;
  } else {
    // Without a query syntax the scan stops at the first ')' that closes no '(' opened after
    // start, or at the end, without consuming it: in SELECT a FROM t WHERE b IN (1, 2)) the ')'
    // after 2 brings depth back to 0 and the next one stops it.
    std::int32_t depth = 0;
    end = start;
    for (; end < FNumTokens; ++end) {
      const TTokenType kind = FTokens[end].TokenType;
      if (kind == tktLeftParenthesis) {
        ++depth;
      } else if (kind == tktRightParenthesis) {
        if (depth == 0) break;
        --depth;
      }
    }
  }
  if (FQueryEnd.size() <= static_cast<std::size_t>(start)) FQueryEnd.resize(start + 1, -1);
  FQueryEnd[start] = end;
  FPos = end;
}

void TZDXExprSyntax::RaiseNestedTooDeeply() {
  // Zeroed before throwing because entry rules do not reset it and Memo skips its decrement when
  // an exception passes through.
  FDepth = 0;
  RaiseAt(FPos, ZDXErrParseNestedTooDeeply);
}

std::int32_t TZDXExprSyntax::ParenthesesEnd(std::int32_t From) {
  // Walks the run of '(' from From and jumps to a known end as soon as a position in the run has
  // one. With '(' at 10, 11 and 12, a value at 13 and FBase 10, a first call from 10 stores 13 in
  // slots 0 to 2, and a later call from 11 answers 13 at its first step.
  std::int32_t end = From;
  while (TokenAt(end).TokenType == tktLeftParenthesis) {
    const std::size_t known = static_cast<std::size_t>(end - FBase);
    if (known < FParenthesesEnd.size() && FParenthesesEnd[known] > 0) {
      end = FParenthesesEnd[known];
      break;
    }
    ++end;
  }
  if (end > From) {
    const std::size_t last = static_cast<std::size_t>(end - FBase);
    if (FParenthesesEnd.size() < last) FParenthesesEnd.resize(last, 0);
    // Slots from From up to where the walk jumped were all unknown, so the fill stops at the first
    // known one.
    for (std::int32_t p = From; p < end && FParenthesesEnd[p - FBase] == 0; ++p)
      FParenthesesEnd[p - FBase] = end;
  }
  return end;
}
