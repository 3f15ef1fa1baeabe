// The syntax pass's rules for value expressions: arithmetic, concatenation, date
// arithmetic, primaries, literals, column references and sub-queries as values.
#include "engine/sql/expr/ZDXExprSyntax.h"

#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXTypesDateTime.h"
#include "platform/rtl/DateTime.h"

namespace {

// Texts of operator tokens; a word of kind tktString with such a text is no name.
bool IsOperatorText(std::string_view Text) {
  static constexpr std::string_view symbols[] = {"+",  "-",  "*",  "/",  "=", "<", ">",
                                                 "<=", ">=", "<>", "||", "|", ":", "?"};
  for (std::string_view symbol : symbols)
    if (Text == symbol) return true;
  return false;
}

// The tokens with which a condition goes on after a value: a comparison operator,
// a predicate's word, AND, OR.
bool ContinuesCondition(const TToken& Token) {
  // Comparison operators come as tktString tokens and are matched by text; every other
  // continuation is a reserved word, so a string token that is no comparison, such as "+", never
  // continues a condition.
  if (Token.TokenType == tktString) {
    for (std::string_view op : {"=", "<>", "<", ">", "<=", ">="})
      if (Token.Text == op) return true;
    return false;
  }
  for (TReservedWord word : {rwIS, rwNOT, rwLIKE, rwBETWEEN, rwIN, rwAND, rwOR})
    if (TokenIsReservedWord(Token, word)) return true;
  return false;
}

}  // namespace

// Turns the current token into a Literal item and steps past it; Extra keeps the kind, which
// ParseNumericPrimary reads back to tell numbers from other constants.
std::int32_t TZDXExprSyntax::MakeLiteral(TLiteralKind Kind) {
  const std::int32_t item = Make(TSyntaxKind::Literal);
  Last().Token = FPos++;
  Last().Extra = static_cast<std::uint8_t>(Kind);
  return item;
}

// Tries the value shapes in a fixed order and takes the first that parses, so the order decides
// between readings. For example, 'a' + 'b' fails as a number (a string literal is no numeric
// primary) and reaches the string rules as a Concat. On -1, FPos is left where the last
// alternative stopped, and callers reset it.
std::int32_t TZDXExprSyntax::ParseValueExpression() {
  return Memo(ruValueExpression, [&] {
    const std::int32_t start = FPos;
    using TAlternative = std::int32_t (TZDXExprSyntax::*)();
    static constexpr TAlternative alternatives[] = {
        &TZDXExprSyntax::ParseNumericValueExpression, &TZDXExprSyntax::ParseDateArithmetic,
        &TZDXExprSyntax::ParseDateTimeValueFunction,  &TZDXExprSyntax::ParseStringValueExpression,
        &TZDXExprSyntax::ParseBooleanLiteral,         &TZDXExprSyntax::ParseNullLiteral,
        &TZDXExprSyntax::ParseMimeToBinFunction};
    for (TAlternative alternative : alternatives) {
      // Every alternative starts at the same token, since a failed one may have moved FPos.
      FPos = start;
      const std::int32_t found = (this->*alternative)();
      if (found >= 0) return found;
    }
    return -1;
  });
}

// --- arithmetic -------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseNumericValueExpression() {
  return Memo(ruNumericValueExpression, [&] {
    const std::int32_t first = ParseTerm();
    if (first < 0) return -1;
    // A following "||" makes the whole a concatenation, read by the string rules.
    if (!IsSymbol("+") && !IsSymbol("-")) return IsSymbol("||") ? -1 : first;
    // Subtraction is kept as the sum of a negated term: a - b + c gives Sum(a, Negate(b), c).
    std::vector<std::int32_t> terms{first};
    while (IsSymbol("+") || IsSymbol("-")) {
      // The sign is read by the term's factor: a - b is the sum of a and -b.
      const bool minus = IsSymbol("-");
      const std::int32_t term = ParseTerm();
      if (term < 0) return -1;
      terms.push_back(minus ? NegatedTerm(term) : term);
    }
    // This also applies after several terms: in a + b || c the string rules, which read "+" as
    // concatenation too, take the whole.
    if (IsSymbol("||")) return -1;
    return Make(TSyntaxKind::Sum, terms);
  });
}

