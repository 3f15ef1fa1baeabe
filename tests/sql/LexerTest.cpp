// The SQL lexer: commands, token kinds and texts, positions, parameters, reserved
// words and the lexical errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedCodeAndText;

// "kind:text" per token, commands separated by " ; ".
std::string Describe(const TZDXLexer& L) {
  // Indexed straight by TokenType, so the tags must stay in the order of the token type values;
  // for example a token of type 4 prints as "i:" and one of type 6 as "rw:".
  static const char* const kinds[] = {"none", "w", "q", "b", "i", "f", "rw", "p", "(", ")", ",", "."};
  std::string out;
  // Only NumCommands commands are walked, with " ; " written between them and not after, so a
  // script of only separators or comments yields "" (as the "", ";;;" and comment-only cases
  // expect).
  for (std::int32_t c = 0; c < L.NumCommands; ++c) {
    if (c > 0) out += " ; ";
    bool first = true;
    // NumCommands is a signed 32-bit count, hence the cast before indexing Commands.
    for (const TToken& t : L.Commands[static_cast<std::size_t>(c)].Tokens) {
      // The flag puts one space between tokens of a command and none before the first or after the
      // last.
      if (!first) out += ' ';
      first = false;
      out += kinds[t.TokenType];
      out += ':';
      out += t.Text;
    }
  }
  return out;
}

struct LexCase {
  const char* Script;
  // Tokens are written "kind:text" and commands are joined by " ; ", so an expected value of ""
  // means no commands at all.
  const char* Expected;  // Describe's form
};

TEST(LexerTest, ScriptsSplitIntoCommandsAndTokens) {
  // Empty commands vanish ("a;;b;" gives two). A sign right after an exponent stays in the number,
  // so "1e-2-3" ends with a separate '-' word. After a word, ".5" is a float and not a dot. "x'y'"
  // stays one word. Doubled quotes and "]]" unescape to one character.
  const LexCase cases[] = {
      {"a;;b;", "w:a ; w:b"},
      {"  -- only a comment\n /* and a block */ ", ""},
      {"", ""},
      {";;;", ""},
      {"1e+5 1.5 .5 2E3 12", "f:1e+5 f:1.5 f:.5 f:2E3 i:12"},
      {"1+2", "i:1 w:+ i:2"},
      {"1-2", "i:1 w:- i:2"},
      {"1e-2-3", "f:1e-2 w:- i:3"},
      {"t.col", "w:t .:. w:col"},
      {"t.5", "w:t f:.5"},
      {"a<>b a>=b a||b a<=b a|b", "w:a w:<> w:b w:a w:>= w:b w:a w:|| w:b w:a w:<= w:b w:a w:| w:b"},
      {"a=b,c*d/e", "w:a w:= w:b ,:, w:c w:* w:d w:/ w:e"},
      {"f(x, y)", "w:f (:( w:x ,:, w:y ):)"},
      {"'it''s'", "q:it's"},
      {"\"say \"\"hi\"\"\"", "q:say \"hi\""},
      {"[order]", "b:order"},
      {"[a]]b]", "b:a]b"},
      {"`select`", "w:select"},
      {"`a\\`b`", "w:a`b"},
      {"select SeLeCt", "rw:select rw:SeLeCt"},
      {"absolute", "w:absolute"},
      {"END-EXEC", "rw:END w:- rw:EXEC"},
      {"LastAutoInc(x)", "rw:LastAutoInc (:( w:x ):)"},
      {"'a;b';c", "q:a;b ; w:c"},
      {"a/*;*/b;c", "w:a w:b ; w:c"},
      {"x'y'", "w:x'y'"},
      {"'a\nb'", "q:a\nb"},
      {"\xC3\xA4rger", "w:\xC3\xA4rger"},
      {"ab+cd-ef*g/h|i<j>k=l", "w:ab w:+ w:cd w:- w:ef w:* w:g w:/ w:h w:| w:i w:< w:j w:> w:k w:= w:l"},
      {"ab\tcd\r\nef(gh)ij,kl.mn", "w:ab w:cd w:ef (:( w:gh ):) w:ij ,:, w:kl .:. w:mn"},
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // The lexer tokenizes the whole script in its constructor; with no parameter list and false,
    // none of these scripts holds parameter syntax, so no lookup can fail.
    TZDXLexer L(c.Script, nullptr, false);
    EXPECT_EQ(Describe(L), c.Expected);
  }
}

