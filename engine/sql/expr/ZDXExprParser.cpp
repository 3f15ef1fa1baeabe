// The expression parser's entry points and its build pass: the settled syntax tree
// becomes expression nodes, with the rules that depend on the nodes' values (a
// text compared with '' is IS NULL, the partial-key '*', the comparison's logic,
// the LIKE prefix).
#include "engine/sql/expr/ZDXExprParser.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/values/ZDXTypesDateTime.h"
#include "platform/text/Utf.h"

namespace {

// typeid compares the exact dynamic type, so a class derived from the constant node does not count
// as a constant.
bool IsExactlyConst(const TZDXExprNode* Node) {
  return Node != nullptr && typeid(*Node) == typeid(TZDXExprNodeConst);
}

// The column class is final: its exact type answers without a cast's search.
bool IsField(const TZDXExprNode* Node) {
  return Node != nullptr && typeid(*Node) == typeid(TZDXExprNodeField);
}

bool IsTextOrDateValue(const TZDXVariant& Value) {
  return Value.IsStringDataType() || Value.IsDateTimeDataType();
}

// A text constant ending in '*' loses it: with partial keys the rest is a prefix.
bool StripPartialKeyWildcard(TZDXExprNode* Node) {
  // Non-constant and empty nodes are left alone; the length test also guards back(), which needs
  // at least one character.
  if (!IsExactlyConst(Node) || Node->Value.StrLen() < 1) return false;
  if (Node->Value.IsWideStringDataType()) {
    const std::u16string text = Node->Value.AsWideString();
    if (text.back() != u'*') return false;
  } else {
    const std::string text = Node->Value.AsAnsiString();
    if (text.back() != '*') return false;
  }
  // Only here does the node change: 'Ab*' is truncated for a partial compare. The true result
  // tells the caller to mark the comparison as partial-key.
  static_cast<TZDXExprNodeConst*>(Node)->TruncateForPartialCompare();
  return true;
}

// The prefix of a LIKE pattern that is a plain prefix and one trailing '%': at
// least one character, no '_', no escape character and no other '%'. Empty when
// the pattern is anything else.
std::u16string PlainLikePrefix(const std::u16string& Pattern, const std::u16string& Escape) {
  // 'Ab%' gives 'Ab'. '%' alone is too short. 'A_%' and 'A%%' fail the search for '%' and '_'.
  // With escape '\', any prefix holding '\' fails.
  if (Pattern.size() < 2 || Pattern.back() != u'%') return {};
  const std::u16string prefix = Pattern.substr(0, Pattern.size() - 1);
  if (prefix.find_first_of(u"%_") != std::u16string::npos) return {};
  if (!Escape.empty() && prefix.find(Escape) != std::u16string::npos) return {};
  return prefix;
}

// The digits of 2^63, the one integer literal whose negation alone fits 64 bits.
bool IsMinInt64Magnitude(const std::string& Digits) {
  // Leading zeros are skipped, so '009223372036854775808' matches as well; a text of only zeros
  // leaves npos and gives false.
  const std::size_t first = Digits.find_first_not_of('0');
  return first != std::string::npos && Digits.compare(first, std::string::npos, "9223372036854775808") == 0;
}

}  // namespace

// Answers whether Item or any item below it is a sub-query or a LASTAUTOINC item; the first one
// found ends the walk.
bool TZDXExprParser::OpensSomething(const TZDXExprSyntax& Syntax, std::int32_t Item) {
  // Walked without recursion, as trees may be deep.
  std::vector<std::int32_t> pending{Item};
  while (!pending.empty()) {
    const TSyntaxItem& item = Syntax.Item(pending.back());
    pending.pop_back();
    if (item.Kind == TSyntaxKind::Subquery || item.Kind == TSyntaxKind::LastAutoinc) return true;
    // Children go onto a stack, so items are visited depth-first but not left to right; only the
    // yes or no answer is used.
    for (std::int32_t i = 0; i < item.ChildCount; ++i) pending.push_back(Syntax.Child(item, i));
  }
  return false;
}

TZDXExprParser::TZDXExprParser(TZDXLexer& Lexer, TZDXExprParserOptions Options)
    : FLexer(Lexer), FOptions(std::move(Options)) {}