std::int32_t TZDXExprSyntax::NegatedTerm(std::int32_t Term) {
  // a - b * c subtracts the product: the sign the term's first factor took goes
  // around the whole term, as a sum steps over a negation by subtracting its
  // operand, which fits 64 bits where -b need not (b the smallest integer). A
  // number written out negates safely; the term keeps its sign there.
  std::vector<std::int32_t> chain;
  // Walks down the left side of products and quotients to the first factor: for -b * c / d the
  // chain holds the Divide, then the Multiply, and at stops on Negate(b).
  std::int32_t at = Term;
  while (FItems[at].Kind == TSyntaxKind::Multiply || FItems[at].Kind == TSyntaxKind::Divide) {
    chain.push_back(at);
    at = Child(FItems[at], 0);
  }
  // With no product or quotient, or a first factor with no sign, the term stays as it is.
  if (chain.empty() || FItems[at].Kind != TSyntaxKind::Negate) return Term;
  std::int32_t operand = Child(FItems[at], 0);
  const TSyntaxItem& first = FItems[operand];
  if (first.Kind == TSyntaxKind::Literal && static_cast<TLiteralKind>(first.Extra) != TLiteralKind::Parameter)
    return Term;
  // New items: the term's own stay as they are for other rules that read it.
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    // Rebuilt from the innermost step out, each step with its own right operand: the example above
    // becomes Divide(Multiply(b, c), d), with Negate around it.
    const TSyntaxKind kind = FItems[*step].Kind;
    const std::int32_t right = Child(FItems[*step], 1);
    operand = Make(kind, {operand, right});
  }
  return Make(TSyntaxKind::Negate, {operand});
}

// Left-associative: a * b / c becomes Divide(Multiply(a, b), c). A missing factor after an
// operator fails the whole term instead of keeping the part already read.
std::int32_t TZDXExprSyntax::ParseTerm() {
  return Memo(ruTerm, [&] {
    std::int32_t left = ParseFactor();
    while (left >= 0 && (IsSymbol("*") || IsSymbol("/"))) {
      const TSyntaxKind kind = IsSymbol("*") ? TSyntaxKind::Multiply : TSyntaxKind::Divide;
      ++FPos;
      const std::int32_t right = ParseFactor();
      if (right < 0) return -1;
      left = Make(kind, {left, right});
    }
    return left;
  });
}

// A "+" is consumed and leaves no item, while a "-" wraps the primary in Negate.
std::int32_t TZDXExprSyntax::ParseFactor() {
  return Memo(ruFactor, [&] {
    // ParseSign: one sign at most.
    const bool minus = IsSymbol("-");
    if (minus || IsSymbol("+")) ++FPos;
    const std::int32_t primary = ParseNumericPrimary();
    if (primary < 0 || !minus) return primary;
    return Make(TSyntaxKind::Negate, {primary});
  });
}

// Items other than literals (columns, sub-queries, CASE, parenthesised values) pass whatever their
// type. A literal passes only as an integer, a float, or a parameter whose bound value is numeric,
// and a rejected literal fails without trying ParseNumericFunction.
std::int32_t TZDXExprSyntax::ParseNumericPrimary() {
  return Memo(ruNumericPrimary, [&] {
    const std::int32_t start = FPos;
    const std::int32_t found = ParseValueExpressionPrimary();
    if (found >= 0) {
      // A constant that is no number is not a numeric primary.
      const TSyntaxItem& item = FItems[found];
      if (item.Kind != TSyntaxKind::Literal) return found;
      const auto kind = static_cast<TLiteralKind>(item.Extra);
      if (kind == TLiteralKind::Integer || kind == TLiteralKind::Float) return found;
      if (kind == TLiteralKind::Parameter) {
        const TZDXVariant* value = ParamAt(item.Token);
        if (value != nullptr && value->IsNumericDataType()) return found;
      }
      return -1;
    }
    FPos = start;
    return ParseNumericFunction();
  });
}