TEST(LexerTest, CommentsEndTheOpenTokenAsWhiteSpaceDoes) {
  const LexCase cases[] = {
      {"a--x\nb", "w:a w:b"},
      {"a/*x*/b", "w:a w:b"},
      {"12--x\n3", "i:12 i:3"},
      {"sel/**/ect", "w:sel w:ect"},
      {"a--x", "w:a"},
      {"a/* never closed", "w:a"},
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.Script);
    TZDXLexer L(c.Script, nullptr, false);
    EXPECT_EQ(Describe(L), c.Expected);
  }
}

TEST(LexerTest, TokensKnowTheirLineAndColumn) {
  TZDXLexer L("select a,\r\n  b -- note\n /* x\n y */ c\n'q\nr' d;e", nullptr, false);
  ASSERT_EQ(L.NumCommands, 2);
  struct Pos {
    const char* Text;
    std::int32_t Line, Column;
  };
  // Lines and columns count from 1: in "select a," the a is column 8 and the comma column 9.
  const Pos expected[] = {{"select", 1, 1}, {"a", 1, 8}, {",", 1, 9}, {"b", 2, 3},
                          {"c", 4, 7},      {"q\nr", 5, 1}, {"d", 6, 4}};
  const auto& tokens = L.Commands[0].Tokens;
  ASSERT_EQ(tokens.size(), std::size(expected));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(expected[i].Text);
    EXPECT_EQ(tokens[i].Text, expected[i].Text);
    EXPECT_EQ(tokens[i].LineNum, expected[i].Line);
    EXPECT_EQ(tokens[i].ColumnNum, expected[i].Column);
  }
  EXPECT_EQ(L.Commands[1].Tokens[0].LineNum, 6);
  EXPECT_EQ(L.Commands[1].Tokens[0].ColumnNum, 6);
}

struct ErrorCase {
  const char* Script;
  std::int32_t Code;
  const char* Message;
};