// The lexer's current command; before the first and after the last one an empty
// command, so the entry points report the end of the command.
const TSQLCommand& TZDXExprParser::Command() const {
  // A function-local static, so the returned reference outlives the call.
  static const TSQLCommand none;
  const std::int32_t no = FLexer.CurrentCommandNo;
  return no >= 0 && no < FLexer.NumCommands ? FLexer.Commands[no] : none;
}

// Settles the syntax for one entry point at the lexer's current token. A kept tree for the same
// command, entry and start token is reused; otherwise a new tree is parsed and kept when it may be
// reused.
std::int32_t TZDXExprParser::Settle(TZDXExprSyntaxCache::TEntry Entry, const TZDXError& EndError) {
  const TSQLCommand& command = Command();
  const std::int32_t commandNo = FLexer.CurrentCommandNo;
  const std::int32_t start = FLexer.GetCurrentTokenNo();
  // Only the plain bracket rule for sub-queries is known to depend on the tokens
  // alone; a pass made with another query syntax is not kept.
  const bool keep = FOptions.QuerySyntax == nullptr && commandNo >= 0 && commandNo < FLexer.NumCommands;
  // The settled mark is cleared first, so a parse that is not kept leaves no stale tree from an
  // earlier call.
  FSettled.reset();
  FSettledItem = -1;
  if (keep && start < command.NumTokens) {
    TZDXExprSyntaxCache::THit hit = TZDXExprSyntaxCache::Of(FLexer).Find(FLexer, commandNo, Entry, start);
    if (hit.Syntax != nullptr) {
      FSyntax = std::move(hit.Syntax);
      NoteSettled(hit.Item);
      return hit.Item;
    }
  }
  auto syntax = std::make_shared<TZDXExprSyntax>(command.Tokens, command.NumTokens, FOptions.QuerySyntax);
  FSyntax = syntax;
  // A start at or past the command's last token is reported with the entry point's own end error.
  if (start >= command.NumTokens) syntax->RaiseAt(start, EndError);
  std::int32_t item = -1;
  switch (Entry) {
    case TZDXExprSyntaxCache::eSearchCondition:
      item = syntax->SearchCondition(start);
      // Only the search condition demands an item here. For the other entries a negative item
      // reaches Finish, which returns nullptr.
      if (item < 0) syntax->RaiseAt(start, ZDXErrParseBooleanExpected);
      break;
    case TZDXExprSyntaxCache::eValueExpression:
      item = syntax->ValueExpression(start);
      break;
    case TZDXExprSyntaxCache::eRowSubquery:
      item = syntax->RowSubquery(start);
      break;
  }
  // A tree is kept only when it parsed, the syntax rule allows keeping and it read no parameter
  // value. Its workspace is released before it goes into the cache.
  if (keep && item >= 0 && !syntax->ReadParameterValue()) {
    syntax->ReleaseWorkspace();
    TZDXExprSyntaxCache::Of(FLexer).Add(FLexer, commandNo, Entry, start, syntax, item);
    NoteSettled(item);
  }
  return item;
}

void TZDXExprParser::NoteSettled(std::int32_t Item) {
  // A failed parse leaves the mark as Settle cleared it.
  if (Item < 0) return;
  FSettled = FSyntax;
  FSettledItem = Item;
}

// Rebuilds nodes from a given tree and item without parsing again. FSyntax is replaced, so later
// TokenText and Child calls read that tree.
TZDXExprNodePtr TZDXExprParser::BuildAgain(std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item) {
  FSyntax = std::move(Syntax);
  return Build(Item);
}

TZDXExprNodePtr TZDXExprParser::ParseBooleanExpression() {
  return Finish(Settle(TZDXExprSyntaxCache::eSearchCondition, ZDXErrParseBooleanEnd));
}

TZDXExprNodePtr TZDXExprParser::ParseValueExpression() {
  return Finish(Settle(TZDXExprSyntaxCache::eValueExpression, ZDXErrParseValueEnd));
}

TZDXExprNodePtr TZDXExprParser::ParseRowSubqueryExpression() {
  return Finish(Settle(TZDXExprSyntaxCache::eRowSubquery, ZDXErrParseRowSubqueryEnd));
}