// --- primaries ---------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseValueExpressionPrimary() {
  return Memo(ruValueExpressionPrimary, [&] {
    const std::int32_t start = FPos;
    std::int32_t found = ParseUnsignedLiteral();
    if (found >= 0) return found;
    FPos = start;
    if ((found = ParseColumnReference()) >= 0) return found;
    FPos = start;
    if ((found = ParseCountAll()) >= 0) return found;
    FPos = start;
    // A sub-query is tried before the parenthesised value, so (SELECT ...) becomes a Subquery item
    // rather than a value expression in parentheses.
    if ((found = ParseSubquery(false, true)) >= 0) return found;
    FPos = start;
    if ((found = ParseCaseExpression()) >= 0) return found;
    FPos = start;
    // A value in parentheses yields the inner item itself; no item marks the parentheses.
    if (AcceptKind(tktLeftParenthesis)) {
      found = ParseValueExpression();
      if (found >= 0 && AcceptKind(tktRightParenthesis)) return found;
    }
    FPos = start;
    return ParseCast();
  });
}

std::int32_t TZDXExprSyntax::ParseUnsignedLiteral() {
  const std::int32_t start = FPos;
  const std::int32_t found = ParseNumericLiteral();
  if (found >= 0) return found;
  FPos = start;
  return ParseGeneralLiteral();
}

// A parameter counts as a numeric literal by its bound value, looked up with ParamAt at the
// current token. When that yields none, or a value of another type, nothing is read.
std::int32_t TZDXExprSyntax::ParseNumericLiteral() {
  if (AtEnd()) return -1;
  if (IsKind(tktInt)) return MakeLiteral(TLiteralKind::Integer);
  if (IsKind(tktFloat)) return MakeLiteral(TLiteralKind::Float);
  const TZDXVariant* param = ParamAt(FPos);
  if (param != nullptr && param->IsNumericDataType()) return MakeLiteral(TLiteralKind::Parameter);
  return -1;
}

std::int32_t TZDXExprSyntax::ParseColumnReference() {
  return Memo(ruColumnReference, [&]() -> std::int32_t {
    if (AtEnd()) return -1;
    const TToken& first = Cur();
    // A string token is a name unless its text is an operator's. Bracketed names and reserved
    // words are accepted here too, the latter only to be rejected below.
    const bool word = first.TokenType == tktString && !IsOperatorText(first.Text);
    if (!word && first.TokenType != tktBracketedString && first.TokenType != tktReservedWord)
      return -1;
    const bool reserved = first.TokenType == tktReservedWord;
    std::int32_t table = -1;
    std::int32_t column = FPos++;
    if (AcceptKind(tktDot)) {
      // After the table any token names the column ("*" stands for all of them);
      // only its absence is an error.
      if (AtEnd() || IsKind(tktLeftParenthesis) || IsKind(tktRightParenthesis) ||
          IsKind(tktComma) || IsKind(tktDot))
        RaiseExpected(FPos, ZDXErrParseColumnName, "column name");
      table = column;
      column = FPos++;
    }
    // A reserved first word gives no column, nor does a name followed by "(", which the function
    // rules read. The dot check above runs first, so a reserved word followed by a dot and no name
    // raises rather than fails.
    if (IsKind(tktLeftParenthesis) || reserved) return -1;
    const std::int32_t item = Make(TSyntaxKind::Column);
    // Token is the column's token; Token2 is the table's, or -1 when none was written.
    Last().Token = column;
    Last().Token2 = table;
    return item;
  });
}

