// TZDXSQLSelect: parsing one SELECT block and its FROM items.
// The operator tree is built in ZDXSQLSelectBuild.cpp.
#include "engine/sql/statements/ZDXSQLSelect.h"

#include <charconv>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/sql/statements/ZDXSQLOrderBy.h"
#include "engine/sql/statements/ZDXSQLQueryContext.h"
#include "engine/sql/statements/ZDXSQLUnion.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exception.h"

namespace {

// Token types that can stand for a name: plain, quoted or bracketed; aliases after AS or without
// it must be one of these, so a reserved word such as FROM or WHERE ends a select item instead of
// becoming its alias.
constexpr TTokenTypes kNames = TokenTypeSet({tktString, tktQuotedString, tktBracketedString});
constexpr TTokenTypes kNamesWords =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
// Adds reserved words and parameters; used for table names in FROM and INTO, where a parameter's
// value gives the name (see TextOf).
constexpr TTokenTypes kNamesWordsParams =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
// Tokens that may open a FROM item: a table name, SELECT of a derived table, or a left parenthesis
// opening a nested item.
constexpr TTokenTypes kFromItemStart =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter,
                  tktLeftParenthesis});
constexpr TTokenTypes kIntegers = TokenTypeSet({tktInt, tktParameter});

// Every token that can open a join clause; ParseJoinChain loops while this holds, so a FROM item
// ends at any other token (a comma, WHERE, GROUP, the end).
bool IsJoinKeyword(const TToken& Token) {
  if (Token.TokenType != tktReservedWord) return false;
  switch (Token.ReservedWord) {
    case rwCROSS:
    case rwNATURAL:
    case rwINNER:
    case rwLEFT:
    case rwRIGHT:
    case rwFULL:
    case rwJOIN:
      return true;
    default:
      return false;
  }
}

// A parameter's value as text (its text when it has no value), else the token's text.
std::string TextOf(const TToken& Token) {
  if (Token.TokenType == tktParameter && Token.ParamValue != nullptr)
    return Token.ParamValue->AsAnsiString();
  return Token.Text;
}

// Names of other lengths, most of those compared, differ without a call.
bool SameName(const std::string& A, const std::string& B) {
  return A.size() == B.size() && rtl::SameText(A, B);
}

// A parameter naming a table may hold "file".table: the file in double quotes
// (doubled quotes inside standing for one), one separating character, the table.
void SplitQuotedTableName(const std::string& Value, std::string& DatabaseName,
                          std::string& TableName) {
  // Without a leading double quote the whole value is the table name and DatabaseName is left as
  // it was.
  if (Value.empty() || Value[0] != '"') {
    TableName = Value;
    return;
  }
  // Example: "a""b".t walks a, then the doubled quote as one quote, then b, and stops at the
  // closing quote at index 5, so the file is a"b and the table starts two characters on, at index
  // 7: t.
  std::string file;
  std::size_t i = 1;
  for (; i < Value.size(); ++i) {
    if (Value[i] != '"') {
      file += Value[i];
    } else if (i + 1 < Value.size() && Value[i + 1] == '"') {
      file += '"';
      ++i;
    } else {
      break;
    }
  }
  DatabaseName = file;
  // The character after the closing quote is skipped whatever it is; when the value ends at or
  // just after that quote, or has no closing quote, the table name is empty.
  TableName = i + 2 <= Value.size() ? Value.substr(i + 2) : std::string();
}

}  // namespace

// --- TZDXTableReference -------------------------------------------------------------

TZDXTableReference::TZDXTableReference() = default;
TZDXTableReference::~TZDXTableReference() = default;

// The item is rewritten in place: all its parse results move into a new left child and this object
// becomes the join node, so the pointer held by FromTables stays the chain's root while a JOIN b
// JOIN c grows leftward into ((a, b), c).
void TZDXTableReference::MakeJoin(std::unique_ptr<TZDXTableReference> RightNode, TZDXJoinType JType,
                                  bool IsNatural, std::vector<std::string> Fields, bool Using,
                                  std::unique_ptr<TZDXSQLExpression> OnCondition) {
  auto left = std::make_unique<TZDXTableReference>();
  left->TableType = TableType;
  left->DatabaseName = std::move(DatabaseName);
  left->TableName = std::move(TableName);
  left->Pseudonym = std::move(Pseudonym);
  left->Password = std::move(Password);
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->HasUsing = HasUsing;
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);
  left->ExternalDBToFree = std::move(ExternalDBToFree);
  // Moved-from strings are valid but unspecified, so the join node's names are cleared explicitly;
  // a join node has no table name, alias or password of its own.
  DatabaseName.clear();
  TableName.clear();
  Pseudonym.clear();
  Password.clear();
  InMemory = false;
  TableType = attJoinedTable;
  LeftTable = std::move(left);
  RightTable = std::move(RightNode);
  JoinType = JType;
  NaturalJoin = IsNatural;
  HasUsing = Using;
  UsingFields = std::move(Fields);
  SearchCondition = std::move(OnCondition);
}

