// The expression parser's trees: golden trees in the compact printed form, the
// rules that depend on values (empty text, partial keys, the comparison's logic,
// the LIKE prefix), sub-query nodes made only for the settled parse, trailing
// tokens, and printing a tree as SQL and parsing it again giving the same tree.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/expr/ZDXExprParser.h"
#include "engine/sql/expr/ZDXExprSyntaxCache.h"
#include "sql/ExprMode.h"
#include "sql/ExprTestSupport.h"
#include "sql/ExprTreePrint.h"

namespace {

using sqltest::PrintSql;
using sqltest::PrintTree;

// The parameters every test text may use.
struct TParams {
  // Each parameter holds a value the goldens fold straight into the tree: :N + 1 prints as
  // ADD(7,1), :S || 'c' as CONCAT('ab','c'), :B alone as TRUE and :D as DATE '2005-03-01'.
  TParams() {
    TZDXSQLParam* n = List.AddCreated();
    n->Name = "N";
    n->SetAsInteger(7);
    TZDXSQLParam* s = List.AddCreated();
    s->Name = "S";
    s->SetAsAnsiString("ab");
    TZDXSQLParam* b = List.AddCreated();
    b->Name = "B";
    b->SetAsBoolean(true);
    TZDXSQLParam* d = List.AddCreated();
    d->Name = "D";
    d->SetAsTDate(rtl::EncodeDate(2005, 3, 1));
    // NUL gets a name but no value or kind; the goldens expect it to read as NULL:INTEGER, both as
    // :NUL and in :NUL IS NULL.
    List.AddCreated()->Name = "NUL";
    TZDXSQLParam* nulText = List.AddCreated();
    nulText->Name = "NULTEXT";
    // Clearing with a text kind leaves a NULL that still carries that kind, so :NULTEXT prints as
    // NULL:STRING rather than the NULL:INTEGER of the untyped NUL.
    nulText->Clear(bftVarchar);
  }
  TZDXSQLParams List;
};

// Parses one text in one mode through a fake node factory and records where the parser stopped.
// Members are built in declaration order, so Params must stay declared before Lexer: the
// initializer hands Params.List to the lexer before the constructor body runs.
struct TParse {
  TParse(const std::string& Text, TMode Mode, bool PartialKey = false, bool CaseInsensitive = false)
      : Lexer(Text, &Params.List, false) {
    // The lexer has to stand on its first command before any parse; EntryErrors shows that parsing
    // an unread lexer throws.
    EXPECT_TRUE(Lexer.GetNextCommand()) << Text;
    TZDXExprParserOptions options;
    options.PartialKey = PartialKey;
    options.CaseInsensitive = CaseInsensitive;
    options.Factory = &Factory;
    TZDXExprParser parser(Lexer, options);
    Root = Mode == Condition ? parser.ParseBooleanExpression() : parser.ParseValueExpression();
    // End is the token the parser stopped at. AtEnd is true only if that is past the command's
    // last token; for "a=1 b=2" the parse stops at b and AtEnd stays false.
    End = Lexer.GetCurrentTokenNo();
    AtEnd = End >= Lexer.Commands[Lexer.CurrentCommandNo].NumTokens;
  }
  TParams Params;
  sqltest::TFakeNodeFactory Factory;
  TZDXLexer Lexer;
  TZDXExprNodePtr Root;
  std::int32_t End = 0;
  bool AtEnd = false;
};

// Tree is the compact form PrintTree gives, e.g. EQ/2v(Name,'abc') for a two-valued comparison.
struct TGolden {
  TMode Mode;
  const char* Text;
  const char* Tree;
};

// PartialKey applies to every case in the list. An exception becomes a failure of that case alone,
// so the cases after it still run.
void CheckGoldens(const std::vector<TGolden>& Cases, bool PartialKey = false) {
  for (const TGolden& golden : Cases) {
    SCOPED_TRACE(golden.Text);
    try {
      TParse parse(golden.Text, golden.Mode, PartialKey);
      EXPECT_EQ(PrintTree(parse.Root.get()), golden.Tree);
      // Without this check, a parse that stopped early on a prefix whose tree happened to match
      // the golden would pass.
      EXPECT_TRUE(parse.AtEnd);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// These goldens pin shape rules. An AND chain flattens into one node while OR nests to the left.
// IS NOT FALSE collapses to its operand and IS FALSE becomes NOT. LIKE adds its prefix equality
// only when the pattern is a plain prefix with one trailing % over a column.
TEST(ExprParserTest, GoldenTreesOfConditions) {
  CheckGoldens({
      {Condition, "a AND b AND c", "AND(a,b,c)"},
      {Condition, "a OR b OR c", "OR(OR(a,b),c)"},
      {Condition, "NOT a = 1 AND b = 2", "AND(NOT(EQ(a,1)),EQ(b,2))"},
      {Condition, "x IS NOT FALSE", "x"},
      {Condition, "x IS FALSE", "NOT(x)"},
      {Condition, "x IS UNKNOWN", "ISNULL(x)"},
      {Condition, "x IS NOT NULL", "ISNOTNULL(x)"},
      // An empty text is NULL: = and <> with a column ask for NULL.
      {Condition, "Name = ''", "ISNULL(Name)"},
      {Condition, "'' <> Name", "ISNOTNULL(Name)"},
      {Condition, "Name < ''", "LT/2v(Name,NULL:STRING)"},
      {Condition, "Age = NULL", "EQ/2v(Age,NULL:INTEGER)"},
      // Two-valued where a column meets a text, a date or NULL, or a text meets NULL.
      {Condition, "Name = 'abc'", "EQ/2v(Name,'abc')"},
      {Condition, "Age = 5", "EQ(Age,5)"},
      {Condition, "1 = 2", "EQ(1,2)"},
      {Condition, "UPPER(Name) = 'ABC'", "EQ/2v(UPPER(Name),'ABC')"},
      {Condition, "Datum >= DATE '2005-03-01'", "GE/2v(Datum,DATE '2005-03-01')"},
      {Condition, "Name = 'Ab*'", "EQ/2v(Name,'Ab*')"},
      // LIKE stays the test; a plain prefix over a column adds its index bound.
      {Condition, "Name LIKE 'Ab%'", "AND(EQ/2v/pk(Name,'Ab'),LIKE(Name,'Ab%'))"},
      {Condition, "Name LIKE 'Ab%' ESCAPE '!'", "AND(EQ/2v/pk(Name,'Ab'),LIKE[!](Name,'Ab%'))"},
      {Condition, "Name NOT LIKE 'Ab%'", "NOTLIKE(Name,'Ab%')"},
      {Condition, "Name LIKE 'A%b%'", "LIKE(Name,'A%b%')"},
      {Condition, "Name LIKE '%'", "LIKE(Name,'%')"},
      {Condition, "Name LIKE 'A_%'", "LIKE(Name,'A_%')"},
      {Condition, "Name LIKE 'A!%%' ESCAPE '!'", "LIKE[!](Name,'A!%%')"},
      {Condition, "Name LIKE 'A\\%' ESCAPE '\\'", "LIKE[\\](Name,'A\\%')"},
      {Condition, "UPPER(Name) LIKE 'AB%'", "LIKE(UPPER(Name),'AB%')"},
      {Condition, "Name LIKE :S", "LIKE(Name,'ab')"},
      {Condition, "a BETWEEN 1 AND 2 AND b = 3", "AND(BETWEEN(a,1,2),EQ(b,3))"},
      {Condition, "x NOT BETWEEN 1 AND 5", "NOTBETWEEN(x,1,5)"},
      {Condition, "x IN (1, 2, 3)", "IN(x,1,2,3)"},
      {Condition, "x NOT IN ('a', 'b')", "NOTIN(x,'a','b')"},
      {Condition, "x IN (SELECT a FROM t)", "IN(x,(SELECT a FROM t)f)"},
      {Condition, "EXISTS ((SELECT a FROM t))", "EXISTS((SELECT a FROM t))"},
      {Condition, "x = ALL (SELECT a FROM t)", "EQ.ALL(x,(SELECT a FROM t)f)"},
      {Condition, "x <> SOME (SELECT a FROM t)", "NE.ANY(x,(SELECT a FROM t)f)"},
      {Condition, "x = (SELECT a FROM t)", "EQ(x,(SELECT a FROM t)rf)"},
      {Condition, "(a = 1) OR (b = 2)", "OR(EQ(a,1),EQ(b,2))"},
      {Condition, ":B", "TRUE"},
      {Condition, ":NUL IS NULL", "ISNULL(NULL:INTEGER)"},
  });
}

// With partial keys, a trailing * in a text compared with a column is cut off and marks the
// equality as a prefix: 'Ab*' gives EQ/2v/pk(Name,'Ab'). A lone '*' leaves an empty text, which is
// NULL, so it becomes ISNULL(Name). A star inside a function argument stays literal.
TEST(ExprParserTest, GoldenTreesWithPartialKeys) {
  CheckGoldens({{Condition, "Name = 'Ab*'", "EQ/2v/pk(Name,'Ab')"},
                {Condition, "'Ab*' = Name", "EQ/2v/pk('Ab',Name)"},
                {Condition, "Name = 'Ab'", "EQ/2v(Name,'Ab')"},
                {Condition, "Name = '*'", "ISNULL(Name)"},
                {Condition, "Name > UPPER('Ab*')", "GT(Name,UPPER('Ab*'))"}},
               true);
}

// The number goldens sit on a boundary: 2147483646 prints plain, while 2147483647 prints with L.
// Subtraction becomes addition of negations, so 1 - 2 - 3 is ADD(1,SUB(2),SUB(3)), and + between
// texts becomes CONCAT.
TEST(ExprParserTest, GoldenTreesOfValues) {
  CheckGoldens({
      {Value, "2147483646", "2147483646"},
      {Value, "2147483647", "2147483647L"},
      {Value, "1.5", "1.5d"},
      {Value, "'it''s'", "'it''s'"},
      {Value, "''", "NULL:STRING"},
      {Value, "1 - 2 - 3", "ADD(1,SUB(2),SUB(3))"},
      {Value, "-x", "SUB(x)"},
      {Value, "2 * 3 / 4", "DIV(MUL(2,3),4)"},
      {Value, "'a' + 'b'", "CONCAT('a','b')"},
      {Value, "'a' || 'b'", "CONCAT('a','b')"},
      {Value, "x || 'y'", "CONCAT(x,'y')"},
      {Value, "a + b || c", "CONCAT(a,b,c)"},
      {Value, "T.Name", "T.Name"},
      {Value, "T.\"Name\"", "T.Name"},
      {Value, "T.[Name]", "T.Name"},
      {Value, "[Name]", "Name"},
      {Value, "\"Name\"", "'Name'"},
      {Value, ":N + 1", "ADD(7,1)"},
      {Value, ":S || 'c'", "CONCAT('ab','c')"},
      {Value, ":NUL", "NULL:INTEGER"},
      {Value, ":NULTEXT", "NULL:STRING"},
      {Value, ":D", "DATE '2005-03-01'"},
      {Value, "DATE '2005-03-01'", "DATE '2005-03-01'"},
      {Value, "TIME '10:11:12'", "TIME '10:11:12'"},
      {Value, "TIMESTAMP '2005-03-01 10:11:12'", "TIMESTAMP '2005-03-01 10:11:12'"},
      {Value, "SYSDATE + 7", "ADD(SYSDATE,ADD(7))"},
      {Value, "SYSDATE - 1", "ADD(SYSDATE,SUB(1))"},
      {Value, "Datum - SYSDATE", "ADD(Datum,SUB(SYSDATE))"},
      {Value, "NOW", "SYSDATE"},
      {Value, "CURRENT_TIMESTAMP", "SYSDATE"},
      {Value, "CURRENT_DATE", "CURRENT_DATE"},
      {Value, "(SELECT MAX(a) FROM t)", "(SELECT MAX ( a ) FROM t)f"},
      {Value, "COUNT(*)", "COUNT(*)"},
      {Value, "COUNT(DISTINCT a)", "COUNT(DISTINCT a)"},
      {Value, "SUM(a) / COUNT(*)", "DIV(SUM(a),COUNT(*))"},
      {Value, "CAST(x AS VARCHAR(20))", "CAST[STRING](x,20)"},
      {Value, "CAST(x, INTEGER)", "CAST[INTEGER](x)"},
      {Value, "CAST(NULL AS INTEGER)", "CAST[INTEGER](NULL:INTEGER)"},
      {Value, "POSITION('a' IN s)", "POS('a',s)"},
      {Value, "POS('a', s)", "POS('a',s)"},
      {Value, "EXTRACT(YEAR FROM d)", "EXTRACT[YEAR](d)"},
      {Value, "EXTRACT(SECOND FROM (CURRENT_TIME))", "EXTRACT[SECOND](CURRENT_TIME)"},
      {Value, "LENGTH(s)", "LENGTH(s)"},
      {Value, "LASTAUTOINC(Dokumente MEMORY, ID)", "LASTAUTOINC(Dokumente,ID,MEMORY)"},
      {Value, "ROWNUM", "ROWNUM"},
      {Value, "ROUND(x)", "ROUND(x)"},
      {Value, "ROUND(x, 2)", "ROUND(x,2)"},
      {Value, "ROUND(x, 2, HALFUP)", "ROUND(x,2,287)"},
      {Value, "POWER(2, 3)", "POWER(2,3)"},
      {Value, "UPPER(a) || LOWER(b)", "CONCAT(UPPER(a),LOWER(b))"},
      {Value, "SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
      {Value, "SUBSTRING(s, 2)", "SUBSTRING(s,2)"},
      {Value, "TOSTRING(d FROM 'YYYY')", "TOSTRING(d,'YYYY')"},
      {Value, "TODATE(s, 'YYYY')", "TODATE(s,'YYYY')"},
      {Value, "COALESCE(a, b, c)", "COALESCE(a,b,c)"},
      {Value, "CASE x WHEN 1 THEN 'a' ELSE 'b' END", "CASE(x|WHEN 1 THEN 'a'|ELSE 'b')"},
      {Value, "CASE WHEN x = 1 THEN 'a' END", "CASE(WHEN EQ(x,1) THEN 'a')"},
      {Value, "MIMETOBIN('AAAA')", "MIMETOBIN('AAAA')"},
  });
}

// Parsing the same tokens again (a query opened again keeps them, with its
// parameters bound anew) takes the syntax pass kept from the first parse when the
// parameters still have their kinds, and gives what a fresh parse of the text
// with the values of now gives in every case: a parameter taken as a number, a
// text, a date, a truth value or NULL by its type, and an ESCAPE parameter by its
// value.
TEST(ExprParserTest, ParsingTheSameTokensAgainEqualsAFreshParse) {
  using TChange = void (*)(TZDXSQLParams&);
  // Each case parses once, optionally changes parameters, then parses the same tokens again.
  // Change is the function that alters the parameters between the two parses.
  const struct {
    TMode Mode;
    const char* Text;
    TChange Change;  // nullptr: nothing changes and the kept pass serves
  } cases[] = {
      {Condition, "x = :S AND y > :N OR z LIKE :S", nullptr},
      {Value, "(:N + 2) * :N", nullptr},
      {Condition, "a = :S", [](TZDXSQLParams& L) {
         // Clearing with a new kind before setting the value turns S from a text into a number.
         // The second parse must then treat it as one, as a fresh parse would.
         L.GetParamByName("S")->Clear(bftSignedInt32);
         L.GetParamByName("S")->SetAsInteger(5);
       }},
      {Value, ":S || 'x'", [](TZDXSQLParams& L) { L.GetParamByName("S")->Clear(bftVarchar); }},
      {Value, "a + :N * 2", [](TZDXSQLParams& L) {
         // N changes from a number to a date, so a + :N * 2 now multiplies a date; the second
         // parse must match a fresh parse even if that ends in an error.
         L.GetParamByName("N")->Clear(bftDate);
         L.GetParamByName("N")->SetAsTDate(rtl::EncodeDate(2020, 1, 2));
       }},
      {Condition, ":B AND c = 1", [](TZDXSQLParams& L) {
         // B turns from a truth value into the text 'ja'. Standing alone as a condition, it must
         // now be read as a fresh parse reads a text.
         L.GetParamByName("B")->Clear(bftVarchar);
         L.GetParamByName("B")->SetAsAnsiString("ja");
       }},
      {Condition, "n LIKE 'a%' ESCAPE :E", [](TZDXSQLParams& L) { L.GetParamByName("E")->SetAsAnsiString("!!"); }},
      {Condition, "n LIKE 'a%' ESCAPE :E AND :N = 1", [](TZDXSQLParams& L) { L.GetParamByName("N")->SetAsInteger(2); }},
  };
  // The outcome folds the tree and the stop position, or the error code and message, into one
  // string. Comparing outcomes therefore compares successes and failures alike.
  auto outcome = [](TZDXLexer& Lexer, TMode Mode) {
    std::string out;
    try {
      TZDXExprParser parser(Lexer, {});
      TZDXExprNodePtr root = Mode == Condition ? parser.ParseBooleanExpression() : parser.ParseValueExpression();
      out = PrintTree(root.get()) + " @" + std::to_string(Lexer.GetCurrentTokenNo());
    } catch (const EZDXException& e) {
      out = "error " + std::to_string(e.NativeError) + " " + e.what();
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Every case starts from fresh parameters, plus an escape parameter E set to '!' that only the
    // ESCAPE texts use.
    TParams params;
    TZDXSQLParam* escape = params.List.AddCreated();
    escape->Name = "E";
    escape->SetAsAnsiString("!");
    TZDXLexer lexer(c.Text, &params.List, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    const std::string first = outcome(lexer, c.Mode);
    // rfind with position 0 tests only whether the outcome starts with "error"; the first parse of
    // each case must succeed.
    EXPECT_EQ(first.rfind("error", 0), std::string::npos) << first;
    if (c.Change != nullptr) c.Change(params.List);
    // After Rebind, the lexer serves its first command again, as the assertion on the next line
    // requires, now with the changed parameter values.
    lexer.Rebind(&params.List);
    ASSERT_TRUE(lexer.GetNextCommand());
    // Find is asked for the pass kept for command 0, of this entry kind, at token 0; a null Syntax
    // means none will serve.
    const auto entry = c.Mode == Condition ? TZDXExprSyntaxCache::eSearchCondition : TZDXExprSyntaxCache::eValueExpression;
    const bool kept = TZDXExprSyntaxCache::Of(lexer).Find(lexer, 0, entry, 0).Syntax != nullptr;
    const bool escapeParameter = std::strstr(c.Text, "ESCAPE :") != nullptr;
    EXPECT_EQ(kept, c.Change == nullptr && !escapeParameter);
    const std::string again = outcome(lexer, c.Mode);
    // A new lexer over the same text and the current parameters gives the reference that the
    // reused tokens must equal.
    TZDXLexer fresh(c.Text, &params.List, false);
    ASSERT_TRUE(fresh.GetNextCommand());
    EXPECT_EQ(again, outcome(fresh, c.Mode));
    // When nothing changed, the second parse must also equal the first, stop position included.
    if (c.Change == nullptr) {
      EXPECT_EQ(again, first);
    }
  }
}

// A long script parses most of its expressions once: the lexer keeps a bounded
// number of settled passes, so its memory does not grow with the script, and the
// passes it keeps still serve.
TEST(ExprParserTest, ALongScriptKeepsABoundedNumberOfPasses) {
  // Each command differs in its constant, giving 200 more distinct commands than the cache may
  // keep.
  const int commands = static_cast<int>(TZDXExprSyntaxCache::MaxKept) + 200;
  std::string script;
  // Each piece ends with ';', so every GetNextCommand call yields one "a = i AND b > 1" command.
  for (int i = 0; i < commands; ++i) script += "a = " + std::to_string(i) + " AND b > 1;";
  TZDXLexer lexer(script, nullptr, false);
  while (lexer.GetNextCommand()) {
    TZDXExprParser parser(lexer, {});
    ASSERT_NE(parser.ParseBooleanExpression(), nullptr);
  }
  // However many commands were parsed, the count stays at MaxKept.
  EXPECT_EQ(TZDXExprSyntaxCache::Of(lexer).Count(), TZDXExprSyntaxCache::MaxKept);
  // The pass of command 0 must survive the 200 commands parsed after the cache filled, while the
  // last command's pass is not kept.
  EXPECT_NE(TZDXExprSyntaxCache::Of(lexer).Find(lexer, 0, TZDXExprSyntaxCache::eSearchCondition, 0).Syntax, nullptr);
  EXPECT_EQ(TZDXExprSyntaxCache::Of(lexer).Find(lexer, commands - 1, TZDXExprSyntaxCache::eSearchCondition, 0).Syntax, nullptr);
  // Rebinding starts the script over, and the kept pass for command 0 must still give the right
  // tree.
  lexer.Rebind(nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TZDXExprParser parser(lexer, {});
  EXPECT_EQ(PrintTree(parser.ParseBooleanExpression().get()), "AND(EQ(a,0),GT(b,1))");
}

// A filter or default is one expression: what follows it is an error at its token,
// not silently dropped.
TEST(ExprParserTest, TrailingTokensAreAnErrorAtTheirToken) {
  const struct {
    TMode Mode;
    const char* Text;
    const char* Message;
  } cases[] = {
      {Condition, "a=1 b=2", "End of expression expected, but 'b' found at line 1, column 5"},
      {Condition, "a = 1\n  AND b = 2 c",
       "End of expression expected, but 'c' found at line 2, column 13"},
      {Value, "1 2", "End of expression expected, but '2' found at line 1, column 3"},
      {Value, "x || 'y' z", "End of expression expected, but 'z' found at line 1, column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TParams params;
    TZDXLexer lexer(c.Text, &params.List, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    TZDXExprParser parser(lexer, {});
    TZDXExprNodePtr root =
        c.Mode == Condition ? parser.ParseBooleanExpression() : parser.ParseValueExpression();
    ASSERT_NE(root, nullptr);
    try {
      // The parse itself returns the tree and stops at the extra token; only this separate call
      // turns that token into an error.
      parser.ExpectEndOfCommand();
      ADD_FAILURE() << "no error";
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, 30529);
      // Only the message's beginning is compared, so any text after the position may differ.
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.Message)), c.Message);
    }
  }
  // A text the parse uses up completely must pass the same end check without throwing.
  TZDXLexer whole("a = 1", nullptr, false);
  ASSERT_TRUE(whole.GetNextCommand());
  TZDXExprParser parser(whole, {});
  ASSERT_NE(parser.ParseBooleanExpression(), nullptr);
  EXPECT_NO_THROW(parser.ExpectEndOfCommand());
}

TEST(ExprParserTest, EntryErrors) {
  // Skip moves the lexer past the whole one-token command, so the parser starts with nothing left.
  // A condition, a value and a leading AND each fail with their own code.
  const struct {
    TMode Mode;
    const char* Text;
    std::int32_t Skip;  // tokens read before the expression starts
    std::int32_t Code;
  } cases[] = {
      {Condition, "WHERE", 1, 30118},
      {Value, "SELECT", 1, 30136},
      {Condition, "AND", 0, 30066},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TZDXLexer lexer(c.Text, nullptr, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    lexer.SetCurrentTokenNo(c.Skip);
    TZDXExprParser parser(lexer, {});
    try {
      c.Mode == Condition ? parser.ParseBooleanExpression() : parser.ParseValueExpression();
      ADD_FAILURE() << "no error";
    } catch (const EZDXException& e) {
      EXPECT_EQ(e.NativeError, c.Code) << e.what();
    }
  }
  // Before the first command there is nothing to read.
  TZDXLexer unread("a = 1", nullptr, false);
  TZDXExprParser early(unread, {});
  EXPECT_THROW(early.ParseBooleanExpression(), EZDXException);
  // A plain text is not a row sub-query. The call gives null and leaves the token position at 0,
  // so a caller can try another parse from the same token.
  TZDXLexer lexer("'a'", nullptr, false);
  ASSERT_TRUE(lexer.GetNextCommand());
  TZDXExprParser parser(lexer, {});
  EXPECT_EQ(parser.ParseRowSubqueryExpression(), nullptr);
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
}

// Sub-query nodes (which open tables) are made once each, for the settled tree
// only, and not at all when the parse ends in an error.
TEST(ExprParserTest, SubqueryNodesOnlyForTheSettledTree) {
  {
    // There are four sub-queries: the doubled parentheses before = 1, the IN, the EXISTS and the
    // ANY. The doubled parentheses could be read more than one way, yet the count must still be
    // exactly 4.
    TParse parse(
        "((SELECT a FROM t)) = 1 OR x IN (SELECT b FROM u) AND EXISTS (SELECT c FROM v) "
        "OR y = ANY (SELECT d FROM w)",
        Condition);
    EXPECT_EQ(parse.Factory.Subqueries, 4);
    EXPECT_TRUE(parse.AtEnd);
  }
  // Each text fails only after a sub-query was already read: a dangling AND, a missing comma in an
  // IN list, a missing comma in COALESCE. So no sub-query node may be made before the whole parse
  // succeeds.
  for (const char* failing : {"x IN (SELECT a FROM t) AND", "(SELECT a FROM t) = 1 OR x IN (1 2)",
                              "EXISTS (SELECT a FROM t) AND COALESCE((SELECT b FROM u) x) = 1"}) {
    SCOPED_TRACE(failing);
    TParams params;
    sqltest::TFakeNodeFactory factory;
    TZDXLexer lexer(failing, &params.List, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    TZDXExprParserOptions options;
    options.Factory = &factory;
    TZDXExprParser parser(lexer, options);
    EXPECT_THROW(parser.ParseBooleanExpression(), EZDXException);
    EXPECT_EQ(factory.Subqueries, 0);
  }
  // Without a factory a sub-query is refused at its SELECT.
  TZDXLexer lexer("x IN (SELECT a FROM t)", nullptr, false);
  ASSERT_TRUE(lexer.GetNextCommand());
  TZDXExprParser parser(lexer, {});
  try {
    parser.ParseBooleanExpression();
    ADD_FAILURE() << "no error";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, 30535);
    EXPECT_NE(std::string(e.what()).find("'SELECT' found at line 1, column 7"), std::string::npos);
  }
}

// The equality a LIKE prefix adds beside the LIKE never changes the result: over
// texts where comparing by collation and matching characters differ (case,
// umlauts, expansions, wildcard characters in the text), the tree answers as the
// LIKE alone.
TEST(ExprParserTest, LikePrefixBoundKeepsTheResultOfTheLike) {
  // The fixture supplies a cursor whose NAME column the trees read, so both trees are evaluated
  // against the same record.
  exprtest::RecordFixture fixture;
  // The escape is always '!', so 'A!%%' is the prefix A% followed by a wildcard. The byte strings
  // are UTF-8 texts on which collation order and character matching can differ.
  const char* const patterns[] = {"Ab%", "ab%", "ss%", "\xC3\x9F%", "A%", "Ab_%", "A!%%"};
  const char* const names[] = {"Ab",
                               "Abc",
                               "AB",
                               "ab",
                               "aBc",
                               "A",
                               "Xab",
                               "A_b",
                               "Ab%",
                               "ssa",
                               "\xC3\x9F"
                               "a",
                               "SSa",
                               "\xC3\x84"
                               "b",
                               "A%b",
                               "ab\xC3\xA9"};
  // The prefix bound must agree with the LIKE under both case rules, since the option reaches the
  // bound as well as the LIKE.
  for (const bool caseInsensitive : {false, true}) {
    for (const char* pattern : patterns) {
      SCOPED_TRACE(std::string(pattern) + (caseInsensitive ? " case-insensitive" : ""));
      TZDXLexer lexer(std::string("NAME LIKE '") + pattern + "' ESCAPE '!'", nullptr, false);
      ASSERT_TRUE(lexer.GetNextCommand());
      TZDXExprParserOptions options;
      options.Cursor = &fixture.cursor;
      options.CaseInsensitive = caseInsensitive;
      TZDXExprParser parser(lexer, options);
      TZDXExprNodePtr tree = parser.ParseBooleanExpression();
      // The reference is the LIKE alone, built by hand with the same case rule and escape and no
      // prefix equality. Any answer where the two differ comes from the added bound.
      TZDXExprNodeBoolean like(doLIKE, caseInsensitive, false, "!");
      like.AddChild(fixture.Column("NAME"));
      auto text = exprtest::Const();
      text->Value.SetAsAnsiString(pattern);
      like.AddChild(std::move(text));
      for (const char* name : names) {
        fixture.SetName(name);
        EXPECT_EQ(exprtest::Tri(*tree), exprtest::Tri(like)) << name;
      }
      // A NULL field makes both trees answer unknown, not false, so the three-valued results must
      // still agree.
      fixture.SetNull(1);
      EXPECT_EQ(exprtest::Tri(*tree), exprtest::Tri(like)) << "NULL";
    }
  }
}

TEST(ExprParserTest, LastAutoincOpensItsTableOnce) {
  // One table per LASTAUTOINC call: two calls must open exactly two tables, and MEMORY prints as a
  // third argument.
  TParse parse("LASTAUTOINC(Dokumente MEMORY, ID) + LASTAUTOINC(t, c)", Value);
  EXPECT_EQ(parse.Factory.Tables, 2);
  ASSERT_NE(parse.Root, nullptr);
  EXPECT_EQ(PrintTree(parse.Root.get()), "ADD(LASTAUTOINC(Dokumente,ID,MEMORY),LASTAUTOINC(t,c))");
}

// Two hundred parentheses around one comparison must disappear from the tree, leaving the same AND
// node as the bare text.
TEST(ExprParserTest, TwoHundredNestedParenthesesBuildTheTree) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "(";
  text += "a = 1";
  for (int i = 0; i < 200; ++i) text += ")";
  TParse parse(text + " AND b", Condition);
  ASSERT_NE(parse.Root, nullptr);
  EXPECT_EQ(PrintTree(parse.Root.get()), "AND(EQ(a,1),b)");
  EXPECT_TRUE(parse.AtEnd);
}

// The deepest tree the parser accepts is built, evaluated and freed without
// running out of stack.
TEST(ExprParserTest, DeepestChainBuildsEvaluatesAndFrees) {
  exprtest::RecordFixture fixture;
  // The loop adds ID = 1 up to ID = MaxTreeDepth - 2. With a limit of 5, the text would be ID = 0
  // OR ID = 1 OR ID = 2 OR ID = 3, four comparisons.
  std::string text = "ID = 0";
  for (int i = 1; i < TZDXExprSyntax::MaxTreeDepth - 1; ++i)
    text += " OR ID = " + std::to_string(i);
  TZDXLexer lexer(text, nullptr, false);
  ASSERT_TRUE(lexer.GetNextCommand());
  TZDXExprParserOptions options;
  options.Cursor = &fixture.cursor;
  TZDXExprParser parser(lexer, options);
  TZDXExprNodePtr root = parser.ParseBooleanExpression();
  ASSERT_NE(root, nullptr);
  EXPECT_NO_THROW(parser.ExpectEndOfCommand());
  // Only the last comparison matches, so evaluation has to walk the whole chain; -1 matches none,
  // so every comparison gives false.
  fixture.SetId(TZDXExprSyntax::MaxTreeDepth - 2);
  EXPECT_EQ(exprtest::Tri(*root), exprtest::T);
  fixture.SetId(-1);
  EXPECT_EQ(exprtest::Tri(*root), exprtest::F);
}

// --- print and parse again ------------------------------------------------------------

class TRandomExpression {
 public:
  // A fixed seed makes every run produce the same expressions, so a failure can be reproduced.
  explicit TRandomExpression(std::uint32_t Seed) : FRandom(Seed) {}

  // Each nested call gets Depth - 1, so the nesting ends by Depth 0, where a leaf is always
  // returned. The leaves include the 32-bit boundary numbers, a number beyond 32 bits, an empty
  // text and a bracketed name containing a space.
  std::string Value(int Depth) {
    static const char* const leaves[] = {"0",
                                         "7",
                                         "2147483646",
                                         "2147483647",
                                         "9000000000",
                                         "1.5",
                                         "2.5e3",
                                         "'x'",
                                         "'it''s'",
                                         "''",
                                         "a",
                                         "b",
                                         "T.c",
                                         "[d e]",
                                         "T.\"f\"",
                                         ":N",
                                         ":S",
                                         ":NUL",
                                         "SYSDATE",
                                         "CURRENT_DATE",
                                         "DATE '2005-03-01'",
                                         "TIME '10:11:12'",
                                         "TRUE",
                                         "NULL",
                                         "ROWNUM"};
    // Pick(4) runs only when Depth is above 0. Any change in the order or number of Pick calls
    // therefore changes every expression after it.
    if (Depth <= 0 || Pick(4) == 0) return leaves[Pick(std::size(leaves))];
    const int d = Depth - 1;
    // Pick(24) gives 0 to 23; the branches cover 0 to 22, and the default takes 23.
    switch (Pick(24)) {
      case 0:
        return Value(d) + " + " + Value(d);
      case 1:
        return Value(d) + " - " + Value(d);
      case 2:
        return Value(d) + " * " + Value(d);
      case 3:
        return Value(d) + " / " + Value(d);
      case 4:
        return "- " + Value(d);
      case 5:
        return "(" + Value(d) + ")";
      case 6:
        return Value(d) + " || " + Value(d);
      case 7:
        return std::string(Pick(2) ? "UPPER(" : "TRIM(") + Value(d) + ")";
      case 8:
        return "SUBSTRING(" + Value(d) + ", " + Value(d) + (Pick(2) ? ", 3)" : ")");
      case 9:
        return "POS(" + Value(d) + ", " + Value(d) + ")";
      case 10:
        return std::string(Pick(2) ? "ABS(" : "LENGTH(") + Value(d) + ")";
      case 11:
        return "ROUND(" + Value(d) + (Pick(2) ? ", 2, HALFUP)" : ")");
      case 12:
        return "CAST(" + Value(d) + (Pick(2) ? " AS INTEGER)" : " AS VARCHAR(10))");
      case 13:
        return "COALESCE(" + Value(d) + ", " + Value(d) + ")";
      case 14:
        return "CASE " + Value(d) + " WHEN " + Value(d) + " THEN " + Value(d) + " END";
      case 15:
        // This branch nests a condition inside a value, so the two generators call each other.
        return "CASE WHEN " + Condition(d) + " THEN " + Value(d) + " ELSE " + Value(d) + " END";
      case 16:
        // When Pick(2) is nonzero, the branch ends at COUNT(*) with no nested call.
        return Pick(2) ? "COUNT(*)" : "MAX(DISTINCT " + Value(d) + ")";
      case 17:
        return "EXTRACT(YEAR FROM (" + Value(d) + "))";
      case 18:
        return "TOSTRING(" + Value(d) + ", 'YYYY')";
      case 19:
        return "SYSDATE " + std::string(Pick(2) ? "- " : "+ ") + Value(d);
      case 20:
        return "(SELECT a FROM t)";
      case 21:
        return "MIMETOBIN('AAAA')";
      case 22:
        return "POWER(" + Value(d) + ", " + Value(d) + ")";
      default:
        return "TODATE(" + Value(d) + ", 'YYYY')";
    }
  }

  // At Depth 0, only the comparison and the IS NULL branches can be picked; neither nests a
  // condition, and d clamps at 0, so their values are leaves.
  std::string Condition(int Depth) {
    static const char* const operators[] = {"=", "<>", "<", ">", "<=", ">="};
    const int d = std::max(Depth - 1, 0);
    // Pick(14) gives 0 to 13; 13 falls to the default, a bare value used as a condition.
    switch (Depth <= 0 ? Pick(2) : Pick(14)) {
      case 0:
        return Value(d) + " " + operators[Pick(6)] + " " + Value(d);
      case 1:
        return Value(d) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 2: {
        static const char* const patterns[] = {
            "'Ab%'", "'A_%'", "'%b'", "'A!%%' ESCAPE '!'", "'Ab%' ESCAPE '!'", ":S"};
        return Value(d) + (Pick(2) ? " LIKE " : " NOT LIKE ") + patterns[Pick(6)];
      }
      case 3:
        return Value(d) + (Pick(2) ? " BETWEEN " : " NOT BETWEEN ") + Value(d) + " AND " + Value(d);
      case 4:
        return Value(d) + (Pick(2) ? " IN (" : " NOT IN (") + Value(d) + ", " + Value(d) + ")";
      case 5:
        return "EXISTS (SELECT b FROM u)";
      case 6:
        return Value(d) + " > ALL (SELECT c FROM v)";
      case 7:
        return "NOT " + Condition(d);
      case 8:
        return Condition(d) + " AND " + Condition(d);
      case 9:
        return Condition(d) + " OR " + Condition(d);
      case 10:
        return "(" + Condition(d) + ")";
      case 11: {
        static const char* const tests[] = {" IS TRUE",      " IS NOT TRUE", " IS FALSE",
                                            " IS NOT FALSE", " IS UNKNOWN",  " IS NOT UNKNOWN"};
        // The parentheses make the IS test apply to the whole generated condition, not only to its
        // last operand.
        return "(" + Condition(d) + ")" + tests[Pick(6)];
      }
      case 12:
        return Value(d) + " IN (SELECT e FROM w)";
      default:
        return Value(d);
    }
  }

 private:
  // Every choice the generators make goes through this one engine, in call order.
  std::size_t Pick(std::size_t Count) { return FRandom() % Count; }
  std::mt19937 FRandom;
};

TEST(ExprParserTest, PrintedTreesParseBackToTheSameTree) {
  TRandomExpression random(20261213);
  int parsed = 0;
  const int rounds = 2000;
  for (int round = 0; round < rounds; ++round) {
    // Odd rounds make conditions and even rounds make values, so each mode gets half of the
    // rounds.
    const TMode mode = round % 2 ? Condition : Value;
    const std::string text = mode == Condition ? random.Condition(4) : random.Value(4);
    std::string tree, sql;
    try {
      TParse first(text, mode);
      // Only texts that parse whole go on to printing; a null tree or leftover tokens skip the
      // round.
      if (first.Root == nullptr || !first.AtEnd) continue;
      tree = PrintTree(first.Root.get());
      // A condition that starts with '(' is read as a parenthesised condition first;
      // one more pair keeps a bare value whole.
      sql = mode == Condition ? sqltest::Paren(first.Root.get()) : PrintSql(first.Root.get());
    } catch (const std::exception&) {
      continue;  // texts the dialect refuses
    }
    // Only texts the dialect accepted count toward the coverage check at the end.
    ++parsed;
    SCOPED_TRACE(text + "\n  printed: " + sql);
    try {
      TParse second(sql, mode);
      // The printed SQL must parse to its end, and its tree must print exactly as the first tree
      // did.
      ASSERT_TRUE(second.AtEnd);
      EXPECT_EQ(PrintTree(second.Root.get()), tree);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // At least 666 of the 2000 texts, a third, must have been accepted, so the round trip covers
  // many trees even though the generator often makes texts the dialect refuses.
  EXPECT_GE(parsed, rounds / 3);
}

}  // namespace
