// ORDER BY: the items of the clause and the sort they ask of the operator tree.
#include "engine/sql/statements/ZDXSQLOrderBy.h"

#include <algorithm>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "engine/sql/ops/ZDXRelationalAlgebraUnion.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "platform/rtl/Component.h"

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

// The visible columns of AO, counted as LinkAtPosition counts them, and the
// place (from 0) of link LinkNo among them, -1 for a hidden one.
std::int32_t VisibleCount(const TZDXAO& AO) {
  if (!AO.ResultFieldsOrder().empty()) return static_cast<std::int32_t>(AO.ResultFieldsOrder().size());
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < AO.FieldCount(); ++i)
    if (!AO.FieldLink(i).IsHidden) ++seen;
  return seen;
}

std::int32_t VisiblePlace(const TZDXAO& AO, std::int32_t LinkNo) {
  const std::vector<std::int32_t>& order = AO.ResultFieldsOrder();
  if (!order.empty()) {
    const auto at = std::find(order.begin(), order.end(), LinkNo);
    return at == order.end() ? -1 : static_cast<std::int32_t>(at - order.begin());
  }
  if (AO.FieldLink(LinkNo).IsHidden) return -1;
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < LinkNo; ++i)
    if (!AO.FieldLink(i).IsHidden) ++seen;
  return seen;
}

// A set operation's column shows a column of its first SELECT: that SELECT's
// operator, and the link there (LinkNo).
const TZDXAO* FirstSelectColumn(const TZDXAO& Root, std::int32_t FieldNo, std::int32_t& LinkNo) {
  const TZDXAO* at = &Root;
  LinkNo = FieldNo;
  while (dynamic_cast<const TZDXAOUnion*>(at) != nullptr) {
    const TZDXFieldLink& l = at->FieldLink(LinkNo);
    if (l.AO == nullptr || l.AO == at) {
      // A set operation read into a result table (the inner one of a chain, one
      // in parentheses) links its columns there; they are its first input's
      // visible columns in their order.
      const TZDXAO* first = at->LeftAO();
      const std::int32_t place = VisiblePlace(*at, LinkNo);
      if (first == nullptr || place < 0 || place >= VisibleCount(*first)) return nullptr;
      LinkNo = LinkAtPosition(*first, place + 1);
      at = first;
      continue;
    }
    LinkNo = l.FieldNo;
    at = l.AO;
  }
  return at;
}

// A bare name of a set operation's columns that its first SELECT shows twice,
// as two input columns (SELECT t.a, u.a ...), is refused as the SELECT alone
// refuses it (10404); the same column shown twice, or a USING or natural join's
// pair, is one column, and a * shows the first of them (as SQLite takes it).
// Answers the link a * shows, else -1 (the name is left to the lookup by name).
std::int32_t SetOperationColumn(const TZDXAO& Root, const std::string& Name) {
  if (dynamic_cast<const TZDXAOUnion*>(&Root) == nullptr) return -1;
  const TZDXAO* first = nullptr;
  std::vector<std::int32_t> links;
  const std::vector<TZDXAO::TResultName>& names = Root.ResultNames();
  for (std::int32_t i = 0; i < Root.FieldCount(); ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (Root.FieldLink(i).IsHidden || (k < names.size() && !names[k].Alias.empty())) continue;
    std::int32_t link = -1;
    const TZDXAO* select = FirstSelectColumn(Root, i, link);
    if (select == nullptr || (first != nullptr && select != first)) return -1;
    first = select;
    const TZDXFieldLink& l = select->FieldLink(link);
    const bool named = k < names.size() && names[k].Star
                           ? rtl::SameText(names[k].StarName, Name)
                           : rtl::SameText(l.FieldName, Name) || rtl::SameText(l.DisplayName, Name);
    if (named && std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
  }
  if (links.size() < 2 || OneColumnFound(*first, links) >= 0) return -1;
  const std::int32_t at = Root.ResultStarPosition(Name);
  if (at < 0) throw EZDXException(ZDXErrAOAmbiguousField, {Name});
  return LinkAtPosition(Root, at + 1);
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

void CheckSetOperationOrderBy(const TZDXAO& SetOperation, const std::vector<TZDXSortSpecification>& Specs) {
  for (const TZDXSortSpecification& spec : Specs)
    if (spec.TableName.empty() && !AllDigits(spec.ColumnName) && SetOperation.ResultAliasPosition(spec.ColumnName) < 0)
      SetOperationColumn(SetOperation, spec.ColumnName);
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
      if (link < 0) link = SetOperationColumn(Root, name);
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
