// Expression trees printed for the parser's tests: PrintTree gives the compact
// call-like form the golden trees are written in (AND(EQ(a,1),LIKE(b,'x%'))), with
// the flags and value types that the parser decides; PrintSql gives SQL text that
// parses back into the same tree. A stand-in sub-query node and its factory let
// sub-queries take part without a query engine.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprParser.h"
#include "platform/rtl/DateTime.h"
#include "platform/text/Utf.h"
#include "tests/sql/ExprSyntaxDump.h"

namespace sqltest {

// A sub-query as the factory saw it: its text from SELECT to its end.
class TFakeSubqueryNode : public TZDXExprNode {
 public:
  // The node evaluates nothing. Text is the token text the factory collected, and OneField and
  // OneRow keep the factory's MustHaveOneField and MustHaveOneRow flags. PrintTree shows those
  // flags as the suffixes "f" and "r".
  TFakeSubqueryNode(std::string Text, bool OneField, bool OneRow)
      : TZDXExprNode(true, false), Text(std::move(Text)), OneField(OneField), OneRow(OneRow) {}
  // Hands back the node's own Value without computing anything, so a tree holding this node can be
  // printed but yields no sub-query result.
  TZDXVariant* GetDataValue() override { return &Value; }
  std::string Text;
  bool OneField, OneRow;
};

// Counts its calls in Subqueries and Tables, so a test can check how often the parser asked for
// each. OpenedTable keeps the last table name it was given.
class TFakeNodeFactory : public TZDXExprNodeFactory {
 public:
  // Collects the tokens from the lexer's current token to the right parenthesis that closes the
  // enclosing one, joined by single spaces. For "SELECT a FROM t WHERE b IN ( 1 , 2 ) )", depth
  // rises to 1 at "(" and falls back at the first ")". Only the final ")", met at depth 0, ends
  // the loop, and it is left out of the text.
  TZDXExprNodePtr CreateSubquery(TZDXLexer& Lexer, bool MustHaveOneField,
                                 bool MustHaveOneRow) override {
    ++Subqueries;
    const TSQLCommand& command = Lexer.Commands[Lexer.CurrentCommandNo];
    std::string text;
    std::int32_t depth = 0;
    for (std::int32_t i = Lexer.GetCurrentTokenNo(); i < command.NumTokens; ++i) {
      const TToken& token = command.Tokens[i];
      if (token.TokenType == tktLeftParenthesis) ++depth;
      // The post-decrement compares the depth before the step. A ")" at depth 1 therefore stays in
      // the text, and only one at depth 0 ends it.
      if (token.TokenType == tktRightParenthesis && depth-- == 0) break;
      if (!text.empty()) text += " ";
      // Quoted strings lose their quotes in the token, so they are wrapped again here. Inner
      // quotes are not doubled.
      text += token.TokenType == tktQuotedString ? "'" + token.Text + "'" : token.Text;
    }
    // If the command ends before a closing parenthesis, the text runs to the last token.
    return std::make_unique<TFakeSubqueryNode>(text, MustHaveOneField, MustHaveOneRow);
  }
  // Records TableName, with " MEMORY" appended when InMemory, for the test to inspect.
  std::unique_ptr<TZDXAutoincTable> OpenAutoincTable(const std::string&, const std::string&,
                                                     const std::string& TableName,
                                                     bool InMemory) override {
    ++Tables;
    OpenedTable = TableName + (InMemory ? " MEMORY" : "");
    return std::make_unique<TTable>();
  }
  // Whatever column is asked about, the type is auto-increment integer and the last value is 41.
  struct TTable : TZDXAutoincTable {
    TZDXAdvancedFieldType ColumnType(const std::string&) override { return aftAutoIncInteger; }
    std::int64_t LastAutoincValue(const std::string&) override { return 41; }
  };
  int Subqueries = 0;
  int Tables = 0;
  std::string OpenedTable;
};

// Doubles every single quote and wraps the result, so O'Brien becomes 'O''Brien', which reads back
// as the same string.
inline std::string Quote(const std::string& Text) {
  std::string out = "'";
  for (char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Pads to at least two digits: 7 gives "07", while 123 keeps all three.
inline std::string TwoDigits(int Value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", Value);
  return buffer;
}

// The year is not padded; month and day always have two digits.
inline std::string DateText(rtl::TDateTime Value) {
  std::int32_t y, m, d;
  rtl::DecodeDate(Value, y, m, d);
  return std::to_string(y) + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

// Milliseconds are decoded but dropped, so the text has whole seconds only.
inline std::string TimeText(rtl::TDateTime Value) {
  std::int32_t h, n, s, ms;
  rtl::DecodeTime(Value, h, n, s, ms);
  return TwoDigits(h) + ":" + TwoDigits(n) + ":" + TwoDigits(s);
}

// Seventeen significant digits are enough to read a double back exactly. When the text has neither
// a point nor an exponent, ".0" is appended, so 3.0 prints "3.0" and stays a floating literal
// rather than an integer.
inline std::string DoubleText(double Value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", Value);
  std::string text = buffer;
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A constant as SQL text (Sql) or in the golden form, which names the type.
inline std::string ConstText(const TZDXVariant& Value, bool Sql) {
  const TZDXBaseFieldType type = Value.DataType();
  if (Value.IsNull()) {
    // In SQL, a null of string type is written as the empty string literal and any other null as
    // NULL. The golden form names the type after "NULL:".
    if (Sql) return Value.IsStringDataType() ? "''" : "NULL";
    return "NULL:" + BaseFieldTypeName(type);
  }
  switch (type) {
    case bftSignedInt32:
      return std::to_string(Value.AsInteger());
    case bftSignedInt64:
      // The golden suffixes L, d and the N prefix keep the value's type visible. For example, a
      // 64-bit 5 is "5L" in the golden form but "5" in SQL.
      return std::to_string(Value.AsInt64()) + (Sql ? "" : "L");
    case bftDouble:
      return DoubleText(Value.AsDouble()) + (Sql ? "" : "d");
    case bftVarchar:
      return Quote(Value.AsAnsiString());
    case bftWideVarchar:
      return (Sql ? "" : "N") + Quote(text::Utf16ToUtf8(Value.AsWideString()));
    case bftLogical:
      return Value.AsBoolean() ? "TRUE" : "FALSE";
    case bftDate:
      return "DATE " + Quote(DateText(Value.AsTDate()));
    case bftTime:
      return "TIME " + Quote(TimeText(Value.AsTTime()));
    case bftDateTime:
      return "TIMESTAMP " +
             Quote(DateText(Value.AsTDateTime()) + " " + TimeText(Value.AsTDateTime()));
    default:
      // Other types print their type name and the value read as an ANSI string.
      return BaseFieldTypeName(type) + ":" + Value.AsAnsiString();
  }
}

// Field indexes the table directly, so it must be one of the six values in this order.
inline const char* ExtractName(TZDXDateTimeExtractField Field) {
  static const char* const names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
  return names[Field];
}

// Declared first because PrintChildren and PrintTree call each other.
inline std::string PrintTree(const TZDXExprNode* Node);

// Children from From on, joined by commas without spaces, as the golden trees are written.
inline std::string PrintChildren(const TZDXExprNode* Node, std::size_t From = 0) {
  std::string out;
  for (std::size_t i = From; i < Node->ChildCount(); ++i) {
    if (i > From) out += ",";
    out += PrintTree(Node->Child(i));
  }
  return out;
}

inline std::string PrintTree(const TZDXExprNode* Node) {
  if (Node == nullptr) return "<none>";
  const TZDXDataOperator op = Node->Operator;
  auto call = [&](const std::string& Name) { return Name + "(" + PrintChildren(Node) + ")"; };
  if (typeid(*Node) == typeid(TZDXExprNodeConst)) return ConstText(Node->Value, false);
  if (auto field = dynamic_cast<const TZDXExprNodeField*>(Node))
    return (field->FTableName.empty() ? "" : field->FTableName + ".") + field->FFieldName;
  // For example, "(SELECT a FROM t)rf" when both one row and one field were demanded.
  if (auto sub = dynamic_cast<const TFakeSubqueryNode*>(Node))
    return std::string("(") + sub->Text + ")" + (sub->OneRow ? "r" : "") +
           (sub->OneField ? "f" : "");
  // Suffixes follow in a fixed order: quantifier, then "/2v" for two-valued logic, then "/pk" for
  // a partial key, as in "EQ.ANY/2v(a,b)".
  if (auto cmp = dynamic_cast<const TZDXExprNodeComparison*>(Node)) {
    std::string name = OperatorName(op);
    if (cmp->FQuantifier != qUNDEFINED) name += cmp->FQuantifier == qALL ? ".ALL" : ".ANY";
    if (!cmp->F3ValueLogic) name += "/2v";
    if (cmp->FPartialKey) name += "/pk";
    return call(name);
  }
  if (auto boolean = dynamic_cast<const TZDXExprNodeBoolean*>(Node)) {
    static const std::pair<TZDXDataOperator, const char*> names[] = {
        {doNOT, "NOT"},         {doAND, "AND"},
        {doOR, "OR"},           {doIN, "IN"},
        {doNOTIN, "NOTIN"},     {doEXISTS, "EXISTS"},
        {doBETWEEN, "BETWEEN"}, {doNOTBETWEEN, "NOTBETWEEN"},
        {doLIKE, "LIKE"},       {doNOTLIKE, "NOTLIKE"},
        {doISNULL, "ISNULL"},   {doISNOTNULL, "ISNOTNULL"}};
    // An escape string follows the name in brackets, as in "LIKE[!](b,'x!%')". A boolean operator
    // missing from the table falls through to the later checks.
    for (const auto& [nameOp, name] : names)
      if (nameOp == op)
        return call(std::string(name) +
                    (boolean->EscapeStr.empty() ? "" : "[" + boolean->EscapeStr + "]"));
  }
  if (typeid(*Node) == typeid(TZDXExprNodeArithmetic)) {
    switch (op) {
      case doADD:
        return call("ADD");
      case doSUB:
        return call("SUB");
      case doMUL:
        return call("MUL");
      case doDIV:
        return call("DIV");
      default:
        return call(OperatorName(op));
    }
  }
  if (typeid(*Node) == typeid(TZDXExprNodeStringFunction))
    return call(op == doCONCAT ? "CONCAT" : OperatorName(op));
  if (auto aggregate = dynamic_cast<const TZDXExprNodeAggregated*>(Node)) {
    // COUNT(*) prints no children.
    if (op == doCOUNTALL) return "COUNT(*)";
    return OperatorName(op) + "(" + (aggregate->distinct ? "DISTINCT " : "") + PrintChildren(Node) +
           ")";
  }
  if (auto cast = dynamic_cast<const TZDXExprNodeCast*>(Node))
    return "CAST[" + AdvancedFieldTypeName(cast->FCastType) + "](" + PrintChildren(Node) + ")";
  // Each part ends in "|", and the last "|" is turned into the closing parenthesis: "CASE(a|WHEN 1
  // THEN 'x'|ELSE 'y')". When and result lists are read in parallel by index.
  if (auto kase = dynamic_cast<const TZDXExprNodeCase*>(Node)) {
    if (kase->FIsCoalesceExpression) return call("COALESCE");
    std::string out = "CASE(";
    if (kase->FInputExpression) out += PrintTree(kase->FInputExpression) + "|";
    for (std::size_t i = 0; i < kase->FWhenExpressions.size(); ++i)
      out += "WHEN " + PrintTree(kase->FWhenExpressions[i]) + " THEN " +
             PrintTree(kase->FResultExpressions[i]) + "|";
    if (kase->FElseResultExpression) out += "ELSE " + PrintTree(kase->FElseResultExpression) + "|";
    out.back() = ')';
    return out;
  }
  if (auto date = dynamic_cast<const TZDXExprNodeDateFunction*>(Node)) {
    if (op == doEXTRACT)
      return std::string("EXTRACT[") + ExtractName(date->ExtractDateTimeField) + "](" +
             PrintChildren(Node) + ")";
    // TODATE and TOSTRING carry their format string as an extra quoted argument. Other date
    // functions print only their name, without children.
    if (op == doTODATE || op == doTOSTRING)
      return OperatorName(op) + "(" + PrintChildren(Node) + "," + Quote(date->FFormatStr) + ")";
    return OperatorName(op);
  }
  if (auto system = dynamic_cast<const TZDXExprNodeSystem*>(Node)) {
    if (op == doROWNUM) return "ROWNUM";
    // The golden form puts MEMORY last as a third argument; the SQL form puts it after the table
    // name.
    return "LASTAUTOINC(" + system->FTableName + "," + system->FColumnName +
           (system->FInMemory ? ",MEMORY)" : ")");
  }
  if (typeid(*Node) == typeid(TZDXExprNodeBlob)) return call("MIMETOBIN");
  // Any node kind not matched above fails the test here instead of printing something ambiguous.
  throw std::logic_error("a node without a printed form");
}

// --- SQL text --------------------------------------------------------------------------

inline std::string PrintSql(const TZDXExprNode* Node);

inline std::string Paren(const TZDXExprNode* Node) {
  return "(" + PrintSql(Node) + ")";
}

// SYSDATE, CURRENT_DATE, CURRENT_TIME and TODATE: the date values of date arithmetic.
inline bool IsDateValueNode(const TZDXExprNode* Node) {
  // A date function node with another operator, or another node type with one of these operators,
  // does not count.
  const TZDXDataOperator op = Node->Operator;
  return dynamic_cast<const TZDXExprNodeDateFunction*>(Node) != nullptr &&
         (op == doSYSDATE || op == doCURRENT_DATE || op == doCURRENT_TIME || op == doTODATE);
}

// With Parenthesize, each child is wrapped in its own parentheses.
inline std::string SqlList(const TZDXExprNode* Node, std::size_t From, const char* Separator,
                           bool Parenthesize) {
  std::string out;
  for (std::size_t i = From; i < Node->ChildCount(); ++i) {
    if (i > From) out += Separator;
    out += Parenthesize ? Paren(Node->Child(i)) : PrintSql(Node->Child(i));
  }
  return out;
}

// Every operator other than the five named here prints "<=".
inline std::string SqlComparisonOperator(TZDXDataOperator Op) {
  switch (Op) {
    case doEQ:
      return "=";
    case doNE:
      return "<>";
    case doGT:
      return ">";
    case doLT:
      return "<";
    case doGE:
      return ">=";
    default:
      return "<=";
  }
}

// Every composite operand stands in parentheses, so the text needs no precedence.
inline std::string PrintSql(const TZDXExprNode* Node) {
  // Unlike PrintTree, there is no null check here, so Node must not be null.
  const TZDXDataOperator op = Node->Operator;
  if (typeid(*Node) == typeid(TZDXExprNodeConst)) return ConstText(Node->Value, true);
  // Each name stands in its own brackets, as in "[T].[NAME]".
  if (auto field = dynamic_cast<const TZDXExprNodeField*>(Node))
    return (field->FTableName.empty() ? "" : "[" + field->FTableName + "].") + "[" +
           field->FFieldName + "]";
  // This is the text the factory collected; parsing it again collects the same text.
  if (auto sub = dynamic_cast<const TFakeSubqueryNode*>(Node)) return "(" + sub->Text + ")";
  if (auto cmp = dynamic_cast<const TZDXExprNodeComparison*>(Node)) {
    const std::string quantifier = cmp->FQuantifier == qALL   ? " ALL "
                                   : cmp->FQuantifier == qANY ? " ANY "
                                                              : " ";
    return Paren(Node->Child(0)) + " " + SqlComparisonOperator(op) + quantifier +
           Paren(Node->Child(1));
  }
  if (auto boolean = dynamic_cast<const TZDXExprNodeBoolean*>(Node)) {
    switch (op) {
      case doNOT:
        return "NOT " + Paren(Node->Child(0));
      case doAND:
        // The equality that a LIKE prefix adds beside its LIKE is the LIKE's.
        if (Node->ChildCount() == 2 && Node->Child(1)->Operator == doLIKE &&
            dynamic_cast<const TZDXExprNodeComparison*>(Node->Child(0)) &&
            Node->Child(0)->FPartialKey &&
            !static_cast<const TZDXExprNodeComparison*>(Node->Child(0))->F3ValueLogic)
          return PrintSql(Node->Child(1));
        // Any other AND joins all of its children, each in parentheses.
        return SqlList(Node, 0, " AND ", true);
      case doOR:
        // OR prints exactly its first two children.
        return Paren(Node->Child(0)) + " OR " + Paren(Node->Child(1));
      case doIN:
      case doNOTIN:
        // Child 0 is the tested value and the remaining children form the list.
        return Paren(Node->Child(0)) + (op == doNOTIN ? " NOT IN (" : " IN (") +
               SqlList(Node, 1, ", ", true) + ")";
      case doEXISTS:
        // No extra parentheses here, because the sub-query already prints its own.
        return "EXISTS " + PrintSql(Node->Child(0));
      case doBETWEEN:
      case doNOTBETWEEN:
        return Paren(Node->Child(0)) + (op == doNOTBETWEEN ? " NOT BETWEEN " : " BETWEEN ") +
               Paren(Node->Child(1)) + " AND " + Paren(Node->Child(2));
      case doLIKE:
      case doNOTLIKE:
        return Paren(Node->Child(0)) + (op == doNOTLIKE ? " NOT LIKE " : " LIKE ") +
               Paren(Node->Child(1)) +
               (boolean->EscapeStr.empty() ? "" : " ESCAPE " + Quote(boolean->EscapeStr));
      // IS UNKNOWN takes conditions and values alike; IS NULL takes values only.
      case doISNULL:
        return Paren(Node->Child(0)) + " IS UNKNOWN";
      case doISNOTNULL:
        return Paren(Node->Child(0)) + " IS NOT UNKNOWN";
      default:
        break;
    }
  }
  if (typeid(*Node) == typeid(TZDXExprNodeArithmetic)) {
    switch (op) {
      case doADD: {
        // A date plus or minus an amount is a two-child sum whose second child is a
        // one-child sum or negation.
        const TZDXExprNode* second = Node->ChildCount() == 2 ? Node->Child(1) : nullptr;
        // For example, a sum of SYSDATE and a one-child sum of 3 prints "SYSDATE + (3)".
        if (second && second->Operator == doADD && second->ChildCount() == 1)
          return PrintSql(Node->Child(0)) + " + " + Paren(second->Child(0));
        // Date arithmetic reads a date function without parentheses around it.
        auto operand = [](const TZDXExprNode* Operand) {
          return IsDateValueNode(Operand) ? PrintSql(Operand) : Paren(Operand);
        };
        std::string out = operand(Node->Child(0));
        for (std::size_t i = 1; i < Node->ChildCount(); ++i) {
          const TZDXExprNode* term = Node->Child(i);
          // A one-child arithmetic SUB is a negation and is written as subtraction. So a sum of a,
          // negated b and c prints "([a]) - ([b]) + ([c])".
          if (term->Operator == doSUB && term->ChildCount() == 1 &&
              typeid(*term) == typeid(TZDXExprNodeArithmetic))
            out += " - " + operand(term->Child(0));
          else
            out += " + " + Paren(term);
        }
        return out;
      }
      case doSUB:
        // SUB is written as a negation of its first child only; a difference comes out of the ADD
        // branch.
        return "-" + Paren(Node->Child(0));
      case doMUL:
        return Paren(Node->Child(0)) + " * " + Paren(Node->Child(1));
      case doDIV:
        return Paren(Node->Child(0)) + " / " + Paren(Node->Child(1));
      // The optional second child is printed as an argument. The third child's integer indexes
      // ReservedWords, and that word is printed bare.
      case doROUND:
        return "ROUND(" + Paren(Node->Child(0)) +
               (Node->ChildCount() > 1 ? ", " + Paren(Node->Child(1)) : "") +
               (Node->ChildCount() > 2
                    ? ", " + std::string(ReservedWords[Node->Child(2)->Value.AsInteger()])
                    : "") +
               ")";
      default:
        // Other arithmetic operators print as a call with every child in parentheses.
        return OperatorName(op) + "(" + SqlList(Node, 0, ", ", true) + ")";
    }
  }
  if (typeid(*Node) == typeid(TZDXExprNodeStringFunction)) {
    // CONCAT of any number of children joins them with ||.
    if (op == doCONCAT) return SqlList(Node, 0, " || ", true);
    return OperatorName(op) + "(" + SqlList(Node, 0, ", ", true) + ")";
  }
  if (auto aggregate = dynamic_cast<const TZDXExprNodeAggregated*>(Node)) {
    if (op == doCOUNTALL) return "COUNT(*)";
    // Only the first child is printed here, while PrintTree prints every child.
    return OperatorName(op) + "(" + (aggregate->distinct ? "DISTINCT " : "") +
           Paren(Node->Child(0)) + ")";
  }
  // An optional second child is printed in parentheses after the type name.
  if (auto cast = dynamic_cast<const TZDXExprNodeCast*>(Node))
    return "CAST(" + Paren(Node->Child(0)) + " AS " + AdvancedFieldTypeName(cast->FCastType) +
           (Node->ChildCount() > 1 ? "(" + Paren(Node->Child(1)) + ")" : "") + ")";
  if (auto kase = dynamic_cast<const TZDXExprNodeCase*>(Node)) {
    if (kase->FIsCoalesceExpression) return "COALESCE(" + SqlList(Node, 0, ", ", true) + ")";
    std::string out = "CASE ";
    if (kase->FInputExpression) out += Paren(kase->FInputExpression) + " ";
    for (std::size_t i = 0; i < kase->FWhenExpressions.size(); ++i)
      out += "WHEN " + Paren(kase->FWhenExpressions[i]) + " THEN " +
             Paren(kase->FResultExpressions[i]) + " ";
    if (kase->FElseResultExpression) out += "ELSE " + Paren(kase->FElseResultExpression) + " ";
    return out + "END";
  }
  if (auto date = dynamic_cast<const TZDXExprNodeDateFunction*>(Node)) {
    if (op == doEXTRACT)
      return std::string("EXTRACT(") + ExtractName(date->ExtractDateTimeField) + " FROM " +
             Paren(Node->Child(0)) + ")";
    if (op == doTODATE || op == doTOSTRING)
      return OperatorName(op) + "(" + Paren(Node->Child(0)) + ", " + Quote(date->FFormatStr) + ")";
    return OperatorName(op);
  }
  if (auto system = dynamic_cast<const TZDXExprNodeSystem*>(Node)) {
    if (op == doROWNUM) return "ROWNUM";
    return "LASTAUTOINC(" + system->FTableName + (system->FInMemory ? " MEMORY, " : ", ") +
           system->FColumnName + ")";
  }
  // The child is not put in extra parentheses.
  if (typeid(*Node) == typeid(TZDXExprNodeBlob))
    return "MIMETOBIN(" + PrintSql(Node->Child(0)) + ")";
  // As in PrintTree, an unmatched node kind stops the test.
  throw std::logic_error("a node without SQL text");
}

}  // namespace sqltest
