// The expression object: parsing entry points, the trees of Locate and of the
// matching-record test, default values, binding and evaluation. The index scan
// services are in ZDXExprIndexScan.cpp.
#include "engine/sql/expr/ZDXExpr.h"

#include <algorithm>

#include "engine/sql/expr/ZDXExprFactory.h"
#include "engine/sql/expr/ZDXExprParser.h"
#include "engine/sql/expr/ZDXStoredCondition.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "platform/rtl/Variant.h"
#include "platform/text/Utf.h"

namespace {

// Selects ParseWith's entry point. Only the boolean entry flattens ANDs, and the row-subquery
// entry never keeps a settled syntax pass.
enum TEntry : int { eBoolean, eValue, eRowSubquery };

// Both the AND operator and the boolean node class are required; an AND operator on any other node
// class is not flattened.
bool IsAnd(const TZDXExprNode* Node) {
  return Node != nullptr && Node->Operator == doAND &&
         dynamic_cast<const TZDXExprNodeBoolean*>(Node) != nullptr;
}

bool IsColumn(const TZDXExprNode* Node) {
  return dynamic_cast<const TZDXExprNodeField*>(Node) != nullptr;
}

// The first token of the command after the current one raises 30529: a text read
// as one expression holds one command.
void RefuseSecondCommand(const TZDXLexer& Lexer) {
  // Nothing to refuse when the current command is the last one or the next one has no tokens.
  const std::int32_t next = Lexer.CurrentCommandNo + 1;
  if (next >= Lexer.NumCommands || Lexer.Commands[next].NumTokens == 0) return;
  const TToken& token = Lexer.Commands[next].Tokens[0];
  throw EZDXException(ZDXErrParseTrailingToken, {token.Text, token.LineNum, token.ColumnNum});
}

bool IsDateTimeColumn(TZDXBaseFieldType Type) {
  return Type == bftDate || Type == bftTime || Type == bftDateTime;
}

// The numeric kinds that Locate turns into a date serial for a date or time column; strings and
// other kinds pass through unchanged.
bool IsNumberKind(const rtl::Variant& Value) {
  switch (Value.VarType()) {
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64:
      return true;
    default:
      return false;
  }
}

// Floating kinds keep their fraction; every other numeric kind goes through IntegerValue.
double NumberOf(const rtl::Variant& Value) {
  if (Value.VarType() == rtl::varSingle || Value.VarType() == rtl::varDouble)
    return Value.FloatValue();
  return static_cast<double>(Value.IntegerValue());
}

}  // namespace

TZDXSQLExpression::TZDXSQLExpression() = default;

TZDXSQLExpression::TZDXSQLExpression(TZDXExprNodePtr RootNode)
    : FRootExprNode(std::move(RootNode)) {}

TZDXSQLExpression::~TZDXSQLExpression() = default;

TZDXExprNodePtr TZDXSQLExpression::TakeRoot() {
  // Marked changed before the move, so anything compiled from the old tree is dropped.
  Changed();
  return std::move(FRootExprNode);
}

void TZDXSQLExpression::SetRoot(TZDXExprNodePtr Root) {
  FRootExprNode = std::move(Root);
  Changed();
}

// --- parsing -----------------------------------------------------------------------

void TZDXSQLExpression::ParseWith(TZDXLexer& Lexer, const TZDXExprParseContext* Context,
                                  int Entry) {
  TZDXExprParserOptions options;
  options.Cursor = LCursor;
  options.CaseInsensitive = FCaseInsensitive;
  options.PartialKey = FPartialKey;
  options.ThreeValueLogic = F3ValueLogic;
  // A context replaces the stored names and flags; without one, the names from an earlier parse
  // remain in use.
  if (Context != nullptr) {
    FInMemory = Context->InMemory;
    FDatabaseName = Context->DatabaseName;
    FSessionName = Context->SessionName;
    options.QuerySyntax = Context->QuerySyntax;
    options.Factory = Context->Factory;
  }
  options.InMemory = FInMemory;
  options.DatabaseName = FDatabaseName;
  options.SessionName = FSessionName;
  // Cleared before parsing, so a parse that throws or a row subquery leaves CanBuildAgain false.
  FSettled.reset();
  FSettledItem = -1;
  // The first token of the expression, from which ParameterTokens counts.
  FSettledStart = Lexer.GetCurrentTokenNo();
  TZDXExprParser parser(Lexer, std::move(options));
  switch (Entry) {
    case eBoolean:
      FRootExprNode = parser.ParseBooleanExpression();
      MoveAndNodesToRoot();
      // Constants are fitted to column types only when a cursor supplies those types.
      if (LCursor != nullptr) FRootExprNode->AdjustConstantTypes();
      break;
    case eValue:
      FRootExprNode = parser.ParseValueExpression();
      break;
    default:
      FRootExprNode = parser.ParseRowSubqueryExpression();
      return;
  }
  // A parse bound to a cursor, such as a filter, keeps no pass and so can never be built again.
  if (LCursor != nullptr || parser.SettledSyntax() == nullptr) return;
  FSettled = parser.SettledSyntax();
  FSettledItem = parser.SettledItem();
  FSettledCondition = Entry == eBoolean;
}