// The derived table is parsed as a TZDXSQLUnion, so it may itself be a UNION; the lexer is left
// after it and the caller reloads Token.
void TZDXTableReference::MakeSubQuery(TZDXLexer& Lexer, TZDXDataSet* Query) {
  TableType = attSubQuery;
  SubQuery = TZDXSQLCommand::Create<TZDXSQLUnion>(Lexer, Query);
}

// --- TZDXSQLSelect: parsing ---------------------------------------------------------

TZDXSQLSelect::TZDXSQLSelect(TZDXLexer& Lexer, TZDXDataSet* Query)
    : TZDXSQLCursorCommand(Lexer, Query) {}

TZDXSQLSelect::~TZDXSQLSelect() {
  // The tree's table leaves read through the FROM items' database components.
  RootAO.reset();
  FKeptTree.reset();
  FreeSelectListExpressions();
}

void TZDXSQLSelect::FreeSelectListExpressions() {
  for (TZDXSelectListItem& item : SelectList.Items) {
    item.ValueExpr.reset();
  }
}

// Called with Token on WHERE, HAVING or ON: skips that keyword and parses a boolean expression
// with the query context so sub-queries work inside it. Unless the select list is *, aliases used
// in the condition are replaced by their select list items. GetCurrentToken then reloads Token at
// the lexer's position after the expression, so the caller sees the next clause's keyword.
std::unique_ptr<TZDXSQLExpression> TZDXSQLSelect::ParseCondition() {
  GetNextToken();
  auto expr = std::make_unique<TZDXSQLExpression>();
  const TZDXQueryContext context(LQuery);
  expr->ParseForBooleanExpression(*LLex, &context.ParseContext());
  if (!AllFields) expr->ReplacePseudonyms(SelectList.Items);
  GetCurrentToken();
  return expr;
}

// Clauses are recognized only in this order: SELECT [ALL|DISTINCT] [TOP] list [INTO] FROM items
// [WHERE] [GROUP BY] [HAVING] [ORDER BY]; FROM is required, and a clause out of order is not taken
// here.
void TZDXSQLSelect::Parse() {
  if (!GetCurrentToken()) throw EZDXException(ZDXErrSelectBlank);
  if (!TokenIsReservedWord(Token, rwSELECT)) RaiseAtToken(ZDXErrSelectExpected);
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  if (TokenIsReservedWord(Token, rwALL) || TokenIsReservedWord(Token, rwDISTINCT)) {
    // ALL is accepted and leaves Distinct false.
    Distinct = Token.ReservedWord == rwDISTINCT;
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  }
  if (TokenIsReservedWord(Token, rwTOP)) ParseTop();
  ParseSelectList();
  if (TokenIsReservedWord(Token, rwINTO)) ParseInto();
  if (!TokenIsReservedWord(Token, rwFROM)) {
    throw EZDXException(ZDXErrSelectFromExpected,
                        {std::string("FROM"), Token.Text, Token.LineNum, Token.ColumnNum});
  }
  GetNextTokenOfTypes(kFromItemStart, ZDXErrSelectFromTable);
  // Each comma-separated FROM item carries its own join chain; BuildFromClause later joins these
  // items left to right, keyed by equalities in WHERE or else as a cross join.
  FromTables.push_back(ParseFromItem());
  while (Token.TokenType == tktComma) {
    GetNextTokenOfTypes(kFromItemStart, ZDXErrSelectFromCommaTable);
    FromTables.push_back(ParseFromItem());
  }
  if (TokenIsReservedWord(Token, rwWHERE)) SearchCondition = ParseCondition();
  if (TokenIsReservedWord(Token, rwGROUP)) {
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    if (!TokenIsReservedWord(Token, rwBY)) {
      throw EZDXException(ZDXErrSelectGroupBy,
                          {std::string("BY"), Token.Text, Token.LineNum, Token.ColumnNum});
    }
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    ParseFieldList(GroupByFields);
    GetCurrentToken();
  }
  if (TokenIsReservedWord(Token, rwHAVING)) HavingCondition = ParseCondition();
  if (TokenIsReservedWord(Token, rwORDER)) ParseOrderBy(*this);
}