// Throws with the text, line and column of the first token left in the command; at the end of the
// command it returns quietly.
void TZDXExprParser::ExpectEndOfCommand() const {
  const TSQLCommand& command = Command();
  const std::int32_t at = FLexer.GetCurrentTokenNo();
  if (at >= command.NumTokens) return;
  const TToken& token = command.Tokens[at];
  throw EZDXException(ZDXErrParseTrailingToken, {token.Text, token.LineNum, token.ColumnNum});
}

// The settled tree is built; the lexer then stands after the expression.
TZDXExprNodePtr TZDXExprParser::Finish(std::int32_t Item) {
  // The end is read from the tree before Build, and the lexer is set after Build, because
  // BuildSubquery moves the lexer while building and puts it back.
  if (Item < 0) return nullptr;
  const std::int32_t end = FSyntax->Position();
  TZDXExprNodePtr root = Build(Item);
  FLexer.SetCurrentTokenNo(end);
  return root;
}

std::string TZDXExprParser::TokenText(std::int32_t TokenNo) const {
  return FSyntax->TokenAt(TokenNo).Text;
}

TZDXExprNodePtr TZDXExprParser::WithChildren(TZDXExprNodePtr Node, const TSyntaxItem& Item,
                                             std::int32_t From) {
  // From lets a caller skip leading children. Children are built in order, so node child k matches
  // syntax child From + k.
  for (std::int32_t i = From; i < Item.ChildCount; ++i)
    Node->AddChild(Build(FSyntax->Child(Item, i)));
  return Node;
}

// Build recurses once per level of the tree: it only dispatches, so that its frame
// stays small, and the kinds that need locals are built by helpers of their own.
TZDXExprNodePtr TZDXExprParser::Build(std::int32_t ItemNo) {
  const TSyntaxItem& item = FSyntax->Item(ItemNo);
  switch (item.Kind) {
    case TSyntaxKind::Or:
    case TSyntaxKind::And:
    case TSyntaxKind::Not:
    case TSyntaxKind::IsNull:
    case TSyntaxKind::IsNotNull:
    case TSyntaxKind::Between:
    case TSyntaxKind::InList:
    case TSyntaxKind::InSubquery:
    case TSyntaxKind::Exists:
    case TSyntaxKind::Sum:
    case TSyntaxKind::Negate:
    case TSyntaxKind::Multiply:
    case TSyntaxKind::Divide:
    case TSyntaxKind::Concat:
      return BuildOperator(item);
    case TSyntaxKind::Comparison:
      return BuildComparison(item);
    case TSyntaxKind::Like:
      return BuildLike(item);
    case TSyntaxKind::Subquery:
      return BuildSubquery(item);
    case TSyntaxKind::Literal:
      return BuildLiteral(item);
    case TSyntaxKind::Function:
    case TSyntaxKind::RoundMode:
      return BuildFunction(item);
    case TSyntaxKind::Case:
      return BuildCase(item);
    default:
      return BuildOther(item);
  }
}