std::int32_t TZDXExprSyntax::ParseSubquery(bool MustHaveOneRow, bool MustHaveOneField) {
  // Each combination of the flags has its own rule, so memoised results for one are kept apart
  // from the others.
  const TRule rule = MustHaveOneRow     ? ruSubqueryOneRowOneField
                     : MustHaveOneField ? ruSubqueryOneField
                                        : ruSubqueryAny;
  return Memo(rule, [&]() -> std::int32_t {
    // ParenthesesEnd gives the token after the opening parentheses, and their count must be closed
    // after the query: ((SELECT ...)) counts 2 and then needs two ")".
    const std::int32_t select = ParenthesesEnd(FPos);
    std::int32_t parentheses = select - FPos;
    FPos = select;
    if (!IsWord(rwSELECT)) return -1;
    SkipQuery();
    for (; parentheses > 0; --parentheses)
      if (!AcceptKind(tktRightParenthesis)) return -1;
    const std::int32_t item = Make(TSyntaxKind::Subquery);
    // Token is the SELECT token; Negated and Flag2 carry the one-row and one-field demands.
    Last().Token = select;
    Last().Negated = MustHaveOneRow;
    Last().Flag2 = MustHaveOneField;
    return item;
  });
}

// --- literals ------------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseBooleanLiteral() {
  if (IsWord(rwTRUE)) return MakeLiteral(TLiteralKind::True);
  if (IsWord(rwFALSE)) return MakeLiteral(TLiteralKind::False);
  const TZDXVariant* param = ParamAt(FPos);
  // A parameter bound to a logical value counts as a Boolean literal, whatever that value is.
  if (param != nullptr && param->DataType() == bftLogical)
    return MakeLiteral(TLiteralKind::Parameter);
  return -1;
}

std::int32_t TZDXExprSyntax::ParseNullLiteral() {
  if (IsWord(rwNULL)) return MakeLiteral(TLiteralKind::Null);
  const TZDXVariant* param = ParamAt(FPos);
  // A parameter bound to NULL counts as the NULL literal.
  if (param != nullptr && param->IsNull()) return MakeLiteral(TLiteralKind::Parameter);
  return -1;
}

std::int32_t TZDXExprSyntax::ParseGeneralLiteral() {
  const std::int32_t start = FPos;
  const std::int32_t found = ParseStringLiteral();
  if (found >= 0) return found;
  FPos = start;
  return ParseDateTimeLiteral();
}

std::int32_t TZDXExprSyntax::ParseStringLiteral() {
  if (AtEnd()) return -1;
  // Blob parameters are read as string literals, as well as text ones.
  if (IsKind(tktQuotedString)) return MakeLiteral(TLiteralKind::String);
  const TZDXVariant* param = ParamAt(FPos);
  if (param != nullptr && (param->IsStringDataType() || param->IsBlobDataType()))
    return MakeLiteral(TLiteralKind::Parameter);
  return -1;
}

std::int32_t TZDXExprSyntax::ParseDateTimeLiteral() {
  static constexpr struct {
    TReservedWord Word;
    TLiteralKind Kind;
    const TZDXError* NoText;
    const TZDXError* BadText;
    std::string_view Expected;
    bool (*Parse)(std::string_view, rtl::TDateTime&);
  } literals[] = {
      {rwDATE, TLiteralKind::Date, &ZDXErrParseDateText, &ZDXErrParseDateValue, "YYYY-MM-DD",
       &TryParseIsoDate},
      {rwTIME, TLiteralKind::Time, &ZDXErrParseTimeText, &ZDXErrParseTimeValue, "HH:MM:SS",
       &TryParseIsoTime},
      {rwTIMESTAMP, TLiteralKind::Timestamp, &ZDXErrParseTimestampText, &ZDXErrParseTimestampValue,
       "YYYY-MM-DD", &TryParseIsoDateTime},
  };
  for (const auto& literal : literals) {
    if (!IsWord(literal.Word)) continue;
    const std::int32_t word = FPos++;
    // A quoted string must follow the keyword. A missing or unparsable text raises at the string's
    // token instead of failing, and the second case also reports the expected format.
    if (AtEnd() || !IsKind(tktQuotedString)) RaiseAt(FPos, *literal.NoText);
    rtl::TDateTime value;
    if (!literal.Parse(Cur().Text, value)) RaiseExpected(FPos, *literal.BadText, literal.Expected);
    // The parsed value only checks the text. The item keeps the string's token in Token and the
    // keyword's token in Token2.
    const std::int32_t item = MakeLiteral(literal.Kind);
    Last().Token2 = word;
    return item;
  }
  return -1;
}