// TOP n [, m]: n goes to TopRowCount and the optional m to FirstRowNo. Both stay -1 when absent,
// and the build adds the TOP operator only when TopRowCount >= 0. Example: TOP 10, 5 gives
// TopRowCount 10 and FirstRowNo 5.
void TZDXSQLSelect::ParseTop() {
  // A number written beyond the Integer range is refused like any other
  // non-integer, never cut to its low 32 bits.
  const auto integer = [this](const TZDXError& Error) -> std::int32_t {
    // A bound parameter gives its value directly; an unbound one falls through to parsing its
    // text.
    if (Token.TokenType == tktParameter && Token.ParamValue != nullptr)
      return Token.ParamValue->AsInteger();
    std::int32_t value = 0;
    const char* end = Token.Text.data() + Token.Text.size();
    const auto [ptr, ec] = std::from_chars(Token.Text.data(), end, value);
    // from_chars must consume the whole text and fit 32 bits: 5000000000 fails with out of range
    // and 10x stops before the end, so both raise the given error.
    if (ec != std::errc() || ptr != end) RaiseAtToken(Error);
    return value;
  };
  GetNextTokenOfTypes(kIntegers, ZDXErrSelectTopCount);
  TopRowCount = integer(ZDXErrSelectTopCount);
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  if (Token.TokenType == tktComma) {
    GetNextTokenOfTypes(kIntegers, ZDXErrSelectTopFirstRow);
    FirstRowNo = integer(ZDXErrSelectTopFirstRow);
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  }
}

// A lone * sets AllFields and leaves SelectList empty; otherwise comma-separated value
// expressions, each with an optional alias written with or without AS (SELECT a b, c AS d).
void TZDXSQLSelect::ParseSelectList() {
  if (Token.TokenType == tktString && Token.Text == "*") {
    AllFields = true;
    GetNextToken();
    return;
  }
  const TZDXQueryContext context(LQuery);
  for (;;) {
    auto expr = std::make_unique<TZDXSQLExpression>();
    expr->ParseForValueExpression(*LLex, &context.ParseContext());
    GetCurrentToken();
    // An expression with no root means the parser consumed nothing, as in SELECT FROM t or a
    // trailing comma.
    if (expr->Root() == nullptr) RaiseAtToken(ZDXErrSelectItemExpected);
    std::string alias;
    if (TokenIsReservedWord(Token, rwAS)) {
      GetNextTokenOfTypes(kNames, ZDXErrSelectItemAlias);
      alias = Token.Text;
      GetNextToken();
    } else if ((kNames & (1u << Token.TokenType)) != 0) {
      alias = Token.Text;
      GetNextToken();
    }
    AddSelectItem(std::move(expr), std::move(alias));
    if (Token.TokenType != tktComma) break;
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  }
}

// Items that are not plain column references are kept as expressions. Columns are kept as table
// and field names; a table.* item has field name * and never counts as a repeat. A column matching
// an earlier column item by both names is turned into an expression item marked IsDuplicatedField;
// when it has no alias of its own it gets FieldName_k with the smallest free k.
void TZDXSQLSelect::AddSelectItem(std::unique_ptr<TZDXSQLExpression> Expr, std::string Alias) {
  TZDXSelectListItem item;
  item.Pseudonym = std::move(Alias);
  if (!Expr->IsField()) {
    item.IsExpression = true;
    item.ValueExpr = std::move(Expr);
    SelectList.Items.push_back(std::move(item));
    return;
  }
  Expr->GetFieldInfo(item.TableName, item.FieldName);
  item.AllFields = item.FieldName == "*";
  bool repeated = false;
  if (!item.AllFields) {
    // Only column items are compared, so every later repeat matches the first occurrence, which
    // keeps its names.
    for (const TZDXSelectListItem& earlier : SelectList.Items)
      if (!earlier.IsExpression && !earlier.AllFields &&
          SameName(earlier.FieldName, item.FieldName) &&
          SameName(earlier.TableName, item.TableName))
        repeated = true;
  }
  if (!repeated) {
    SelectList.Items.push_back(std::move(item));
    return;
  }
  // A repeated column is shown again as an expression of its own, so that both
  // columns of the result keep their values under different names.
  if (item.Pseudonym.empty()) {
    for (std::int32_t k = 1;; ++k) {
      const std::string candidate = item.FieldName + "_" + std::to_string(k);
      bool taken = false;
      // An earlier repeat has lost its table name but keeps its alias among the
      // columns of this table: u.a, u.a, u.a are a, a_1 and a_2, not a_1 twice.
      for (const TZDXSelectListItem& other : SelectList.Items)
        if ((SameName(other.TableName, item.TableName) || other.IsDuplicatedField) &&
            (SameName(other.FieldName, candidate) || SameName(other.Pseudonym, candidate)))
          taken = true;
      if (!taken) {
        item.Pseudonym = candidate;
        break;
      }
    }
  }
  // With its names cleared the repeat is an expression from now on: IsGrouping,
  // ReadEnclosingColumns and later repeats no longer see it as a column.
  item.TableName.clear();
  item.FieldName.clear();
  item.IsExpression = true;
  item.IsDuplicatedField = true;
  item.ValueExpr = std::move(Expr);
  SelectList.Items.push_back(std::move(item));
}