bool TZDXSQLExpression::CanBuildAgain() const {
  return FSettled != nullptr && !TZDXExprParser::OpensSomething(*FSettled, FSettledItem);
}

std::int32_t TZDXSQLExpression::ParameterTokens() const {
  if (FSettled == nullptr) return 0;
  std::int32_t count = 0;
  // Counts the parameter tokens from the start token up to where the pass stopped; for example, A
  // = :x AND B = :y gives 2.
  for (std::int32_t no = FSettledStart; no < FSettled->Position(); ++no)
    if (FSettled->TokenAt(no).TokenType == tktParameter) ++count;
  return count;
}

std::unique_ptr<TZDXSQLExpression> TZDXSQLExpression::BuiltAgain(TZDXLexer& Lexer) const {
  auto copy = std::make_unique<TZDXSQLExpression>();
  copy->FCaseInsensitive = FCaseInsensitive;
  copy->FPartialKey = FPartialKey;
  copy->F3ValueLogic = F3ValueLogic;
  copy->FInMemory = FInMemory;
  copy->FDatabaseName = FDatabaseName;
  copy->FSessionName = FSessionName;
  // The copy shares the same pass object, which still refers to the tokens of the original lexer.
  copy->FSettled = FSettled;
  copy->FSettledItem = FSettledItem;
  copy->FSettledStart = FSettledStart;
  copy->FSettledCondition = FSettledCondition;
  // Only the option flags go to the parser: no cursor, names or factory, matching CanBuildAgain's
  // rule that nothing in the pass opens a table or sub-query.
  TZDXExprParserOptions options;
  options.CaseInsensitive = FCaseInsensitive;
  options.PartialKey = FPartialKey;
  options.ThreeValueLogic = F3ValueLogic;
  options.InMemory = FInMemory;
  TZDXExprParser parser(Lexer, std::move(options));
  copy->FRootExprNode = parser.BuildAgain(FSettled, FSettledItem);
  // Only a condition is flattened, as ParseWith does for the boolean entry.
  if (FSettledCondition) copy->MoveAndNodesToRoot();
  return copy;
}

void TZDXSQLExpression::ParseForBooleanExpression(TZDXLexer& Lexer,
                                                  const TZDXExprParseContext* Context) {
  // Only the boolean entry clears the old root first; the value entry leaves it for ParseWith to
  // overwrite.
  FRootExprNode.reset();
  Changed();
  ParseWith(Lexer, Context, eBoolean);
}

void TZDXSQLExpression::ParseForValueExpression(TZDXLexer& Lexer,
                                                const TZDXExprParseContext* Context) {
  Changed();
  ParseWith(Lexer, Context, eValue);
}

void TZDXSQLExpression::ParseForRowSubqueryExpression(TZDXLexer& Lexer,
                                                      const TZDXExprParseContext& Context) {
  Changed();
  ParseWith(Lexer, &Context, eRowSubquery);
}

void TZDXSQLExpression::ParseForFilter(TZDXCursor* Cursor, const std::string& Filter,
                                       bool CaseInsensitive, bool PartialKey) {
  FRootExprNode.reset();
  FExtracted.clear();
  Changed();
  LCursor = Cursor;
  FCaseInsensitive = CaseInsensitive;
  FPartialKey = PartialKey;
  TZDXLexer lexer(Filter, nullptr, false);
  // A blank filter text raises 30119.
  if (!lexer.GetNextCommand()) throw EZDXException(ZDXErrExpressionBlankCommand);
  TZDXExprParserOptions unused;
  // The factory uses the cursor's session, or none when there is no cursor.
  TZDXCursorExprNodeFactory factory(Cursor != nullptr ? Cursor->Session() : nullptr);
  TZDXExprParseContext context;
  context.Factory = &factory;
  ParseForBooleanExpression(lexer, &context);
  // The whole text is the filter: a token after the condition would otherwise be
  // dropped unseen, and with it a part of what the user asked for.
  TZDXExprParser(lexer, unused).ExpectEndOfCommand();
  // After the check for a trailing token comes the check for a second command: for example, "A =
  // 1; B = 2" fails at B.
  RefuseSecondCommand(lexer);
}

