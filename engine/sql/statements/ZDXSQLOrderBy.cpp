// ORDER BY: the items of the clause and the sort they ask of the operator tree.
#include "engine/sql/statements/ZDXSQLOrderBy.h"

#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

namespace {

constexpr TTokenTypes kFirstItem = TokenTypeSet(
    {tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord, tktParameter});
constexpr TTokenTypes kLaterItem =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord});
constexpr TTokenTypes kAfterDot = TokenTypeSet(
    {tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});

std::string NameOf(const TToken& Token) {
  if (Token.TokenType == tktParameter && Token.ParamValue != nullptr)
    return Token.ParamValue->AsAnsiString();
  return Token.Text;
}

bool AllDigits(const std::string& Text) {
  if (Text.empty()) return false;
  for (char c : Text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The link of the Position-th (from 1) visible column of Root: of its output
// columns when they are set, else of its links that are not hidden (a set
// operation shows its columns so).
std::int32_t LinkAtPosition(const TZDXAO& Root, std::int32_t Position) {
  if (!Root.ResultFieldsOrder().empty()) return Root.GetFieldNoByVisibleNumber(Position - 1);
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < Root.FieldCount(); ++i)
    if (!Root.FieldLink(i).IsHidden && ++seen == Position) return i;
  throw EZDXException(ZDXErrAOOrderByPosition, {Position});
}

}  // namespace

void ParseOrderBy(TZDXSQLCursorCommand& Command) {
  TToken& token = Command.Token;
  Command.GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
  if (!TokenIsReservedWord(token, rwBY)) {
    throw EZDXException(ZDXErrOrderByBy, {std::string("BY"), token.Text, token.LineNum, token.ColumnNum});
  }
  Command.GetNextTokenOfTypes(kFirstItem, ZDXErrOrderByItem);
  for (;;) {
    TZDXSortSpecification spec;
    spec.ColumnName = NameOf(token);
    Command.GetNextToken();
    if (token.TokenType == tktDot) {
      spec.TableName = spec.ColumnName;
      Command.GetNextTokenOfTypes(kAfterDot, ZDXErrOrderByDotName);
      spec.ColumnName = NameOf(token);
      Command.GetNextToken();
    }
    if (TokenIsReservedWord(token, rwASC) || TokenIsReservedWord(token, rwDESC)) {
      spec.Descending = token.ReservedWord == rwDESC;
      Command.GetNextToken();
    }
    Command.OrderBySpecs.push_back(std::move(spec));
    if (token.TokenType != tktComma) break;
    Command.GetNextTokenOfTypes(kLaterItem, ZDXErrOrderByCommaItem);
  }
}

void ApplyOrderBy(TZDXAO& Root, const std::vector<TZDXSortSpecification>& Specs, const TZDXAO* Named) {
  if (Specs.empty()) return;
  const TZDXAO& named = Named != nullptr ? *Named : Root;
  std::string columns;
  std::string descending;
  for (const TZDXSortSpecification& spec : Specs) {
    const std::string& name = spec.ColumnName;
    // The output column itself, not a column found by its name: two output
    // columns may share a name, and an alias may be an input column's name.
    std::int32_t link = -1;
    if (spec.TableName.empty() && AllDigits(name)) {
      // A position outside the visible columns raises 20243.
      link = LinkAtPosition(Root, name.size() > 9 ? 0 : std::stoi(name));
    } else if (spec.TableName.empty()) {
      const std::int32_t at = named.ResultAliasPosition(name);
      if (at >= 0) link = LinkAtPosition(Root, at + 1);
    }
    if (link < 0) {
      std::vector<std::int32_t> numbers;
      if (Root.FieldExists(name, spec.TableName, !Root.IsGroupBy(), &numbers, false, false) == 0 ||
          numbers.empty())
        throw EZDXException(ZDXErrOrderByColumnNotFound, {name});
      // A name two inputs both carry must be qualified, as in the select list:
      // taking either one would order by a column the query did not name. As in
      // SQLite, a * names the columns it shows: the first of them so named then.
      link = OneColumnFound(Root, numbers);
      if (link < 0 && spec.TableName.empty()) {
        const std::int32_t at = named.ResultStarPosition(name);
        if (at >= 0) link = LinkAtPosition(Root, at + 1);
      }
      if (link < 0) throw EZDXException(ZDXErrAOAmbiguousField, {name});
    }
    const std::string field = Root.GetFieldName(link, true);
    columns += (columns.empty() ? "" : ";") + field;
    if (spec.Descending) descending += (descending.empty() ? "" : ";") + field;
  }
  Root.SetIndex(columns, descending, "");
}
