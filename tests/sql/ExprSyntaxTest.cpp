// The expression parser's syntax pass: which tree each text settles on, the
// errors and their places, the nesting bound, and that every alternative is tried
// at most once per token.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/expr/ZDXExprSyntax.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "platform/rtl/ConvertError.h"
#include "sql/ExprMode.h"
#include "sql/ExprSyntaxDump.h"

namespace {

// One command's tokens and a syntax pass over them.
struct TParsed {
  // Lexes Text with the given parameters, takes the lexer's current command, and builds a syntax
  // pass over its tokens with the optional query reader. If no command is found, the failure is
  // recorded but construction still goes on.
  explicit TParsed(const std::string& Text, TZDXQuerySyntax* Query = nullptr,
                   const TZDXSQLParams* Params = nullptr)
      : Lexer(Text, Params, false) {
    const bool hasCommand = Lexer.GetNextCommand();
    EXPECT_TRUE(hasCommand) << Text;
    const TSQLCommand& command = Lexer.Commands[Lexer.CurrentCommandNo];
    Syntax = std::make_unique<TZDXExprSyntax>(command.Tokens, command.NumTokens, Query);
  }
  // Starts at token 0 with SearchCondition in Condition mode and with ValueExpression otherwise.
  // It returns the root item's index, or a negative value when nothing matched.
  std::int32_t Run(TMode Mode) {
    return Mode == Condition ? Syntax->SearchCondition(0) : Syntax->ValueExpression(0);
  }
  std::string Dump(TMode Mode) {
    const std::int32_t item = Run(Mode);
    if (item < 0) return "<none>";
    std::string out = sqltest::DumpSyntax(*Syntax, item);
    if (Syntax->Position() != Syntax->NumTokens()) out += " @" + std::to_string(Syntax->Position());
    return out;
  }
  // Syntax is declared after Lexer, so Lexer is built first and its command's tokens exist when
  // the constructor body creates Syntax.
  TZDXLexer Lexer;
  std::unique_ptr<TZDXExprSyntax> Syntax;
};

struct TSyntaxGolden {
  TMode Mode;
  const char* Text;
  // The Tree field holds the expected dump, including the " @n" suffix when the parse should stop
  // early.
  const char* Tree;  // " @n": the parse stopped before token n
};

TEST(ExprSyntaxTest, GoldenTrees) {
  // OR chains nest to the left, while AND, ADD and CONCAT chains come out as one flat list. The
  // last two cases show a parse that stops early and one that finds nothing.
  const TSyntaxGolden cases[] = {
      // Search conditions.
      {Condition, "a AND b AND c", "AND(a,b,c)"},
      {Condition, "a OR b OR c", "OR(OR(a,b),c)"},
      {Condition, "NOT a = 1 AND b = 2", "AND(NOT(EQ(a,1)),EQ(b,2))"},
      {Condition, "a = 1 OR b = 2 AND c = 3", "OR(EQ(a,1),AND(EQ(b,2),EQ(c,3)))"},
      {Condition, "(a = 1) OR (b = 2)", "OR(EQ(a,1),EQ(b,2))"},
      // A date arithmetic that opens a condition in parentheses.
      {Condition, "(SYSDATE - 1 = d)", "EQ(ADD(SYSDATE,SUB(1)),d)"},
      {Condition, "(Datum - SYSDATE > 5) AND a = 1", "AND(GT(ADD(Datum,SUB(SYSDATE)),5),EQ(a,1))"},
      {Condition, "NOT (SYSDATE - 1 IS NULL)", "NOT(ISNULL(ADD(SYSDATE,SUB(1))))"},
      {Condition, "((SYSDATE - 1) = d)", "EQ(ADD(SYSDATE,SUB(1)),d)"},
      {Condition, "x IS TRUE", "x"},
      {Condition, "x IS NOT TRUE", "NOT(x)"},
      {Condition, "x IS FALSE", "NOT(x)"},
      {Condition, "x IS NOT FALSE", "x"},
      {Condition, "x IS UNKNOWN", "ISNULL(x)"},
      {Condition, "x IS NOT UNKNOWN", "ISNOTNULL(x)"},
      {Condition, "x IS NULL", "ISNULL(x)"},
      {Condition, "x IS NOT NULL", "ISNOTNULL(x)"},
      {Condition, "Name = ''", "EQ(Name,'')"},
      {Condition, "a <> 1", "NE(a,1)"},
      {Condition, "a <= b", "LE(a,b)"},
      {Condition, "a >= b", "GE(a,b)"},
      {Condition, "a BETWEEN 1 AND 2 AND b = 3", "AND(BETWEEN(a,1,2),EQ(b,3))"},
      {Condition, "x NOT BETWEEN 1 AND 5", "NOTBETWEEN(x,1,5)"},
      {Condition, "x IN (1, 2, 3)", "IN(x,1,2,3)"},
      {Condition, "x NOT IN ('a')", "NOTIN(x,'a')"},
      {Condition, "x IN (SELECT a FROM t)", "IN(x,SUBQUERY@3f)"},
      {Condition, "EXISTS (SELECT a FROM t)", "EXISTS(SUBQUERY@2)"},
      {Condition, "EXISTS ((SELECT a FROM t))", "EXISTS(SUBQUERY@3)"},
      {Condition, "x = ALL (SELECT a FROM t)", "EQ.ALL(x,SUBQUERY@4f)"},
      {Condition, "x > SOME (SELECT a FROM t)", "GT.ANY(x,SUBQUERY@4f)"},
      {Condition, "x < ANY (SELECT a FROM t)", "LT.ANY(x,SUBQUERY@4f)"},
      {Condition, "x = (SELECT a FROM t)", "EQ(x,SUBQUERY@3rf)"},
      {Condition, "Name LIKE 'Ab%'", "LIKE(Name,'Ab%')"},
      {Condition, "Name NOT LIKE 'A%b%' ESCAPE '!'", "NOTLIKE[!](Name,'A%b%')"},
      {Condition, "TRUE", "TRUE"},
      {Condition, "flag", "flag"},
      // Value expressions.
      {Value, "1 - 2 - 3", "ADD(1,SUB(2),SUB(3))"},
      {Value, "a - b + c", "ADD(a,SUB(b),c)"},
      {Value, "-x", "SUB(x)"},
      {Value, "2 * 3 / 4", "DIV(MUL(2,3),4)"},
      // The sign goes around the term; one written with a number stays with it.
      {Value, "a - b * c", "ADD(a,SUB(MUL(b,c)))"},
      {Value, "a - b / c * d", "ADD(a,SUB(MUL(DIV(b,c),d)))"},
      {Value, "a - 2 * c", "ADD(a,MUL(SUB(2),c))"},
      {Value, "'a' + 'b'", "CONCAT('a','b')"},
      {Value, "'a' || 'b'", "CONCAT('a','b')"},
      {Value, "x || 'y'", "CONCAT(x,'y')"},
      {Value, "a + b || c", "CONCAT(a,b,c)"},
      {Value, "T.Name", "T.Name"},
      {Value, "T.\"Name\"", "T.Name"},
      {Value, "T.[Name]", "T.Name"},
      {Value, "[Name]", "Name"},
      {Value, "\"Name\"", "'Name'"},
      {Value, "t.*", "t.*"},
      {Value, "1.5", "1.5"},
      {Value, "DATE '2005-03-01'", "DATE'2005-03-01'"},
      {Value, "TIME '10:11:12'", "TIME'10:11:12'"},
      {Value, "TIMESTAMP '2005-03-01 10:11:12'", "TIMESTAMP'2005-03-01 10:11:12'"},
      {Value, "SYSDATE - 1", "ADD(SYSDATE,SUB(1))"},
      {Value, "SYSDATE + 7", "ADD(SYSDATE,ADD(7))"},
      {Value, "Datum - SYSDATE", "ADD(Datum,SUB(SYSDATE))"},
      {Value, "Datum - CURRENT_DATE", "ADD(Datum,SUB(CURRENT_DATE))"},
      {Value, "Datum - 1", "ADD(Datum,SUB(1))"},
      {Value, "(SYSDATE - 1)", "ADD(SYSDATE,SUB(1))"},
      {Value, "(SELECT MAX(a) FROM t)", "SUBQUERY@1f"},
      {Value, "((SELECT a FROM t)) + 1", "ADD(SUBQUERY@2f,1)"},
      {Value, "NULL", "NULL"},
      {Value, "TRUE", "TRUE"},
      {Value, "NOW", "SYSDATE"},
      {Value, "CURRENT_TIMESTAMP", "SYSDATE"},
      // Function calls.
      {Value, "COUNT(*)", "COUNT(*)"},
      {Value, "COUNT(DISTINCT a)", "COUNT(DISTINCT a)"},
      {Value, "SUM(a) / COUNT(*)", "DIV(SUM(a),COUNT(*))"},
      {Value, "CAST(x AS VARCHAR(20))", "CAST[STRING](x,20)"},
      {Value, "CAST(x, INTEGER)", "CAST[INTEGER](x)"},
      {Value, "CAST(NULL AS INTEGER)", "CAST[INTEGER](NULL)"},
      {Value, "CAST(x AS MEMO)", "CAST[MEMO](x)"},
      {Value, "POSITION('a' IN s)", "POS('a',s)"},
      {Value, "POS('a', s)", "POS('a',s)"},
      {Value, "EXTRACT(YEAR FROM d)", "EXTRACT[YEAR](d)"},
      {Value, "EXTRACT(YEAR FROM (CURRENT_DATE))", "EXTRACT[YEAR](CURRENT_DATE)"},
      {Value, "LENGTH(s)", "LENGTH(s)"},
      {Value, "LASTAUTOINC(Dokumente MEMORY, ID)", "LASTAUTOINC(Dokumente,ID,MEMORY)"},
      {Value, "ROWNUM", "ROWNUM"},
      {Value, "ROUND(x)", "ROUND(x)"},
      {Value, "ROUND(x, 2)", "ROUND(x,2)"},
      {Value, "ROUND(x, 2, HALFUP)", "ROUND(x,2,HALFUP)"},
      {Value, "POWER(2, 3)", "POWER(2,3)"},
      {Value, "ABS(-1) + SQRT(4)", "ADD(ABS(SUB(1)),SQRT(4))"},
      {Value, "UPPER(a) || LOWER(b)", "CONCAT(UPPER(a),LOWER(b))"},
      {Value, "TRIM(a)", "TRIM(a)"},
      {Value, "SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
      {Value, "SUBSTRING(s, 2, 3)", "SUBSTRING(s,2,3)"},
      {Value, "SUBSTRING(s, 2)", "SUBSTRING(s,2)"},
      {Value, "TOSTRING(d, 'YYYY')", "TOSTRING(d,'YYYY')"},
      {Value, "TOSTRING(d FROM 'YYYY')", "TOSTRING(d,'YYYY')"},
      {Value, "TODATE(s, 'YYYY')", "TODATE(s,'YYYY')"},
      {Value, "COALESCE(a, b, c)", "COALESCE(a,b,c)"},
      {Value, "CASE x WHEN 1 THEN 'a' ELSE 'b' END", "CASE(x|WHEN 1 THEN 'a'|ELSE 'b')"},
      {Value, "CASE WHEN x = 1 THEN 'a' END", "CASE(WHEN EQ(x,1) THEN 'a')"},
      {Value, "CASE WHEN x = 1 THEN 1 WHEN x = 2 THEN 2 ELSE 3 END",
       "CASE(WHEN EQ(x,1) THEN 1|WHEN EQ(x,2) THEN 2|ELSE 3)"},
      {Value, "MIMETOBIN('AAAA')", "MIMETOBIN('AAAA')"},
      // Where the parse stops: the rest is left to the caller.
      {Condition, "a = 1 b = 2", "EQ(a,1) @3"},
      {Value, "Name(x)", "<none>"},
  };
  // Each case gets its own lexer and syntax pass. An exception is turned into a failure for that
  // case alone, so the cases after it still run.
  for (const TSyntaxGolden& golden : cases) {
    SCOPED_TRACE(golden.Text);
    try {
      TParsed parsed(golden.Text);
      EXPECT_EQ(parsed.Dump(golden.Mode), golden.Tree);
    } catch (const EZDXException& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct TErrorCase {
  TMode Mode;
  const char* Text;
  std::int32_t Code;
  // Holds the message text up to " - Native error", which is all the test compares.
  const char* Message;  // the whole message before " - Native error"
};

// Columns are 1-based. When the tokens run out, the found text is '' and the position is that of
// the last token: "a = 1 AND" reports column 7, where AND starts.
TEST(ExprSyntaxTest, ErrorsNameTheOffendingToken) {
  const TErrorCase cases[] = {
      {Condition, "x IS MAYBE", 30067,
       "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
      {Condition, "a = 1 AND", 30069,
       "Boolean expression expected, but '' found at line 1, column 7"},
      {Condition, "(a = 1 OR)", 30070,
       "Boolean expression expected, but ')' found at line 1, column 10"},
      {Condition, "Name LIKE 'a%' ESCAPE 'ab'", 20294,
       "Invalid escape character length (should be a single character) at line 1, column 23"},
      {Condition, "Name LIKE 'a%' ESCAPE", 20294,
       "Invalid escape character length (should be a single character) at line 1, column 16"},
      {Condition, "EXISTS ((SELECT a FROM t) x)", 30492, "Missing symbol ')' at line 1, column 27"},
      {Condition, "x IN (1 2)", 30521, "Token ',' expected, but '2' found at line 1, column 9"},
      {Condition, "x IN (1,\n 2 3)", 30521,
       "Token ',' expected, but '3' found at line 2, column 4"},
      {Condition, "x IN (1, )", 30522,
       "Value expression expected, but ')' found at line 1, column 10"},
      {Condition, "x IN ()", 30522, "Value expression expected, but ')' found at line 1, column 7"},
      {Condition, "x IN 5", 30520, "Token '(' expected, but '5' found at line 1, column 6"},
      {Condition, "EXISTS x", 30530, "Token 'SELECT' expected, but 'x' found at line 1, column 8"},
      {Value, "'a' ||", 30528, "Character expression expected, but '' found at line 1, column 5"},
      {Value, "'a' || || 'b'", 30528,
       "Character expression expected, but '||' found at line 1, column 8"},
      {Value, "a + -b", 30528, "Character expression expected, but '-' found at line 1, column 5"},
      {Value, "x || ABS(y)", 30528,
       "Character expression expected, but 'ABS' found at line 1, column 6"},
      {Value, "T.", 30531, "Token 'column name' expected, but '' found at line 1, column 2"},
      {Value, "DATE 5", 20283,
       "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
      {Value, "DATE '2005-3-01'", 20284,
       "Token 'YYYY-MM-DD' expected, but '2005-3-01' found at line 1, column 6"},
      {Value, "TIME 5", 20285,
       "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 6"},
      {Value, "TIME '10:11'", 20286,
       "Token 'HH:MM:SS' expected, but '10:11' found at line 1, column 6"},
      {Value, "TIMESTAMP x", 20287,
       "Time string expected \"HH:MM:SS\", but found \"x\" at line 1, column 11"},
      {Value, "(SYSDATE - 1 x)", 30501, "Token ')' expected, but 'x' found at line 1, column 14"},
      // Function calls.
      {Value, "SUM a", 30074, "Token '(' expected, but 'a' found at line 1, column 5"},
      {Value, "COUNT(* x)", 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
      {Value, "SUM()", 30102, "Argument expected for function 'SUM' at line 1, column 5"},
      {Value, "MAX(a b)", 30075, "Token ')' expected, but 'b' found at line 1, column 7"},
      {Value, "CAST(x INTEGER)", 30526,
       "Token 'AS' expected, but 'INTEGER' found at line 1, column 8"},
      {Value, "CAST(NULL INTEGER)", 30526,
       "Token 'AS' expected, but 'INTEGER' found at line 1, column 11"},
      {Value, "CAST(x AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {Value, "CAST(x AS FOO)", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
      {Value, "CAST(x AS VARCHAR(20 x))", 30532,
       "Token ')' expected, but 'x' found at line 1, column 22"},
      {Value, "CAST(x AS VARCHAR())", 30533,
       "Argument expected for function 'CAST' at line 1, column 19"},
      {Value, "CAST(x AS VARCHAR(2) x)", 30465,
       "Token ')' expected, but 'x' found at line 1, column 22"},
      {Value, "CAST(x AS INTEGER x)", 30076,
       "Token ')' expected, but 'x' found at line 1, column 19"},
      {Value, "POSITION 'a'", 30078, "Token '(' expected, but 'a' found at line 1, column 10"},
      {Value, "POS(,s)", 30079, "Argument expected for function 'POS' at line 1, column 5"},
      {Value, "POS('a' s)", 30080, "Token ',' or 'IN' expected, but 's' found at line 1, column 9"},
      {Value, "POS('a',)", 30081, "Argument expected for function 'POS' at line 1, column 9"},
      {Value, "POS('a', s t)", 30082, "Token ')' expected, but 't' found at line 1, column 12"},
      {Value, "EXTRACT(WEEK FROM d)", 20278,
       "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found at "
       "line 1, column 9"},
      {Value, "EXTRACT(DATE FROM d)", 20279,
       "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'DATE' found at "
       "line 1, column 9"},
      {Value, "EXTRACT(YEAR d)", 20280,
       "Token 'FROM' expected, but 'd' found at line 1, column 14"},
      {Value, "EXTRACT(YEAR FROM CURRENT_DATE)", 20281,
       "Argument expected for function 'EXTRACT (... FROM ...)' at line 1, column 19"},
      {Value, "EXTRACT(YEAR FROM d x)", 20282,
       "Token ')' expected, but 'x' found at line 1, column 21"},
      {Value, "LENGTH()", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {Value, "LASTAUTOINC(t c)", 30334, "Token ',' expected, but 'c' found at line 1, column 15"},
      {Value, "ROUND(x, 2, 'a')", 30505,
       "Argument expected for function 'ROUND' at line 1, column 13"},
      {Value, "ROUND(x,)", 30504, "Argument expected for function 'ROUND' at line 1, column 9"},
      {Value, "POWER(2 3)", 20267, "comma (\",\") expected but not found at line 1, column 9"},
      {Value, "RAND()", 20262, "Argument expected for function 'RAND' at line 1, column 6"},
      {Value, "SQRT 4", 20261, "Token '(' expected, but '4' found at line 1, column 6"},
      {Value, "UPPER()", 30092,
       "String argument expected for function 'UPPER', but '' found at line 1, column 7"},
      {Value, "UPPER(x y)", 30091, "Token ')' expected, but 'y' found at line 1, column 9"},
      {Value, "SUBSTRING(s 2)", 30100,
       "Token ',' or 'from' expected, but '2' found at line 1, column 13"},
      {Value, "SUBSTRING(s, 2 3)", 30103,
       "Token ')' or ',' or 'FOR' expected, but '3' found at line 1, column 16"},
      {Value, "SUBSTRING(s, 2,)", 30534,
       "Argument expected for function 'SUBSTRING' at line 1, column 16"},
      {Value, "TOSTRING(d, x)", 30096,
       "Const DateFormat string expected, but 'x' found at line 1, column 13"},
      {Value, "TODATE(s FROM 'YYYY')", 30108,
       "Token ',' expected, but 'FROM' found at line 1, column 10"},
      {Value, "COALESCE()", 20276, "COALESCE arguments are missing at line 1, column 10"},
      {Value, "COALESCE(a b)", 30524, "Token ',' expected, but 'b' found at line 1, column 12"},
      {Value, "COALESCE(a,)", 30525,
       "Value expression expected, but ')' found at line 1, column 12"},
      {Value, "CASE x WHEN 1 'a' END", 30470,
       "Token 'THEN' expected, but 'a' found at line 1, column 15"},
      {Value, "CASE x WHEN 1 THEN 'a'", 30472,
       "Token 'END' expected, but '' found at line 1, column 20"},
      {Value, "CASE WHEN THEN 1 END", 30474,
       "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
      {Value, "CASE WHEN a = 1 THEN 1 ELSE END", 30477,
       "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 29"},
      {Value, "MIMETOBIN(x)", 30480,
       "String argument expected for function 'MimeToBin()', but 'x' found at line 1, column 11"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Built outside the try, so a lexer exception is not caught here and ends the test instead of
    // failing one case.
    TParsed parsed(c.Text);
    try {
      // Parsing without an exception counts as a failure, and the dump of whatever was parsed goes
      // into the message.
      const std::int32_t item = parsed.Run(c.Mode);
      ADD_FAILURE() << "no error; parsed "
                    << (item < 0 ? "<none>" : sqltest::DumpSyntax(*parsed.Syntax, item));
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, c.Code);
      const std::string message = e.what();
      // Cuts the message at " - Native error", or keeps it whole when that text is absent, before
      // comparing it with the expected prefix.
      EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.Message);
    }
  }
}

// A date or time with the right digit groups but out of range ends the parse with
// the date encoding's conversion error.
TEST(ExprSyntaxTest, OutOfRangeDateLiteralsRaiseTheConversionError) {
  // The digit groups are well formed but the values are out of range. The thrown type is
  // rtl::EConvertError, not EZDXException.
  for (const char* text :
       {"DATE '2005-13-01'", "TIME '25:00:00'", "TIMESTAMP '2005-02-30 10:00:00'"}) {
    SCOPED_TRACE(text);
    TParsed parsed(text);
    EXPECT_THROW(parsed.Run(Value), rtl::EConvertError);
  }
}

// A command whose tokens end early, as the statements build them by hand: the
// last Drop tokens of Text are cut off.
TEST(ExprSyntaxTest, CommandEndingInsideAList) {
  const struct {
    const char* Text;
    // The number of tokens hidden from the syntax pass, counted from the command's end.
    std::int32_t Drop;
    std::int32_t Code;
  } cases[] = {
      {"COALESCE(a)", 1, 30524},    // COALESCE(a
      {"COALESCE(a,b)", 2, 30525},  // COALESCE(a,
      {"x IN (1)", 1, 30521},       // x IN (1
      {"x IN (SELECT a FROM t)", 1, 30523},
      {"UPPER(x)", 1, 30091},
      {"COUNT(*)", 1, 30073},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TZDXLexer lexer(c.Text, nullptr, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    const TSQLCommand& command = lexer.Commands[0];
    // The pass sees NumTokens - Drop tokens. "COALESCE(a,b)" has six tokens, and dropping 2 leaves
    // COALESCE ( a , so the list ends right after a comma and error 30525 follows.
    TZDXExprSyntax syntax(command.Tokens, command.NumTokens - c.Drop, nullptr);
    try {
      // Every case starts at a search condition, even for value-shaped text, and the error comes
      // from the list or call that is cut short inside it.
      syntax.SearchCondition(0);
      ADD_FAILURE() << "no error";
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, c.Code) << e.what();
    }
  }
}

// A start before the first token or past the last one finds nothing and reads no
// token outside the command.
TEST(ExprSyntaxTest, StartOutsideTheCommandFindsNothing) {
  // -1, -2 and NumTokens+1 lie outside the command. NumTokens itself is not among the starts
  // tried.
  TParsed parsed("((a)) = 1");
  for (const std::int32_t start : {-1, -2, parsed.Syntax->NumTokens() + 1}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(parsed.Syntax->ValueExpression(start), -1);
    EXPECT_EQ(parsed.Syntax->RowSubquery(start), -1);
    try {
      // SearchCondition sits in a try so that an exception is reported as a failure instead of
      // ending the loop.
      EXPECT_EQ(parsed.Syntax->SearchCondition(start), -1);
    } catch (const EZDXException& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Returns Count copies of Text, or an empty string when Count is zero or negative.
std::string Repeat(const std::string& Text, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += Text;
  return out;
}

// 200 levels of every way to nest parse, each in one pass over the tokens; far
// deeper input ends with the nesting error at a token, not with a stack overflow.
TEST(ExprSyntaxTest, DeepNestingParsesOrFailsCleanly) {
  const struct {
    TMode Mode;
    std::string Open, Middle, Close;
  } shapes[] = {
      {Condition, "(", "a = 1", ")"},
      {Condition, "(", "a", ")"},
      {Value, "(", "1", ")"},
      {Value, "(", "SYSDATE - 1", ")"},
      {Value, "-(", "x", ")"},
      {Value, "UPPER(", "x", ")"},
      {Value, "ABS(", "x", ")"},
      {Value, "COALESCE(", "x", ")"},
      {Value, "CAST(", "x", " AS INTEGER)"},
      {Value, "SUM(", "x", ")"},
      {Value, "EXTRACT(YEAR FROM (", "d", "))"},
      {Condition, "CASE WHEN ", "TRUE", " THEN 1 END = 1"},
      {Value, "CASE ", "1", " WHEN 1 THEN 1 END"},
      {Value, "'a' || UPPER(", "x", ")"},
      {Condition, "NOT (", "a", ")"},
      {Value, "a * (", "1", ")"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.Open + shape.Middle + shape.Close);
    // 200 opening pieces, the middle, then 200 closing pieces. The parse must succeed and use
    // every token.
    const std::string text = Repeat(shape.Open, 200) + shape.Middle + Repeat(shape.Close, 200);
    TParsed parsed(text);
    ASSERT_GE(parsed.Run(shape.Mode), 0);
    EXPECT_EQ(parsed.Syntax->Position(), parsed.Syntax->NumTokens());

    // 20000 levels must end in error 30527 and not exhaust the stack. Only the message prefix is
    // checked, because the reported column depends on the shape.
    const std::string deep = Repeat(shape.Open, 20000) + shape.Middle + Repeat(shape.Close, 20000);
    TParsed tooDeep(deep);
    try {
      tooDeep.Run(shape.Mode);
      ADD_FAILURE() << "no error";
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, 30527);
      // The message is searched for the prefix rather than compared whole, so any column number is
      // accepted.
      EXPECT_NE(std::string(e.what()).find("Expression nested too deeply at line 1, column "),
                std::string::npos)
          << e.what();
    }
  }
}

// Chains deepen the tree without nesting the text; beyond the bound they are
// refused like deep nesting.
TEST(ExprSyntaxTest, LongChainsAreBoundedByTreeDepth) {
  for (const char* link : {" OR a", " * a", " / a"}) {
    SCOPED_TRACE(link);
    // The second character is 'O' only for " OR a", which picks Condition mode. The multiply and
    // divide links pick Value.
    const bool condition = link[1] == 'O';
    // OR, MUL and DIV nest to the left, so each link adds a level to the tree. MaxTreeDepth - 1
    // links still fit, while MaxTreeDepth links must fail with the nesting error 30527.
    TParsed fits("a" + Repeat(link, TZDXExprSyntax::MaxTreeDepth - 1));
    ASSERT_GE(fits.Run(condition ? Condition : Value), 0);
    EXPECT_EQ(fits.Syntax->Position(), fits.Syntax->NumTokens());
    TParsed tooLong("a" + Repeat(link, TZDXExprSyntax::MaxTreeDepth));
    try {
      tooLong.Run(condition ? Condition : Value);
      ADD_FAILURE() << "no error";
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, 30527);
    }
  }
  // Lists stay flat however long they are.
  TParsed list("a" + Repeat(" AND a", 50000) + Repeat(" + a", 50000));
  EXPECT_GE(list.Run(Condition), 0);
}

// Counts how often each query is read.
class TCountingQuerySyntax : public TZDXQuerySyntax {
 public:
  // Records one call for Start, then scans from Start while tracking parenthesis depth. It returns
  // the index of the first ')' that closes a parenthesis opened before Start, or NumTokens if
  // there is none. For "(SELECT a FROM t)" with Start 1, it returns 5.
  std::int32_t SkipQuery(const std::vector<TToken>& Tokens, std::int32_t NumTokens,
                         std::int32_t Start) override {
    ++Calls[Start];
    std::int32_t depth = 0;
    for (std::int32_t i = Start; i < NumTokens; ++i) {
      if (Tokens[i].TokenType == tktLeftParenthesis) ++depth;
      if (Tokens[i].TokenType == tktRightParenthesis && depth-- == 0) return i;
    }
    return NumTokens;
  }
  // Maps each start token to the number of times SkipQuery was asked to read from it.
  std::map<std::int32_t, int> Calls;
};

// The many alternatives that begin with a parenthesis all meet the same sub-query;
// it is read once however often they ask.
TEST(ExprSyntaxTest, EachSubqueryIsReadOnce) {
  TCountingQuerySyntax queries;
  // The first sub-query sits inside four parentheses and the second inside two, so several
  // parenthesized alternatives can reach each one.
  TParsed parsed("((((SELECT a FROM t)))) = ((SELECT b FROM u)) AND EXISTS (SELECT c FROM v)",
                 &queries);
  ASSERT_GE(parsed.Run(Condition), 0);
  EXPECT_EQ(parsed.Syntax->Position(), parsed.Syntax->NumTokens());
  // Three distinct starts, one per sub-query, and each must be read exactly once, even though the
  // parenthesized alternatives reach the same SELECT repeatedly.
  ASSERT_EQ(queries.Calls.size(), 3u);
  for (const auto& [start, calls] : queries.Calls) EXPECT_EQ(calls, 1) << start;
}

}  // namespace