void TZDXSQLExpression::ParseForLocate(TZDXCursor* Cursor, const std::string& FieldNames,
                                       const rtl::Variant& KeyValues, bool CaseInsensitive,
                                       bool PartialKey) {
  FRootExprNode.reset();
  FExtracted.clear();
  Changed();
  LCursor = Cursor;
  // Locate matches with two-valued logic, whatever the earlier setting was.
  F3ValueLogic = false;
  std::vector<std::string> names;
  SplitFieldNameList(names, FieldNames);
  const bool isArray = KeyValues.IsVariantArray();
  // A single value that is not an array counts as one key.
  const std::size_t keyCount = isArray ? KeyValues.Items().size() : 1;
  // For example, names "A;B" with one non-array key raise the error with the counts 2 and 1.
  if (names.size() != keyCount)
    throw EZDXException(ZDXErrExpressionLocateCount,
                        {static_cast<std::int64_t>(names.size()),
                         static_cast<std::int64_t>(keyCount)});
  std::vector<TZDXExprNodePtr> comparisons;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto column = std::make_unique<TZDXExprNodeField>(Cursor, names[i], "");
    const rtl::Variant& key = isArray ? KeyValues.Items()[i] : KeyValues;
    auto constant = std::make_unique<TZDXExprNodeConst>(CaseInsensitive, PartialKey);
    // A day given as a number is that date-time serial.
    if (IsDateTimeColumn(column->FBaseFieldType) && IsNumberKind(key))
      constant->Value.SetAsVariant(rtl::Variant::FromDate(NumberOf(key)));
    else
      constant->Value.SetAsVariant(key);
    comparisons.push_back(std::make_unique<TZDXExprNodeComparison>(
        doEQ, std::move(column), std::move(constant), false, CaseInsensitive, PartialKey));
  }
  // An array, even one of a single item, gets an AND root; a single plain key makes the comparison
  // itself the root.
  if (isArray) {
    auto root = std::make_unique<TZDXExprNodeBoolean>(doAND, true, false, std::string());
    for (auto& c : comparisons) root->AddChild(std::move(c));
    FRootExprNode = std::move(root);
  } else {
    FRootExprNode = std::move(comparisons.front());
  }
  // Fits each key constant to its column's type once the columns are known.
  if (LCursor != nullptr) FRootExprNode->AdjustConstantTypes();
}

void TZDXSQLExpression::ParseForIsAnyRecordMatchCondition(TZDXCursor* Cursor,
                                                          const std::string& FieldName,
                                                          TZDXDataOperator Operator,
                                                          const TZDXVariant& Value) {
  FRootExprNode.reset();
  FExtracted.clear();
  Changed();
  LCursor = Cursor;
  F3ValueLogic = false;
  FCaseInsensitive = false;
  FPartialKey = false;
  auto column = std::make_unique<TZDXExprNodeField>(Cursor, FieldName, "");
  auto constant = std::make_unique<TZDXExprNodeConst>(false, false);
  constant->Value.Assign(Value, true);
  FRootExprNode = std::make_unique<TZDXExprNodeComparison>(Operator, std::move(column),
                                                           std::move(constant), false, false, false);
  if (LCursor != nullptr) FRootExprNode->AdjustConstantTypes();
}

// Every failure, thrown or not, becomes a false result; the tree may still hold what was parsed.
bool TZDXSQLExpression::ParseForDefaultValueExpression(const std::u16string& DefaultValue) {
  Changed();
  try {
    TZDXLexer lexer(text::Utf16ToUtf8(DefaultValue), nullptr, true);
    // A blank default is not a valid expression.
    if (!lexer.GetNextCommand()) return false;
    // A default belongs to no session: LASTAUTOINC finds tables of the in-memory
    // database only.
    TZDXCursorExprNodeFactory factory(nullptr);
    TZDXExprParseContext context;
    context.Factory = &factory;
    ParseForValueExpression(lexer, &context);
    if (!FRootExprNode) return false;
    TZDXExprParserOptions unused;
    TZDXExprParser(lexer, unused).ExpectEndOfCommand();
    // True only when the text held one command; for example, "1; 2" gives false.
    return lexer.NumCommands == 1;
  } catch (...) {
    return false;
  }
}

// --- binding and evaluation --------------------------------------------------------