// INTO [MEMORY [IMMEDIATE]] [database.]table; IMMEDIATE is recognized only after MEMORY. Example:
// INTO MEMORY d.t sets IntoMemory, IntoDatabase d and IntoTable t.
void TZDXSQLSelect::ParseInto() {
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  if (TokenIsReservedWord(Token, rwMEMORY)) {
    IntoMemory = true;
    GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    if (TokenIsReservedWord(Token, rwIMMEDIATE)) {
      IntoImmediate = true;
      GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    }
  }
  if ((kNamesWordsParams & (1u << Token.TokenType)) == 0) RaiseAtToken(ZDXErrSelectIntoTable);
  IntoTable = TextOf(Token);
  GetNextToken();
  // A dot shows the first name was the database, so it moves to IntoDatabase.
  if (Token.TokenType == tktDot) {
    IntoDatabase = IntoTable;
    GetNextTokenOfTypes(
        TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktParameter}),
        ZDXErrSelectIntoDotTable);
    IntoTable = TextOf(Token);
    GetNextToken();
  }
}

// The primary item parsed first is also the root returned, since MakeJoin rewrites it in place for
// each join that follows.
std::unique_ptr<TZDXTableReference> TZDXSQLSelect::ParseFromItem() {
  std::unique_ptr<TZDXTableReference> item = ParseFromPrimary();
  ParseJoinChain(*item);
  return item;
}

// A bare SELECT starts a derived table; a left parenthesis starts a nested FROM item parsed with
// its own joins, so (SELECT ...) x reaches the SELECT case through the recursion; anything else is
// a table.
std::unique_ptr<TZDXTableReference> TZDXSQLSelect::ParseFromPrimary() {
  if (TokenIsReservedWord(Token, rwSELECT)) {
    auto item = std::make_unique<TZDXTableReference>();
    item->MakeSubQuery(*LLex, LQuery);
    GetCurrentToken();
    return item;
  }
  if (Token.TokenType != tktLeftParenthesis) return ParseTableItem();
  // Both () and a text ending right after ( raise the empty-parentheses error.
  if (!GetNextToken() || Token.TokenType == tktRightParenthesis)
    RaiseAtToken(ZDXErrSelectEmptyParentheses);
  std::unique_ptr<TZDXTableReference> item = ParseFromItem();
  if (Token.TokenType == tktRightParenthesis) GetNextToken();
  std::string alias;
  CheckPseudonym(alias);
  item->Pseudonym = alias;
  return item;
}

std::unique_ptr<TZDXTableReference> TZDXSQLSelect::ParseTableItem() {
  auto item = std::make_unique<TZDXTableReference>();
  // The query's in-memory setting is the default; a MEMORY prefix sets it for this table alone.
  item->InMemory = TZDXQueryContext(LQuery).InMemory();
  if (TokenIsReservedWord(Token, rwMEMORY)) {
    item->InMemory = true;
    GetNextTokenOfTypes(kNamesWordsParams, ZDXErrSelectFromTable);
  }
  if (Token.TokenType == tktParameter)
    SplitQuotedTableName(TextOf(Token), item->DatabaseName, item->TableName);
  else
    item->TableName = Token.Text;
  GetNextToken();
  if (Token.TokenType == tktDot) {
    // After a dot the first name, whatever it held, becomes the database name and the token after
    // the dot the table, replacing any database a quoted parameter value gave.
    item->DatabaseName = item->TableName;
    GetNextTokenOfTypes(kNamesWordsParams, ZDXErrSelectFromTable);
    item->TableName = TextOf(Token);
    GetNextToken();
  }
  CheckPseudonym(item->Pseudonym);
  if (TokenIsReservedWord(Token, rwPASSWORD)) {
    GetNextTokenOfTypes(TokenTypeSet({tktQuotedString, tktParameter}), ZDXErrSelectPassword);
    item->Password = NameOfToken(Token);
    GetNextToken();
  }
  return item;
}

