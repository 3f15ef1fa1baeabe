// The syntax pass's tree in the compact form the expression tests compare: one
// call-like text per item, e.g. AND(EQ(a,1),LIKE(b,'x%')).
#pragma once

#include <string>

#include "engine/sql/expr/ZDXExprSyntax.h"

namespace sqltest {

// Maps each operator listed in the switch to its upper-case name. Any other value falls to the
// default and prints "OP" followed by the enum's integer value, so an unlisted operator still
// appears in a failing comparison instead of printing as empty text.
inline std::string OperatorName(TZDXDataOperator Op) {
  switch (Op) {
    case doEQ:
      return "EQ";
    case doNE:
      return "NE";
    case doGT:
      return "GT";
    case doLT:
      return "LT";
    case doGE:
      return "GE";
    case doLE:
      return "LE";
    case doPOS:
      return "POS";
    case doLENGTH:
      return "LENGTH";
    case doUPPER:
      return "UPPER";
    case doLOWER:
      return "LOWER";
    case doTRIM:
      return "TRIM";
    case doLTRIM:
      return "LTRIM";
    case doRTRIM:
      return "RTRIM";
    case doSUBSTRING:
      return "SUBSTRING";
    case doSUM:
      return "SUM";
    case doAVG:
      return "AVG";
    case doMIN:
      return "MIN";
    case doMAX:
      return "MAX";
    case doCOUNT:
      return "COUNT";
    case doSYSDATE:
      return "SYSDATE";
    case doCURRENT_DATE:
      return "CURRENT_DATE";
    case doCURRENT_TIME:
      return "CURRENT_TIME";
    case doTODATE:
      return "TODATE";
    case doTOSTRING:
      return "TOSTRING";
    case doABS:
      return "ABS";
    case doACOS:
      return "ACOS";
    case doASIN:
      return "ASIN";
    case doATAN:
      return "ATAN";
    case doCEIL:
      return "CEIL";
    case doCOS:
      return "COS";
    case doEXP:
      return "EXP";
    case doFLOOR:
      return "FLOOR";
    case doLOG:
      return "LOG";
    case doPOWER:
      return "POWER";
    case doRAND:
      return "RAND";
    case doROUND:
      return "ROUND";
    case doSIGN:
      return "SIGN";
    case doSIN:
      return "SIN";
    case doSQR:
      return "SQR";
    case doSQRT:
      return "SQRT";
    default:
      return "OP" + std::to_string(static_cast<int>(Op));
  }
}

// Builds the text for item No and, by recursion, for all of its descendants. Children are joined
// by commas with no spaces, so the golden strings have to match exactly. The recursion goes as
// deep as the tree does.
inline std::string DumpSyntax(const TZDXExprSyntax& Syntax, std::int32_t No) {
  const TSyntaxItem& item = Syntax.Item(No);
  auto text = [&](std::int32_t Token) { return Syntax.TokenAt(Token).Text; };
  // Joins the dumps of children From..ChildCount-1 with commas. It gives an empty string when
  // there are none, so call("X") then prints "X()".
  auto children = [&](std::int32_t From = 0) {
    std::string out;
    for (std::int32_t i = From; i < item.ChildCount; ++i) {
      if (i > From) out += ",";
      out += DumpSyntax(Syntax, Syntax.Child(item, i));
    }
    return out;
  };
  auto call = [&](const std::string& Name) { return Name + "(" + children() + ")"; };
  switch (item.Kind) {
    case TSyntaxKind::Or:
      return call("OR");
    case TSyntaxKind::And:
      return call("AND");
    case TSyntaxKind::Not:
      return call("NOT");
    case TSyntaxKind::IsNull:
      return call("ISNULL");
    case TSyntaxKind::IsNotNull:
      return call("ISNOTNULL");
    case TSyntaxKind::Comparison:
      return call(OperatorName(item.Op));
    case TSyntaxKind::QuantifiedCompare:
      // An Extra of 1 prints .ALL and every other value prints .ANY, so "x > SOME (...)" shows as
      // GT.ANY in the golden cases.
      return call(OperatorName(item.Op) + (item.Extra == 1 ? ".ALL" : ".ANY"));
    case TSyntaxKind::Like: {
      std::string name = item.Negated ? "NOTLIKE" : "LIKE";
      // A non-negative Token2 is the ESCAPE character's token, and its text goes in brackets, e.g.
      // NOTLIKE[!](Name,'A%b%').
      if (item.Token2 >= 0) name += "[" + text(item.Token2) + "]";
      return call(name);
    }
    case TSyntaxKind::Between:
      return call(item.Negated ? "NOTBETWEEN" : "BETWEEN");
    // Both IN forms print alike, and only the child shows which one was parsed, e.g. IN(x,1,2,3)
    // against IN(x,SUBQUERY@3f).
    case TSyntaxKind::InList:
    case TSyntaxKind::InSubquery:
      return call(item.Negated ? "NOTIN" : "IN");
    case TSyntaxKind::Exists:
      return call("EXISTS");
    // Sum prints as ADD and Negate as SUB, so "1 - 2 - 3" reads ADD(1,SUB(2),SUB(3)).
    case TSyntaxKind::Sum:
      return call("ADD");
    case TSyntaxKind::Negate:
      return call("SUB");
    case TSyntaxKind::Multiply:
      return call("MUL");
    case TSyntaxKind::Divide:
      return call("DIV");
    case TSyntaxKind::Concat:
      return call("CONCAT");
    // Uses the same ADD/SUB shape as ordinary sums: child 0, then child 1 wrapped in SUB when
    // Negated and in ADD otherwise. "SYSDATE + 7" thus prints ADD(SYSDATE,ADD(7)). Only the first
    // two children are printed.
    case TSyntaxKind::DateArithmetic:
      return "ADD(" + DumpSyntax(Syntax, Syntax.Child(item, 0)) + "," +
             (item.Negated ? "SUB(" : "ADD(") + DumpSyntax(Syntax, Syntax.Child(item, 1)) + "))";
    case TSyntaxKind::Column:
      // A non-negative Token2 is the qualifier, giving "T.Name". Without one, only the column
      // token's text is printed.
      return (item.Token2 >= 0 ? text(item.Token2) + "." : "") + text(item.Token);
    case TSyntaxKind::Subquery:
      // Token is printed as a number. In the golden cases it is the index of the SELECT token: "x
      // IN (SELECT ..." has x=0, IN=1, (=2, SELECT=3, which gives @3. The Negated and Flag2 flags
      // add the suffixes r and f.
      return std::string("SUBQUERY@") + std::to_string(item.Token) + (item.Negated ? "r" : "") +
             (item.Flag2 ? "f" : "");
    case TSyntaxKind::Literal:
      // Extra holds the literal kind. Kinds not listed here, such as numbers, NULL or TRUE, print
      // their token text as written.
      switch (static_cast<TLiteralKind>(item.Extra)) {
        case TLiteralKind::String:
          return "'" + text(item.Token) + "'";
        case TLiteralKind::Date:
          return "DATE'" + text(item.Token) + "'";
        case TLiteralKind::Time:
          return "TIME'" + text(item.Token) + "'";
        case TLiteralKind::Timestamp:
          return "TIMESTAMP'" + text(item.Token) + "'";
        case TLiteralKind::Parameter:
          return ":" + text(item.Token);
        default:
          return text(item.Token);
      }
    case TSyntaxKind::CountAll:
      return "COUNT(*)";
    case TSyntaxKind::SetFunction:
      // Negated prints a DISTINCT prefix, as in COUNT(DISTINCT a).
      return OperatorName(item.Op) + "(" + (item.Negated ? "DISTINCT " : "") + children() + ")";
    case TSyntaxKind::Cast:
      // The type name comes from Extra2, and a length argument shows up as a second child: CAST(x
      // AS VARCHAR(20)) prints CAST[STRING](x,20).
      return "CAST[" + AdvancedFieldTypeName(item.Extra2) + "](" + children() + ")";
    case TSyntaxKind::Function:
      return call(OperatorName(item.Op));
    case TSyntaxKind::RoundMode:
      return text(item.Token);
    case TSyntaxKind::Extract: {
      // Extra indexes the six part names in order, so 0 prints YEAR.
      static const char* const parts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
      return std::string("EXTRACT[") + parts[item.Extra] + "](" + children() + ")";
    }
    case TSyntaxKind::LastAutoinc:
      // Prints the table token and then the column token, and Negated adds MEMORY:
      // "LASTAUTOINC(Dokumente MEMORY, ID)" gives LASTAUTOINC(Dokumente,ID,MEMORY).
      return "LASTAUTOINC(" + text(item.Token) + "," + text(item.Token2) +
             (item.Negated ? ",MEMORY)" : ")");
    case TSyntaxKind::RowNum:
      return "ROWNUM";
    case TSyntaxKind::DateValue:
      // Only the operator name is printed, so NOW and CURRENT_TIMESTAMP both show as SYSDATE.
      return OperatorName(item.Op);
    case TSyntaxKind::DateFormat:
      // The format string lives in Token2 rather than in a child, and it is printed quoted after
      // the children: TOSTRING(d,'YYYY').
      return OperatorName(item.Op) + "(" + children() + ",'" + text(item.Token2) + "')";
    case TSyntaxKind::Coalesce:
      return call("COALESCE");
    case TSyntaxKind::Case: {
      std::string out = "CASE(";
      std::int32_t i = 0;
      // Negated marks a CASE operand, which is child 0 and is printed first.
      if (item.Negated) out += DumpSyntax(Syntax, Syntax.Child(item, i++)) + "|";
      // Flag2 marks an ELSE result held as the last child, so the WHEN/THEN pairs stop before it.
      // For "CASE x WHEN 1 THEN 'a' ELSE 'b' END", ChildCount is 4, so i starts at 1 and pairsEnd
      // is 3.
      const std::int32_t pairsEnd = item.ChildCount - (item.Flag2 ? 1 : 0);
      for (; i < pairsEnd; i += 2)
        out += "WHEN " + DumpSyntax(Syntax, Syntax.Child(item, i)) + " THEN " +
               DumpSyntax(Syntax, Syntax.Child(item, i + 1)) + "|";
      if (item.Flag2) out += "ELSE " + DumpSyntax(Syntax, Syntax.Child(item, i)) + "|";
      // Every piece ends with '|', and the last one is overwritten by the closing parenthesis:
      // CASE(x|WHEN 1 THEN 'a'|ELSE 'b').
      out.back() = ')';
      return out;
    }
    case TSyntaxKind::MimeToBin:
      return "MIMETOBIN('" + text(item.Token) + "')";
  }
  // Reached only for a kind that no case above returns for.
  return "?";
}

}  // namespace sqltest