TZDXVariant* TZDXSQLExpression::GetValue(bool TrueFalseNullLogic) {
  if (!FRootExprNode) return nullptr;
  TZDXVariant* value = FRootExprNode->GetDataValue();
  // Without three-valued logic, a NULL result is rewritten in place to false in the node's own
  // value.
  if (value->IsNull() && !TrueFalseNullLogic) {
    value->Clear(bftLogical);
    value->SetAsBoolean(false);
  }
  return value;
}

bool TZDXSQLExpression::GetResult() {
  if (!FRootExprNode) throw EZDXException(ZDXErrExpressionNoRoot);
  // A truth value asks conditions without writing values; NULL counts as False.
  return FRootExprNode->GetTruthValue() == ZDXTruthTrue;
}

void TZDXSQLExpression::AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                                     TZDXCursor* ParentCursor) {
  // Without a root there is nothing to bind and nothing is marked revised.
  if (!FRootExprNode) return;
  Revised();
  LCursor = Cursor;
  FRootExprNode->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
  // Runs after binding, because the column types are known only then.
  FRootExprNode->AdjustConstantTypes();
}

void TZDXSQLExpression::AssignCursorBuffer(const std::uint8_t* Buffer,
                                           bool ApplyToParentQueryFields) {
  // The constants were fitted when the columns were bound; a buffer of the same
  // layout changes no type.
  if (FRootExprNode) FRootExprNode->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

void TZDXSQLExpression::AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                                 TZDXCursor* ParentCursor) {
  if (!FRootExprNode) return;
  Revised();
  FRootExprNode->AssignAO(AO, ParentQueryAO, ParentCursor);
  // As in AssignCursor, constants are fitted after the operator's columns are bound.
  FRootExprNode->AdjustConstantTypes();
}

bool TZDXSQLExpression::FieldsRead(const TZDXCursor* Cursor, TZDXFieldsRead& Fields) const {
  // An expression without a root reads no columns and counts as success.
  return !FRootExprNode || FRootExprNode->CollectFieldsRead(Cursor, Fields);
}

const TZDXStoredRecordTest* TZDXSQLExpression::StoredTest(const TZDXCursor* Cursor,
                                                           const TZDXStoredLayout& Layout) {
  if (!FRootExprNode) return nullptr;
  // The holder is made once and compiled again on each call; nullptr when the tree cannot be
  // compiled for this layout.
  if (!FStored) FStored = std::make_unique<TZDXStoredCondition>();
  return FStored->Compile(FRootExprNode.get(), Cursor, Layout) ? FStored.get() : nullptr;
}

// Asked for every record a scan tests: no type look-up (only boolean nodes carry
// AND and OR).
bool TZDXSQLExpression::IsEmpty() const {
  // An AND or OR root with no children counts as empty, as does a missing root.
  return !FRootExprNode ||
         (FRootExprNode->ChildCount() == 0 &&
          (FRootExprNode->Operator == doAND || FRootExprNode->Operator == doOR));
}