// Each operator maps to one boolean or arithmetic node made with the same flags, and the node gets
// every syntax child in order. Concat falls to the default case and becomes a CONCAT string
// function.
TZDXExprNodePtr TZDXExprParser::BuildOperator(const TSyntaxItem& Item) {
  TZDXExprNodePtr node;
  auto boolean = [](TZDXDataOperator Op) {
    return std::make_unique<TZDXExprNodeBoolean>(Op, true, false, std::string());
  };
  auto arithmetic = [](TZDXDataOperator Op) {
    return std::make_unique<TZDXExprNodeArithmetic>(Op, true, false);
  };
  switch (Item.Kind) {
    case TSyntaxKind::Or:
      node = boolean(doOR);
      break;
    case TSyntaxKind::And:
      node = boolean(doAND);
      break;
    case TSyntaxKind::Not:
      node = boolean(doNOT);
      break;
    case TSyntaxKind::IsNull:
      node = boolean(doISNULL);
      break;
    case TSyntaxKind::IsNotNull:
      node = boolean(doISNOTNULL);
      break;
    case TSyntaxKind::Between:
      node = boolean(Item.Negated ? doNOTBETWEEN : doBETWEEN);
      break;
    case TSyntaxKind::InList:
    case TSyntaxKind::InSubquery:
      node = boolean(Item.Negated ? doNOTIN : doIN);
      break;
    case TSyntaxKind::Exists:
      node = boolean(doEXISTS);
      break;
    case TSyntaxKind::Sum:
      node = arithmetic(doADD);
      break;
    case TSyntaxKind::Negate: {
      // -9223372036854775808 is the smallest integer, as SQLite reads it, not the
      // negation of a literal that 64 bits cannot hold.
      const TSyntaxItem& operand = FSyntax->Item(FSyntax->Child(Item, 0));
      // Only a minus over the literal 9223372036854775808 is folded. The operand is never built,
      // so that literal does not go through BuildLiteral. Example: -9223372036854775807 is still
      // built as SUB over one literal.
      if (operand.Kind == TSyntaxKind::Literal &&
          static_cast<TLiteralKind>(operand.Extra) == TLiteralKind::Integer &&
          IsMinInt64Magnitude(FSyntax->TokenAt(operand.Token).Text)) {
        auto smallest = std::make_unique<TZDXExprNodeConst>(true, false);
        smallest->Value.SetAsInt64(INT64_MIN);
        return smallest;
      }
      node = arithmetic(doSUB);
      break;
    }
    case TSyntaxKind::Multiply:
      node = arithmetic(doMUL);
      break;
    case TSyntaxKind::Divide:
      node = arithmetic(doDIV);
      break;
    default:
      node = std::make_unique<TZDXExprNodeStringFunction>(doCONCAT, true, false);
      break;
  }
  return WithChildren(std::move(node), Item);
}

TZDXExprNodePtr TZDXExprParser::BuildOther(const TSyntaxItem& Item) {
  // Builds child No of this item.
  auto child = [&](std::int32_t No) { return Build(FSyntax->Child(Item, No)); };
  switch (Item.Kind) {
    // Extra 1 means ALL; any other value means ANY.
    case TSyntaxKind::QuantifiedCompare: {
      TZDXExprNodePtr operand = child(0);
      return std::make_unique<TZDXExprNodeComparison>(
          Item.Op, Item.Extra == 1 ? qALL : qANY, std::move(operand), child(1),
          FOptions.ThreeValueLogic, FOptions.CaseInsensitive, FOptions.PartialKey);
    }
    case TSyntaxKind::DateArithmetic: {
      // a + n and a - n are built as ADD(a, ADD(n)) and ADD(a, SUB(n)): the sign sits in a
      // one-child node around the right operand.
      TZDXExprNodePtr left = child(0);
      auto right = std::make_unique<TZDXExprNodeArithmetic>(Item.Negated ? doSUB : doADD, child(1),
                                                            true, false);
      return std::make_unique<TZDXExprNodeArithmetic>(doADD, std::move(left), std::move(right),
                                                      true, false);
    }
    case TSyntaxKind::Column:
      // The second token is optional; when it is absent the field gets an empty second name.
      return std::make_unique<TZDXExprNodeField>(
          FOptions.Cursor, TokenText(Item.Token),
          Item.Token2 >= 0 ? TokenText(Item.Token2) : std::string());
    case TSyntaxKind::CountAll:
      return std::make_unique<TZDXExprNodeAggregated>(doCOUNTALL);
    case TSyntaxKind::SetFunction:
      return std::make_unique<TZDXExprNodeAggregated>(Item.Op, Item.Negated, child(0));
    case TSyntaxKind::Cast: {
      TZDXExprNodePtr operand = child(0);
      return std::make_unique<TZDXExprNodeCast>(std::move(operand), Item.Extra2,
                                                Item.ChildCount > 1 ? child(1) : nullptr);
    }
    case TSyntaxKind::Extract:
      return std::make_unique<TZDXExprNodeDateFunction>(
          doEXTRACT, static_cast<TZDXDateTimeExtractField>(Item.Extra), child(0));
    case TSyntaxKind::LastAutoinc: {
      const std::string table = TokenText(Item.Token);
      // The table counts as in memory when the options say so or the item is marked. Without a
      // factory no table is opened, and the system node's constructor then fails with field not
      // found.
      const bool inMemory = FOptions.InMemory || Item.Negated;
      std::unique_ptr<TZDXAutoincTable> opened;
      if (FOptions.Factory != nullptr)
        opened = FOptions.Factory->OpenAutoincTable(FOptions.SessionName, FOptions.DatabaseName,
                                                    table, inMemory);
      return std::make_unique<TZDXExprNodeSystem>(
          doLASTAUTOINC, FOptions.SessionName, FOptions.DatabaseName, table, TokenText(Item.Token2),
          inMemory, std::move(opened));
    }
    case TSyntaxKind::RowNum:
      return std::make_unique<TZDXExprNodeSystem>(doROWNUM, "", "", "", "", false, nullptr);
    case TSyntaxKind::DateValue:
      return std::make_unique<TZDXExprNodeDateFunction>(Item.Op, true, false);
    case TSyntaxKind::DateFormat:
      return std::make_unique<TZDXExprNodeDateFunction>(Item.Op, child(0), TokenText(Item.Token2));
    case TSyntaxKind::Coalesce: {
      std::vector<TZDXExprNodePtr> values;
      // Children are built in order, so the coalesce node receives its values left to right.
      for (std::int32_t i = 0; i < Item.ChildCount; ++i) values.push_back(child(i));
      return TZDXExprNodeCase::CreateCoalesce(std::move(values));
    }
    case TSyntaxKind::MimeToBin: {
      auto text = std::make_unique<TZDXExprNodeConst>(true, false);
      // The token's text becomes the constant that the blob node converts.
      text->Value.SetAsAnsiString(TokenText(Item.Token));
      return std::make_unique<TZDXExprNodeBlob>(doMIMETOBIN, std::move(text), true, false);
    }
    default:
      return nullptr;
  }
}