TEST(LexerTest, LexicalErrorsNameTheirPlace) {
  // A missing ')' is placed at the opening '(' even when a ';' follows ("(a; b"), an unterminated
  // string at its opening quote or bracket, and a bad numeric symbol at the offending character
  // itself: in "x 12_3" the '_' is column 5.
  const ErrorCase cases[] = {
      {"(a", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
      {"x\n  (a", 30059, "Missing symbol ')' at line 2, column 3 - Native error: 30059"},
      {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
      {"a;\r\n b)", 30060, "Unexpected symbol ')' found at line 2, column 3 - Native error: 30060"},
      {"'abc", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
      {"x [abc", 30061, "Unterminated string at line 1, column 3 - Native error: 30061"},
      {"(a; b", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
      {"1a", 30062, "Invalid numeric symbol 'a' at line 1, column 2 - Native error: 30062"},
      {"x 12_3", 30062, "Invalid numeric symbol '_' at line 1, column 5 - Native error: 30062"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // The error is raised from the constructor, so building the lexer inside the lambda is the
    // whole check.
    const auto [code, text] = RaisedCodeAndText([&] { TZDXLexer L(c.Script, nullptr, false); });
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(text, c.Message);
  }
}

class LexerParamsTest : public ::testing::Test {
 protected:
  // The list order matters below: index 0 is KATEGORIE_ID (integer 7) and index 1 is Name
  // ("Brief"), and positional '?' parameters take values by that index.
  void SetUp() override {
    TZDXSQLParam* k = Params.AddCreated();
    k->Name = "KATEGORIE_ID";
    k->SetAsInteger(7);
    TZDXSQLParam* n = Params.AddCreated();
    n->Name = "Name";
    n->SetAsAnsiString("Brief");
  }
  TZDXSQLParams Params;
};

TEST_F(LexerParamsTest, NamedParametersBindCopiesCaseInsensitively) {
  TZDXLexer L("select * from t where k = :Kategorie_id and n=:name", &Params, false);
  const auto& tokens = L.Commands[0].Tokens;
  // Index 7 counts select, *, from, t, where, k and = before the parameter. Its Text keeps the
  // script's spelling, not the list's "KATEGORIE_ID".
  const TToken& k = tokens[7];
  ASSERT_EQ(k.TokenType, tktParameter);
  EXPECT_EQ(k.Text, "Kategorie_id");
  ASSERT_NE(k.ParamValue, nullptr);
  EXPECT_EQ(k.ParamValue->AsInteger(), 7);
  const TToken& n = tokens.back();
  ASSERT_EQ(n.TokenType, tktParameter);
  EXPECT_EQ(n.ParamValue->AsAnsiString(), "Brief");
  // The token holds a copy: changing the parameter afterwards changes nothing.
  Params.GetValue(0)->SetAsInteger(8);
  EXPECT_EQ(k.ParamValue->AsInteger(), 7);
}

// A cleared list binds nothing of its old parameters; one added again is new:
// whatever room its value's bytes keep, it binds as NULL until it is set.
TEST_F(LexerParamsTest, ParametersAddedAfterAClearAreNew) {
  Params.Clear();
  EXPECT_EQ(Params.Count(), 0);
  EXPECT_EQ(Params.GetParamByName("Name"), nullptr);
  // After Clear, a name that once was in the list is missing, with the same code 30358 as a name
  // never added.
  EXPECT_EQ(RaisedCode([&] { TZDXLexer L("a = :name", &Params, false); }), 30358);
  TZDXSQLParam* p = Params.AddCreated();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->DataType(), bftUnknown);
  EXPECT_EQ(p->Name, "");
  // Named but never set, the parameter binds as NULL of unknown type, checked in the block below.
  p->Name = "name";
  {
    TZDXLexer unset("a = :name", &Params, false);
    EXPECT_TRUE(unset.Commands[0].Tokens[2].ParamValue->IsNull());
    EXPECT_EQ(unset.Commands[0].Tokens[2].ParamValue->DataType(), bftUnknown);
  }
  p->SetAsInteger(3);
  TZDXLexer L("a = :name", &Params, false);
  EXPECT_EQ(L.Commands[0].Tokens[2].ParamValue->AsInteger(), 3);
}

TEST_F(LexerParamsTest, QuotedParameterNames) {
  // A name in backquotes is a name as one in brackets is, after ':' too.
  TZDXLexer L(":\"name\" :[KATEGORIE_ID] :'name' :`name` :`KATEGORIE_ID`+1", &Params, false);
  const auto& tokens = L.Commands[0].Tokens;
  // Five parameters plus '+' and '1' make seven tokens: ":`KATEGORIE_ID`+1" ends the parameter at
  // the closing backquote.
  ASSERT_EQ(tokens.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(tokens[i].TokenType, tktParameter) << i;
  EXPECT_EQ(tokens[0].Text, "name");
  EXPECT_EQ(tokens[1].ParamValue->AsInteger(), 7);
  EXPECT_EQ(tokens[3].Text, "name");
  EXPECT_EQ(tokens[4].ParamValue->AsInteger(), 7);
  EXPECT_EQ(tokens[5].Text, "+");
  EXPECT_EQ(RaisedCode([&] { TZDXLexer M("a = :`nobody`", &Params, false); }), 30358);
}

TEST_F(LexerParamsTest, PositionalParametersCountOverTheWholeScript) {
  // '?' is numbered over the whole script, so the second command's '?' is Param2 and takes list
  // index 1, not index 0 again.
  TZDXLexer L("a = ?; b = ?", &Params, false);
  ASSERT_EQ(L.NumCommands, 2);
  const TToken& p1 = L.Commands[0].Tokens[2];
  const TToken& p2 = L.Commands[1].Tokens[2];
  EXPECT_EQ(p1.TokenType, tktParameter);
  EXPECT_EQ(p1.Text, "Param1");
  EXPECT_EQ(p1.ParamValue->AsInteger(), 7);
  EXPECT_EQ(p2.Text, "Param2");
  EXPECT_EQ(p2.ParamValue->AsAnsiString(), "Brief");
}

TEST_F(LexerParamsTest, MissingParametersRaise30358WithTheirName) {
  // With two parameters in the fixture, the third '?' is Param3 and finds nothing; the error names
  // it and keeps code 30358.
  const ErrorCase cases[] = {
      {":nobody", 30358, "Value for parameter 'nobody' not found - Native error: 30358"},
      // A '?' beyond the list is a missing parameter, not a list index error.
      {"? ? ?", 30358, "Value for parameter 'Param3' not found - Native error: 30358"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Script);
    EXPECT_EQ(RaisedCodeAndText([&] { TZDXLexer L(c.Script, &Params, false); }),
              std::make_pair(c.Code, std::string(c.Message)));
  }
  // Without a list, any parameter syntax, named or positional, raises the same missing-parameter
  // code.
  EXPECT_EQ(RaisedCode([] { TZDXLexer L("a = ?", nullptr, false); }), 30358);
  EXPECT_EQ(RaisedCode([] { TZDXLexer L("a = :x", nullptr, false); }), 30358);
}

// The bound values of the parameter tokens as "type:value" (null for NULL).
std::string BoundValues(const TZDXLexer& L) {
  std::string out;
  for (const TSQLCommand& c : L.Commands)
    for (const TToken& t : c.Tokens) {
      if (t.TokenType != tktParameter) continue;
      // The type is written as its integer value, and every entry, the last included, ends with a
      // space.
      out += std::to_string(static_cast<int>(t.ParamValue->DataType())) + ':';
      out += t.ParamValue->IsNull() ? std::string("null") : t.ParamValue->AsAnsiString();
      out += ' ';
    }
  return out;
}

// A lexer used again for another run binds its parameters as a fresh lexer of the
// same text would: the values and types of now, the same error for a missing one,
// and every command walked from its start.
TEST_F(LexerParamsTest, RebindingEqualsTokenizingAgain) {
  struct RebindCase {
    const char* Script;
    std::function<void(TZDXSQLParams&)> Change;
  };
  const RebindCase cases[] = {
      {"select * from t where k = :Kategorie_id and n = :name", [](TZDXSQLParams& p) {
         p.GetValue(0)->SetAsInteger(8);
         p.GetValue(1)->SetAsAnsiString("Rechnung");
       }},
      // A parameter that changes its type, one set NULL.
      {"k = :KATEGORIE_ID; n = :name", [](TZDXSQLParams& p) {
         p.GetValue(0)->Clear(bftVarchar);
         p.GetValue(0)->SetAsAnsiString("sieben");
         p.GetValue(1)->Clear(bftSignedInt32);
       }},
      // Positional parameters follow the list's order over the whole script.
      {"a = ?; b = ? and c = :name", [](TZDXSQLParams& p) {
         p.GetValue(0)->Clear(bftVarchar);
         p.GetValue(0)->SetAsAnsiString("x");
         p.GetValue(1)->SetAsInteger(5);
       }},
      {"a = ? or b = ?", [](TZDXSQLParams& p) {
         auto first = std::make_unique<TZDXSQLParam>();
         first->SetAsInteger(1);
         p.SetValue(0, std::move(first));
       }},
      // A parameter gone, or a '?' beyond the shorter list.
      {"x = :name and y = :kategorie_id", [](TZDXSQLParams& p) { p.GetValue(1)->Name = "other"; }},
      {"x = ? and y = ? and z = :name", [](TZDXSQLParams& p) { p.Clear(); }},
  };
  for (const RebindCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // SetUp only adds parameters, so the list is cleared first; otherwise each case would add two
    // more and shift the positional indexes.
    Params.Clear();
    SetUp();
    TZDXLexer used(c.Script, &Params, false);
    // Moving into the first command and to token 2 lets the checks below show that Rebind resets
    // the walk to CurrentCommandNo -1 and every CurrentTokenNo to 0.
    used.GetNextCommand();
    used.SetCurrentTokenNo(2);
    c.Change(Params);
    // The fresh lexer is built after Change, so both sides see the same list. In the renaming case
    // :name is no longer found, and in the clearing case the first '?' is missing.
    const auto fresh = RaisedCodeAndText([&] { TZDXLexer L(c.Script, &Params, false); });
    const auto again = RaisedCodeAndText([&] { used.Rebind(&Params); });
    EXPECT_EQ(again, fresh);
    // When both raise, only the error is compared; there are no tokens to compare.
    if (fresh.first != 0) continue;
    TZDXLexer L(c.Script, &Params, false);
    EXPECT_EQ(Describe(used), Describe(L));
    EXPECT_EQ(BoundValues(used), BoundValues(L));
    EXPECT_EQ(used.CurrentCommandNo, -1);
    for (const TSQLCommand& command : used.Commands) EXPECT_EQ(command.CurrentTokenNo, 0);
  }
}

// A lexer given script after script answers each as a fresh lexer of it does:
// nothing of a script before (its tokens, commands, bound values, a password, a
// failure half-way) stays with the next.
TEST_F(LexerParamsTest, RetokenizingEqualsANewLexer) {
  // The scripts alternate between ones that raise (unterminated string, missing :nosuch, unclosed
  // '(') and ones that succeed, so a failure's leftovers would show in the next script's
  // comparison.
  const char* const scripts[] = {
      "select * from t where k = :Kategorie_id and n = :name",
      "select * from Dokumententabelle where ID = :KATEGORIE_ID ",
      "a = ?; b = ? and c = :name; create table x (y integer) password 'geheim'",
      "k = 'open",
      "select 1",
      "x = :nosuch",
      "(a) + (b",
      "",
      "select a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r from lange_tabelle_mit_namen where a = ?",
      "select 1; select 2; select 3; select 4; select 5; select 6",
      "k = :kategorie_id",
  };
  // The lexer starts out on a script unlike all the others, so state from its construction would
  // also show up.
  TZDXLexer used("select * from t where k = :name; x", &Params, false);
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const auto fresh = RaisedCodeAndText([&] { TZDXLexer L(script, &Params, false); });
    const auto again = RaisedCodeAndText([&] { used.Retokenize(script, &Params, false); });
    EXPECT_EQ(again, fresh);
    if (fresh.first != 0) {
      // After a failed Retokenize the lexer holds no commands, neither by count nor in the vector.
      EXPECT_EQ(used.NumCommands, 0);
      EXPECT_TRUE(used.Commands.empty());
      continue;
    }
    TZDXLexer L(script, &Params, false);
    EXPECT_EQ(used.SQL(), script);
    EXPECT_EQ(Describe(used), Describe(L));
    EXPECT_EQ(BoundValues(used), BoundValues(L));
    EXPECT_EQ(used.Test(false, true), L.Test(false, true));
    EXPECT_EQ(used.CurrentCommandNo, -1);
    for (const TSQLCommand& command : used.Commands) EXPECT_EQ(command.CurrentTokenNo, 0);
    // Run, then bound again, as a kept text is.
    Params.GetValue(0)->SetAsInteger(9);
    const auto freshBound = RaisedCodeAndText([&] { L.Rebind(&Params); });
    EXPECT_EQ(RaisedCodeAndText([&] { used.Rebind(&Params); }), freshBound);
    EXPECT_EQ(BoundValues(used), BoundValues(L));
    Params.GetValue(0)->SetAsInteger(7);
  }
  // Forget leaves no commands and an empty text.
  used.Forget();
  EXPECT_EQ(used.NumCommands, 0);
  EXPECT_EQ(used.SQL(), "");
}

TEST_F(LexerParamsTest, NoParamsLeavesParameterSyntaxAsWords) {
  // With true as the last argument, ":name" stays one word, colon included, and each '?' is a
  // word, so no lookup happens and nothing is raised.
  TZDXLexer L(":name ? ?", &Params, true);
  EXPECT_EQ(Describe(L), "w::name w:? w:?");
}

TEST(LexerParamsListTest, ListOperations) {
  TZDXSQLParams params;
  EXPECT_EQ(params.Count(), 0);
  TZDXSQLParam* p = params.AddCreated();
  EXPECT_EQ(p->DataType(), bftUnknown);
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Name.empty());
  p->Name = "Abc";
  // Lookup by name ignores case but matches only whole names: "ab" does not find "Abc".
  EXPECT_EQ(params.GetParamByName("aBC"), p);
  EXPECT_EQ(params.GetParamByName("ab"), nullptr);
  auto replacement = std::make_unique<TZDXSQLParam>();
  replacement->Name = "X";
  TZDXSQLParam* r = replacement.get();
  // SetValue replaces the entry at index 0 with the object handed over, so the pointer kept
  // beforehand is what GetValue returns.
  params.SetValue(0, std::move(replacement));
  EXPECT_EQ(params.GetValue(0), r);
  // An index at or beyond Count throws std::out_of_range; it does not answer nullptr as
  // GetParamByName does.
  EXPECT_THROW(params.GetValue(1), std::out_of_range);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

TEST(LexerTest, ReservedWordTable) {
  EXPECT_EQ(FindReservedWord("select"), rwSELECT);
  // ABSOLUTE, which the script test lexes as a plain word, answers 0. A word outside the table,
  // such as "selects" or the empty text, answers -1.
  EXPECT_EQ(FindReservedWord("ABSOLUTE"), 0);
  EXPECT_EQ(FindReservedWord("lastautoinc"), rwLAST_AUTOINC);
  EXPECT_EQ(FindReservedWord("END-EXEC"), rwEND_EXEC);
  // With 292 entries, RNDUP at 291 is the table's last entry.
  EXPECT_EQ(FindReservedWord("RNDUP"), 291);
  EXPECT_EQ(FindReservedWord("HALFEVEN"), 283);
  EXPECT_EQ(FindReservedWord("selects"), -1);
  EXPECT_EQ(FindReservedWord(""), -1);
  EXPECT_EQ(ReservedWords[rwSELECT], "SELECT");
  EXPECT_EQ(ReservedWords.size(), 292u);
  TToken t;
  t.TokenType = tktReservedWord;
  t.ReservedWord = rwFROM;
  EXPECT_TRUE(TokenIsReservedWord(t, rwFROM));
  // rwNone matches any reserved-word token but no token of another type, as the string token below
  // shows.
  EXPECT_TRUE(TokenIsReservedWord(t, rwNone));
  EXPECT_FALSE(TokenIsReservedWord(t, rwWHERE));
  t.TokenType = tktString;
  EXPECT_FALSE(TokenIsReservedWord(t, rwNone));
}

TEST(LexerTest, TokenWalk) {
  TZDXLexer L("a b c; d", nullptr, false);
  TToken t;
  // Before the first GetNextCommand there is no current command, so no current token.
  EXPECT_FALSE(L.GetCurrentToken(t));
  ASSERT_TRUE(L.GetNextCommand());
  ASSERT_TRUE(L.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "a");
  // LookNextToken only peeks: the position stays 0, and the next GetNextToken returns the same
  // "b".
  ASSERT_TRUE(L.LookNextToken(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(L.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(L.GetNextToken(t));
  EXPECT_EQ(t.Text, "b");
  ASSERT_TRUE(L.GetNextToken(t));
  EXPECT_EQ(t.Text, "c");
  // Past the last token, GetNextToken answers false, clears t to type none with empty text, and
  // leaves the position at 3, the token count.
  EXPECT_FALSE(L.GetNextToken(t));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(t.Text, "");
  EXPECT_EQ(L.GetCurrentTokenNo(), 3);
  t.Text = "kept";
  // At the end, GetCurrentToken answers false and leaves t as it was.
  EXPECT_FALSE(L.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "kept");
  EXPECT_TRUE(L.SetCurrentTokenNo(1, t));
  EXPECT_EQ(t.Text, "b");
  // Position 3 equals the token count and is refused; only 0 to 2 are valid here.
  EXPECT_FALSE(L.SetCurrentTokenNo(3));
  L.SetCurrentTokenNo(0);
  // Searching from token 0 over a, b and c finds no integer.
  EXPECT_FALSE(L.GetNextSpecifiedToken(t, TokenTypeSet({tktInt})));
  ASSERT_TRUE(L.GetNextCommand());
  ASSERT_TRUE(L.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "d");
  // After the last command GetNextCommand keeps answering false.
  EXPECT_FALSE(L.GetNextCommand());
  EXPECT_FALSE(L.GetNextCommand());

  TZDXLexer M("x ( 1 , 2 )", nullptr, false);
  M.GetNextCommand();
  // Tokens outside the set are skipped: from x, the '(' is passed to reach "1", then the next
  // match is ",".
  ASSERT_TRUE(M.GetNextSpecifiedToken(t, TokenTypeSet({tktInt, tktComma})));
  EXPECT_EQ(t.Text, "1");
  ASSERT_TRUE(M.GetNextSpecifiedToken(t, TokenTypeSet({tktInt, tktComma})));
  EXPECT_EQ(t.Text, ",");
}

TEST(LexerTest, HandBuiltCommandsShareParameterValues) {
  TZDXSQLParams params;
  TZDXSQLParam* p = params.AddCreated();
  p->Name = "P";
  p->SetAsInteger(3);
  TZDXLexer source("x = :p", &params, false);
  TZDXLexer built("", nullptr, false);
  EXPECT_EQ(built.NumCommands, 0);
  built.AddCommand();
  // AddToken copies each token into the command opened by AddCommand; afterwards the command's
  // CurrentTokenNo is 2, the index of the last token added.
  for (const TToken& t : source.Commands[0].Tokens) built.AddToken(t);
  EXPECT_EQ(built.NumCommands, 1);
  EXPECT_EQ(built.Commands[0].NumTokens, 3);
  EXPECT_EQ(built.Commands[0].CurrentTokenNo, 2);
  // The copied token points to the same parameter value object as the source, whereas binding from
  // a list gives each token its own copy.
  EXPECT_EQ(built.Commands[0].Tokens[2].ParamValue, source.Commands[0].Tokens[2].ParamValue);
}

TEST(LexerTest, DiagnosticListing) {
  TZDXLexer L("select 1", nullptr, false);
  // With both flags false, each token is listed only by its text; with both true, each token also
  // gets its type, reserved word, line and column, then a blank line. Every line ends in "\r\n".
  EXPECT_EQ(L.Test(false, false), "Number of commands: 1\r\nCommand #1:\r\nselect\r\n1\r\n");
  EXPECT_EQ(L.Test(true, true),
            "Number of commands: 1\r\nCommand #1:\r\n"
            "select\r\nType = tktReservedWord\r\nReservedWord = SELECT\r\nLine = 1\r\nColumn = 1\r\n\r\n"
            "1\r\nType = tktInt\r\nReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n\r\n");
}

}  // namespace