TZDXAdvancedFieldType TZDXSQLExpression::GetDataType() {
  return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

std::int32_t TZDXSQLExpression::GetDataSize() {
  return FRootExprNode ? FRootExprNode->GetDataSize() : 0;
}

std::int32_t TZDXSQLExpression::GetPrecision() {
  return FRootExprNode ? FRootExprNode->GetPrecision() : 0;
}

bool TZDXSQLExpression::IsAggregated() {
  return FRootExprNode && FRootExprNode->IsAggregated();
}

bool TZDXSQLExpression::IsAggregatedCountAll() {
  return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

void TZDXSQLExpression::Init() {
  if (FRootExprNode) FRootExprNode->Init();
}

void TZDXSQLExpression::Accumulate() {
  if (FRootExprNode) FRootExprNode->Accumulate();
}

void TZDXSQLExpression::SetCountAll(std::int32_t RecordCount) {
  if (FRootExprNode) FRootExprNode->SetCountAll(RecordCount);
}

void TZDXSQLExpression::ResetSubqueryFieldValues() {
  if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}

TZDXVariant* TZDXSQLExpression::GetSubqueryFieldValue(std::int32_t FieldNo) {
  return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(FieldNo) : nullptr;
}

bool TZDXSQLExpression::IsField() const { return IsColumn(FRootExprNode.get()); }

bool TZDXSQLExpression::IsFieldsExpression() const {
  if (!FRootExprNode) return false;
  if (IsColumn(FRootExprNode.get())) return true;
  // Only direct children are looked at: for example, A + 1 counts, but AND(A = 1) does not, since
  // its child is a comparison.
  return std::any_of(FRootExprNode->Children.begin(), FRootExprNode->Children.end(),
                     [](const TZDXExprNodePtr& c) { return IsColumn(c.get()); });
}

void TZDXSQLExpression::GetFieldInfo(std::string& TableName, std::string& FieldName) const {
  const auto* column = dynamic_cast<const TZDXExprNodeField*>(FRootExprNode.get());
  if (column == nullptr) throw EZDXException(ZDXErrExpressionNotField);
  TableName = column->FTableName;
  FieldName = column->FFieldName;
}

void TZDXSQLExpression::MoveAndNodesToRoot() {
  // Only an AND root is flattened; an OR root, or an AND under an OR, stays as it is.
  if (!IsAnd(FRootExprNode.get())) return;
  std::vector<TZDXExprNodePtr>& children = FRootExprNode->Children;
  std::size_t i = 0;
  // The index does not advance after a splice, and the nested children are appended at the end.
  // Deeper ANDs are therefore reached too: [a, AND(b, AND(c, d))] becomes [a, b, AND(c, d)] and
  // then [a, b, c, d].
  while (i < children.size()) {
    if (!IsAnd(children[i].get())) {
      ++i;
      continue;
    }
    // Marked revised once for each AND spliced, since the tree's shape changes.
    Revised();
    TZDXExprNodePtr nested = std::move(children[i]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& c : nested->Children) children.push_back(std::move(c));
  }
}

void TZDXSQLExpression::AddAndMoveNodesFromExpression(TZDXSQLExpression& Expr) {
  Changed();
  // With no root of its own, the expression takes Expr's root as it is.
  if (!FRootExprNode) {
    FRootExprNode = Expr.TakeRoot();
    return;
  }
  // A root that is not an AND is wrapped in a new AND, so both conditions become its parts.
  if (!IsAnd(FRootExprNode.get())) {
    auto root = std::make_unique<TZDXExprNodeBoolean>(doAND, true, false, std::string());
    root->AddChild(std::move(FRootExprNode));
    FRootExprNode = std::move(root);
  }
  // An Expr without a root adds nothing, and flattening then merges an AND root taken from Expr.
  if (TZDXExprNodePtr other = Expr.TakeRoot()) FRootExprNode->AddChild(std::move(other));
  MoveAndNodesToRoot();
}

void TZDXSQLExpression::ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList) {
  if (!FRootExprNode) return;
  Revised();
  FRootExprNode->ReplacePseudonyms(SelectList);
}

void TZDXSQLExpression::PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B) {
  // Marked revised only when some node reports that it changed its columns.
  if (FRootExprNode && FRootExprNode->PreferInputColumns(A, B)) Revised();
}

bool TZDXSQLExpression::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  // An expression without a root never blocks GROUP BY.
  return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(GroupByFields);
}

// --- shared routines ---------------------------------------------------------------

void NextListItem(const std::string& Text, std::size_t& Pos, std::string& Item) {
  // Pos is 1-based, so the scan starts at index Pos - 1.
  const std::size_t from = Pos - 1;
  std::size_t end = Text.find(';', from);
  if (end == std::string::npos) end = Text.size();
  std::size_t b = from, e = end;
  while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
  Item = Text.substr(b, e - b);
  // Moves Pos past the ';'. For "a;b" from Pos 1, Item is "a" and Pos becomes 3; the next call
  // gives "b" and Pos 4, which is past the end of the text.
  Pos = end < Text.size() ? end + 2 : Text.size() + 1;
}

void SplitFieldNameList(std::vector<std::string>& List, const std::string& Text) {
  List.clear();
  std::size_t pos = 1;
  std::string item;
  while (pos <= Text.size()) {
    NextListItem(Text, pos, item);
    for (char& c : item)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    List.push_back(item);
  }
}

// Used when a comparison is written constant first: 5 > A reads as A < 5.
TZDXDataOperator MirrorComparisonOperator(TZDXDataOperator Op) {
  switch (Op) {
    case doEQ:
    case doNE:
      return Op;
    case doGT:
      return doLT;
    case doLT:
      return doGT;
    case doGE:
      return doLE;
    case doLE:
      return doGE;
    default:
      return doUNDEFINED;
  }
}

// The complement of each comparison: NOT (A > 5) becomes A <= 5.
TZDXDataOperator NegateComparisonOperator(TZDXDataOperator Op) {
  switch (Op) {
    case doEQ:
      return doNE;
    case doNE:
      return doEQ;
    case doGT:
      return doLE;
    case doLE:
      return doGT;
    case doLT:
      return doGE;
    case doGE:
      return doLT;
    default:
      return doUNDEFINED;
  }
}