TZDXExprNodePtr TZDXExprParser::BuildComparison(const TSyntaxItem& Item) {
  TZDXExprNodePtr left = Build(FSyntax->Child(Item, 0));
  TZDXExprNodePtr right = Build(FSyntax->Child(Item, 1));
  bool partialKey = false;
  if (FOptions.PartialKey) {
    // The right side is stripped even when the left already was, because the call comes before the
    // ||; both constants lose their '*'.
    partialKey = StripPartialKeyWildcard(left.get());
    partialKey = StripPartialKeyWildcard(right.get()) || partialKey;
  }
  // An empty text is NULL, so a column compared with it by = or <> asks for NULL.
  if (Item.Op == doEQ || Item.Op == doNE) {
    const TZDXDataOperator test = Item.Op == doEQ ? doISNULL : doISNOTNULL;
    auto emptyText = [](const TZDXExprNode* Node) {
      // Only a true constant counts: a NULL whose type is text or date, the form an empty text
      // literal takes here.
      return IsExactlyConst(Node) && Node->Value.IsNull() && (IsTextOrDateValue(Node->Value));
    };
    // Example: NAME = '' becomes NAME IS NULL, and NAME <> '' becomes NAME IS NOT NULL; the
    // constant node is dropped.
    if (IsField(left.get()) && emptyText(right.get()))
      return std::make_unique<TZDXExprNodeBoolean>(test, std::move(left), true, false);
    if (IsField(right.get()) && emptyText(left.get()))
      return std::make_unique<TZDXExprNodeBoolean>(test, std::move(right), true, false);
  }
  // Three-valued unless a column meets a text, date or NULL constant, or a text
  // meets a NULL.
  auto columnAndConst = [](const TZDXExprNode* Column, const TZDXExprNode* Const) {
    return IsField(Column) && IsExactlyConst(Const) &&
           (IsTextOrDateValue(Const->Value) || Const->Value.IsNull());
  };
  auto textAndNull = [](const TZDXExprNode* Text, const TZDXExprNode* Null) {
    return Text->Value.IsStringDataType() && Null->Value.IsNull();
  };
  // Example: NAME = 'x' and NAME = NULL compare two-valued, while A + 1 = 2 stays three-valued.
  const bool threeValued =
      !(columnAndConst(left.get(), right.get()) || columnAndConst(right.get(), left.get()) ||
        textAndNull(left.get(), right.get()) || textAndNull(right.get(), left.get()));
  return std::make_unique<TZDXExprNodeComparison>(Item.Op, std::move(left), std::move(right),
                                                  threeValued, FOptions.CaseInsensitive,
                                                  partialKey);
}