// Each pass reads CROSS JOIN or [NATURAL] [INNER | LEFT | RIGHT | FULL [OUTER]] JOIN, inner by
// default, then the right operand and an optional ON condition or USING (names), and folds them
// into Item with MakeJoin.
void TZDXSQLSelect::ParseJoinChain(TZDXTableReference& Item) {
  const auto expectJoin = [this]() {
    if (!TokenIsReservedWord(Token, rwJOIN)) {
      throw EZDXException(ZDXErrSelectJoinExpected,
                          {std::string("JOIN"), Token.Text, Token.LineNum, Token.ColumnNum});
    }
  };
  const auto nextWord = [this](const TZDXError& Error) {
    GetNextTokenOfTypes(TokenTypeSet({tktReservedWord}), Error);
  };
  while (IsJoinKeyword(Token)) {
    TZDXJoinType type = ajtInner;
    bool natural = false;
    if (TokenIsReservedWord(Token, rwCROSS)) {
      nextWord(ZDXErrSelectAfterCross);
      type = ajtCross;
    } else {
      if (TokenIsReservedWord(Token, rwNATURAL)) {
        natural = true;
        nextWord(ZDXErrSelectAfterNatural);
      }
      if (TokenIsReservedWord(Token, rwINNER)) {
        nextWord(ZDXErrSelectAfterInner);
      } else if (TokenIsReservedWord(Token, rwLEFT) || TokenIsReservedWord(Token, rwRIGHT) ||
                 TokenIsReservedWord(Token, rwFULL)) {
        type = Token.ReservedWord == rwLEFT    ? ajtLeftOuter
               : Token.ReservedWord == rwRIGHT ? ajtRightOuter
                                               : ajtFullOuter;
        nextWord(type == ajtLeftOuter    ? ZDXErrSelectAfterLeft
                 : type == ajtRightOuter ? ZDXErrSelectAfterRight
                                         : ZDXErrSelectAfterFull);
        if (TokenIsReservedWord(Token, rwOUTER)) nextWord(ZDXErrSelectAfterOuter);
      }
    }
    expectJoin();
    GetNextTokenOfTypes(kFromItemStart, ZDXErrSelectJoinTable);
    // The right operand is a primary item, not a full FROM item, so it takes no joins itself: a
    // JOIN b JOIN c nests to the left, and only parentheses nest to the right.
    std::unique_ptr<TZDXTableReference> right = ParseFromPrimary();
    std::vector<std::string> usingFields;
    bool hasUsing = false;
    std::unique_ptr<TZDXSQLExpression> on;
    if (TokenIsReservedWord(Token, rwON)) {
      on = ParseCondition();
    } else if (TokenIsReservedWord(Token, rwUSING)) {
      GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
      if (Token.TokenType != tktLeftParenthesis) {
        throw EZDXException(ZDXErrSelectUsingParenthesis,
                            {std::string("("), Token.Text, Token.LineNum, Token.ColumnNum});
      }
      GetNextToken();
      ParseNameList(usingFields);
      GetCurrentToken();
      if (Token.TokenType == tktRightParenthesis) GetNextToken();
      hasUsing = true;
    }
    Item.MakeJoin(std::move(right), type, natural, std::move(usingFields), hasUsing, std::move(on));
  }
}

// True only when the build placed every WHERE and HAVING part in the tree (the build removes the
// parts it places) and no derived table reported parts it left over; the flag is reset at the
// start of each build.
bool TZDXSQLSelect::AllConditionsApplied() {
  if (FSubqueryHasNotAppliedConditions) return false;
  if (SearchCondition != nullptr && !SearchCondition->IsEmpty()) return false;
  if (HavingCondition != nullptr && !HavingCondition->IsEmpty()) return false;
  return true;
}