// --- strings ---------------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseStringValueExpression() {
  // Concatenation is tried first, so a character primary followed by "||" or "+" is read whole;
  // otherwise the single primary is returned.
  return Memo(ruStringValueExpression, [&] {
    const std::int32_t start = FPos;
    const std::int32_t found = ParseConcatenation();
    if (found >= 0) return found;
    FPos = start;
    return ParseCharacterPrimary();
  });
}

std::int32_t TZDXExprSyntax::ParseConcatenation() {
  return Memo(ruConcatenation, [&] {
    const std::int32_t first = ParseCharacterPrimary();
    // At least one operator is required, so a lone primary fails here and is left to
    // ParseCharacterPrimary.
    if (first < 0 || !(IsSymbol("||") || IsSymbol("+"))) return -1;
    std::vector<std::int32_t> parts{first};
    while (AcceptSymbol("||") || AcceptSymbol("+")) {
      const std::int32_t part = ParseCharacterPrimary();
      // Once an operator is read, the next part must be there: 'a' || ) raises instead of failing.
      if (part < 0) RaiseAt(FPos, ZDXErrParseConcatenationPart);
      parts.push_back(part);
    }
    return Make(TSyntaxKind::Concat, parts);
  });
}

std::int32_t TZDXExprSyntax::ParseCharacterPrimary() {
  return Memo(ruCharacterPrimary, [&] {
    const std::int32_t start = FPos;
    std::int32_t found = ParseValueExpressionPrimary();
    if (found >= 0) return found;
    FPos = start;
    if ((found = ParseStringFunction()) >= 0) return found;
    FPos = start;
    return ParseDateTimeValueFunction();
  });
}

// --- date arithmetic -------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseDateArithmetic() {
  // Three shapes are accepted: a date-time function plus or minus any value expression; a string
  // value expression minus a date-time function; and either of these in parentheses. Negated marks
  // subtraction.
  return Memo(ruDateArithmetic, [&]() -> std::int32_t {
    const std::int32_t start = FPos;
    const std::int32_t date = ParseDateTimeValueFunction();
    if (date >= 0) {
      const bool minus = IsSymbol("-");
      // A date-time function with no sign after it fails here without trying the other shapes; the
      // date-time function alternative of ParseValueExpression reads it alone.
      if (!minus && !IsSymbol("+")) return -1;
      ++FPos;
      // The amount is a whole value expression, so everything after the sign becomes one operand.
      const std::int32_t amount = ParseValueExpression();
      if (amount < 0) return -1;
      const std::int32_t item = Make(TSyntaxKind::DateArithmetic, {date, amount});
      Last().Negated = minus;
      return item;
    }
    FPos = start;
    const std::int32_t value = ParseStringValueExpression();
    if (value >= 0) {
      if (!AcceptSymbol("-")) return -1;
      const std::int32_t subtrahend = ParseDateTimeValueFunction();
      if (subtrahend < 0) return -1;
      const std::int32_t item = Make(TSyntaxKind::DateArithmetic, {value, subtrahend});
      Last().Negated = true;
      return item;
    }
    FPos = start;
    if (!AcceptKind(tktLeftParenthesis)) return -1;
    // Only date arithmetic may stand in these parentheses; the inner item is returned, with no
    // item for the parentheses.
    const std::int32_t inner = ParseDateArithmetic();
    if (inner < 0) return -1;
    if (AcceptKind(tktRightParenthesis)) return inner;
    // "(SYSDATE - 1 = d)" is a condition in parentheses, which the boolean rules
    // read once this yields nothing.
    if (ContinuesCondition(Cur())) return -1;
    // Any other token after the inner arithmetic is an error, raised at that token.
    RaiseExpected(FPos, ZDXErrParseDateArithmeticParenthesis, ")");
  });
}