// LIKE stays the test. A plain prefix pattern over a column ('Ab%': no '_', no
// escape character, no other '%') also gives a partial-key equality on the prefix
// beside it: it can bound an index range, and as it matches every text the LIKE
// matches, it changes no result.
TZDXExprNodePtr TZDXExprParser::BuildLike(const TSyntaxItem& Item) {
  std::string escape;
  if (Item.Token2 >= 0) {
    const TToken& token = FSyntax->TokenAt(Item.Token2);
    // An escape given as a parameter takes the parameter's value, converted to UTF-8; otherwise
    // the token's own text is used.
    escape = token.TokenType == tktParameter && token.ParamValue != nullptr
                 ? text::Utf16ToUtf8(token.ParamValue->AsWideString())
                 : token.Text;
  }
  const std::int32_t valueItem = FSyntax->Child(Item, 0);
  TZDXExprNodePtr value = Build(valueItem);
  TZDXExprNodePtr pattern = Build(FSyntax->Child(Item, 1));
  std::u16string prefix;
  // Only a non-negated LIKE of a column against a non-NULL text constant is tried, so NOT LIKE
  // never gets the extra bound.
  if (!Item.Negated && IsField(value.get()) && IsExactlyConst(pattern.get()) &&
      !pattern->Value.IsNull() && pattern->Value.IsStringDataType())
    prefix = PlainLikePrefix(pattern->Value.AsWideString(), text::Utf8ToUtf16(escape));
  auto like = std::make_unique<TZDXExprNodeBoolean>(Item.Negated ? doNOTLIKE : doLIKE,
                                                    FOptions.CaseInsensitive, false, escape);
  like->AddChild(std::move(value));
  like->AddChild(std::move(pattern));
  if (prefix.empty()) return like;
  auto bound = std::make_unique<TZDXExprNodeConst>(true, false);
  bound->Value.SetAsWideString(prefix);
  // The prefix is narrowed to an 8-bit string when that reduction succeeds, the same way a string
  // literal is.
  bound->Value.TryToReduceWideStringToAnsiString();
  // valueItem is built a second time because the first column node went to the LIKE node; this
  // gives the comparison a column node of its own. The comparison is two-valued and partial-key.
  auto range = std::make_unique<TZDXExprNodeComparison>(doEQ, Build(valueItem), std::move(bound),
                                                        false, FOptions.CaseInsensitive, true);
  // Example: NAME LIKE 'Ab%' becomes NAME = 'Ab' (partial) AND NAME LIKE 'Ab%', with the bound
  // first.
  return std::make_unique<TZDXExprNodeBoolean>(doAND, std::move(range), std::move(like), true,
                                               false);
}

TZDXExprNodePtr TZDXExprParser::BuildLiteral(const TSyntaxItem& Item) {
  auto node = std::make_unique<TZDXExprNodeConst>(true, false);
  TZDXVariant& value = node->Value;
  const TToken& token = FSyntax->TokenAt(Item.Token);
  switch (static_cast<TLiteralKind>(Item.Extra)) {
    case TLiteralKind::Integer:
      // The digits are parsed as 64-bit and then narrowed. Example: 5 becomes a 32-bit integer,
      // while 2147483647 and larger stay 64-bit.
      value.SetAsAnsiString(token.Text);
      value.Cast(bftSignedInt64);
      if (value.AsInt64() < 2147483647) value.Cast(bftSignedInt32);
      break;
    case TLiteralKind::Float:
      value.SetAsAnsiString(token.Text);
      value.Cast(bftDouble);
      break;
    case TLiteralKind::String:
      // The literal's UTF-8 text becomes UTF-16 and is then narrowed to 8-bit when the reduction
      // succeeds, so only texts that need it stay wide.
      value.SetAsWideString(text::Utf8ToUtf16(token.Text));
      value.TryToReduceWideStringToAnsiString();
      break;
    case TLiteralKind::True:
      value.SetAsBoolean(true);
      break;
    case TLiteralKind::False:
      value.SetAsBoolean(false);
      break;
    case TLiteralKind::Null:
      // NULL gets a signed 32-bit type rather than a text or date type. BuildComparison therefore
      // does not turn NAME = NULL into IS NULL, unlike NAME = ''.
      value.Clear(bftSignedInt32);
      break;
    case TLiteralKind::Date:
    case TLiteralKind::Time:
    case TLiteralKind::Timestamp: {
      rtl::TDateTime moment = 0;
      const auto kind = static_cast<TLiteralKind>(Item.Extra);
      if (kind == TLiteralKind::Date) {
        TryParseIsoDate(token.Text, moment);
        value.SetAsTDate(moment);
      } else if (kind == TLiteralKind::Time) {
        TryParseIsoTime(token.Text, moment);
        value.SetAsTTime(moment);
      } else {
        TryParseIsoDateTime(token.Text, moment);
        value.SetAsTDateTime(moment);
      }
      break;
    }
    case TLiteralKind::Parameter:
      // The parameter's value is taken into the constant, and the token number is kept on the
      // node.
      node->TakeParameterValue(*token.ParamValue);
      node->ParameterToken = Item.Token;
      break;
  }
  return node;
}

TZDXExprNodePtr TZDXExprParser::BuildFunction(const TSyntaxItem& Item) {
  if (Item.Kind == TSyntaxKind::RoundMode) {
    // The rounding mode is the word's number.
    auto node = std::make_unique<TZDXExprNodeConst>(true, false);
    node->Value.SetAsInteger(FSyntax->TokenAt(Item.Token).ReservedWord);
    return node;
  }
  // The string functions get a string function node; every other function operator falls to an
  // arithmetic node.
  switch (Item.Op) {
    case doPOS:
    case doLENGTH:
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING:
      return WithChildren(std::make_unique<TZDXExprNodeStringFunction>(Item.Op, true, false), Item);
    default:
      return WithChildren(std::make_unique<TZDXExprNodeArithmetic>(Item.Op, true, false), Item);
  }
}

TZDXExprNodePtr TZDXExprParser::BuildCase(const TSyntaxItem& Item) {
  std::int32_t i = 0;
  // Negated marks a simple CASE, whose first child is the operand. Flag2 marks an ELSE held as the
  // last child.
  std::unique_ptr<TZDXExprNodeCase> node =
      Item.Negated ? TZDXExprNodeCase::CreateSimpleCase(Build(FSyntax->Child(Item, i++)))
                   : TZDXExprNodeCase::CreateSearchedCase();
  // Example: a simple CASE with two WHENs and an ELSE has six children: operand, W1, R1, W2, R2
  // and ELSE. pairsEnd is 5, so the loop reads pairs at 1 and 3 and leaves i at 5 for the ELSE.
  const std::int32_t pairsEnd = Item.ChildCount - (Item.Flag2 ? 1 : 0);
  for (; i < pairsEnd; i += 2) {
    node->AddWhenExpression(Build(FSyntax->Child(Item, i)));
    node->AddResultExpression(Build(FSyntax->Child(Item, i + 1)));
  }
  if (Item.Flag2) node->SetElseResultExpression(Build(FSyntax->Child(Item, i)));
  return node;
}

TZDXExprNodePtr TZDXExprParser::BuildSubquery(const TSyntaxItem& Item) {
  // Without a factory no sub-query can be built, and the error points at the sub-query's token.
  if (FOptions.Factory == nullptr) FSyntax->RaiseAt(Item.Token, ZDXErrParseSubqueryUnavailable);
  // The lexer is moved to the sub-query's token for the factory and then put back, so the caller
  // sees the position it had before.
  const std::int32_t resume = FLexer.GetCurrentTokenNo();
  FLexer.SetCurrentTokenNo(Item.Token);
  TZDXExprNodePtr node = FOptions.Factory->CreateSubquery(FLexer, Item.Flag2, Item.Negated);
  FLexer.SetCurrentTokenNo(resume);
  return node;
}
