// TZDXLexer: an SQL script split into commands (at each ';' outside quotes and
// comments) and each command into tokens with their line and column, parameter
// tokens bound to copies of the statement's parameter values and reserved words
// flagged. Every SQL parser walks the token arrays of one lexer through its
// current-command and current-token position.
//
// TZDXSQLParams: the ordered parameter values a query component fills before a
// statement runs; named parameters are found by name, positional ones ('?') by
// their order in the script.
//
// The whole script is tokenized by the constructor, so every lexical error is
// raised there and no half-built lexer survives. Files: ZDXLexer.cpp (tokenizing
// and the token walk), ZDXLexerParams.cpp (the parameter list),
// ZDXLexerReservedWords.h / .cpp (the reserved words).
//
// Thread safety: a lexer and a parameter list are used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/lexer/ZDXLexerReservedWords.h"
#include "engine/storage/values/ZDXVariant.h"

// Token kinds; numbers are fixed.
enum TTokenType : std::uint8_t {
  tktNone = 0,
  tktString = 1,           // an unquoted word or operator symbol, or a backtick name
  tktQuotedString = 2,     // text in single or double quotes; Text is what lies between
  tktBracketedString = 3,  // a name in square brackets
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7,  // Text is the parameter's name ("Param" + n for '?')
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

// A set of token kinds: bit n stands for kind n.
using TTokenTypes = std::uint16_t;
constexpr TTokenTypes TokenTypeSet(std::initializer_list<TTokenType> Types) {
  TTokenTypes set = 0;
  for (TTokenType t : Types) set = static_cast<TTokenTypes>(set | (1u << t));
  return set;
}

// What a later stage keeps with the tokens it worked on (the expression parser's
// settled syntax passes, ZDXExprSyntaxCache.h). It refers to the token lists, so
// the lexer owns it and drops it whenever a token or command is added by hand.
class TZDXLexerKept {
 public:
  virtual ~TZDXLexerKept() = default;
};

// The names of the token kinds, for the diagnostic listing.
extern const char* const TokenTypeNames[12];

struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  std::string Text;
  // For tktParameter the bound value, owned by the lexer that made the token (a copy
  // of the parameter's value); for the quoted text after PASSWORD the password (Text
  // is then ZDXRedactedPassword); nullptr for every other token.
  TZDXVariant* ParamValue = nullptr;
  std::int32_t LineNum = 0;    // from 1
  std::int32_t ColumnNum = 0;  // from 1
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  std::int32_t NumTokens = 0;
  std::int32_t CurrentTokenNo = 0;
};

// One statement parameter: a value with a name.
class TZDXSQLParam : public TZDXVariant {
 public:
  TZDXSQLParam() : TZDXVariant(bftUnknown) {}
  std::string Name;
};

class TZDXSQLParams {
 public:
  TZDXSQLParams() = default;
  TZDXSQLParams(const TZDXSQLParams&) = delete;
  TZDXSQLParams& operator=(const TZDXSQLParams&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(FParamList.size()); }
  // The parameter at Index (from 0); std::out_of_range outside the list.
  TZDXSQLParam* GetValue(std::int32_t Index) const;
  // Frees the parameter at Index and puts Value in its place.
  void SetValue(std::int32_t Index, std::unique_ptr<TZDXSQLParam> Value);
  // Appends a NULL parameter of type bftUnknown with an empty name and returns it
  // (one Clear emptied, when there is one, with the buffer its value had).
  TZDXSQLParam* AddCreated();
  // Empties the list; the values become NULLs. The emptied parameters wait for
  // AddCreated: a driver binds the same parameters at every run.
  void Clear();
  // The first parameter whose name equals Name, ASCII letters compared without
  // regard to case; nullptr when none.
  TZDXSQLParam* GetParamByName(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TZDXSQLParam>> FParamList;
  std::vector<std::unique_ptr<TZDXSQLParam>> FSpare;
};

// What a password written in the script reads as in its token (and so in every
// message that names the token and in the diagnostic listing).
inline constexpr char ZDXRedactedPassword[] = "***";

class TZDXLexer {
 public:
  // Tokenizes SQLScript at once; raises 30059 to 30062 and 30358. SQLParams is not
  // owned, may be nullptr and is only read here. NoParams turns ':' and '?' into
  // ordinary characters of words.
  TZDXLexer(std::string SQLScript, const TZDXSQLParams* SQLParams, bool NoParams);
  ~TZDXLexer();
  // The lexer becomes what the constructor makes of SQLScript: every token,
  // command, bound value and kept thing of the script before goes (the text before
  // is wiped), only the storage of the token lists stays for the new ones. Raises
  // as the constructor does; a lexer whose script failed to tokenize holds no
  // command and must be tokenized again or dropped.
  void Retokenize(const std::string& SQLScript, const TZDXSQLParams* SQLParams, bool NoParams);
  // The script goes (its text wiped) with its tokens, commands, bound values and
  // kept things; the storage of the token lists stays for the next Retokenize.
  void Forget();
  TZDXLexer(const TZDXLexer&) = delete;
  TZDXLexer& operator=(const TZDXLexer&) = delete;

  // Moves to the next command; True while there is one. Called once before the first.
  bool GetNextCommand();
  // The token at the current position; False (kind tktNone, text untouched) past the end.
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one, without moving; False (tktNone, empty text) when none.
  bool LookNextToken(TToken& Token) const;
  // LookNextToken, then one step forward in every case (also past the end).
  bool GetNextToken(TToken& Token);
  std::int32_t GetCurrentTokenNo() const;
  bool SetCurrentTokenNo(std::int32_t TokenNo, TToken& Token);
  bool SetCurrentTokenNo(std::int32_t TokenNo);
  // Steps forward until a token of one of TokenTypes; False at the end of the command.
  bool GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes);

  // Building token lists by hand: a new empty command made current, and a copy of
  // Token appended to it and made current. The copy shares Token's ParamValue, which
  // must outlive this lexer's use of it.
  void AddCommand();
  void AddToken(const TToken& Token);

  // Makes the lexer ready for another run of the same text: the parameter tokens
  // take the current values of SQLParams (not owned, may be nullptr) exactly as
  // tokenizing binds them (30059 for a parameter without a value, in token order)
  // and every command walks from its first token again. The tokens themselves do
  // not depend on parameter values, so a run over them equals one over a fresh
  // lexer of the text.
  void Rebind(const TZDXSQLParams* SQLParams);

  // What a later stage keeps with these tokens: nullptr until it keeps something,
  // dropped when a token or command is added by hand.
  std::unique_ptr<TZDXLexerKept>& Kept() { return FKept; }
  // Kinds := the type and nullness of each bound parameter value of command
  // CommandNo, two bytes each, in token order.
  void ParameterKinds(std::int32_t CommandNo, std::vector<std::uint8_t>& Kinds) const;

  // The diagnostic listing; bGenerate has no effect.
  std::string Test(bool bGenerate, bool bShowDetails) const;

  const std::string& SQL() const { return FSQL; }
  // Sub-queries being parsed over these tokens, one inside the other: each level
  // recurses through the statement and expression parsers, so their nesting is
  // bounded as the expression parser bounds its own.
  std::int32_t SubqueryDepth = 0;
  // What a sub-query's first build (without an enclosing query) settled about the
  // sub-query that begins at a command and token: whether it is correlated and its
  // first column's declared type (an advanced field type) and size. A sub-query
  // parsed again (for each run of a correlated one, and each time an enclosing
  // one is parsed again) takes these instead of building itself once more, so
  // that nesting costs no more than its depth. Dropped with the parameter values
  // (a first column may be a parameter) and when tokens change.
  struct TSubqueryFacts {
    bool Correlated = false;
    std::int32_t DataType = 0;
    std::int32_t DataSize = 0;
  };
  const TSubqueryFacts* FindSubqueryFacts(std::int32_t CommandNo, std::int32_t TokenNo) const;
  void KeepSubqueryFacts(std::int32_t CommandNo, std::int32_t TokenNo, const TSubqueryFacts& Facts);
  // A trial build of a correlated sub-query against an operator of the enclosing
  // query: each lookup it made in that operator's columns, what the lookup found
  // (the count and each column's name, type, size and precision), and whether the
  // query applied all its conditions. The trial depends on the operator only
  // through these lookups, so an operator that answers them alike (the same
  // operator of the enclosing query parsed again) gets the same outcome, and
  // asking them again marks the same columns as read. Kept and dropped with the
  // facts: without them each level of a nesting would build the levels inside it
  // once per operator of its own, a cost exponential in the depth.
  struct TColumnProbe {
    std::string FieldName;
    std::string TableName;
    bool Unhide = false;
    bool UnhideChildrenOnly = false;
    bool ScanOnlyVisibleFields = false;
    std::int32_t Count = 0;
    std::vector<std::string> Found;
    bool operator==(const TColumnProbe&) const = default;
  };
  struct TSubqueryTrial {
    bool GroupBy = false;
    std::vector<TColumnProbe> Probes;
    bool Applies = false;
  };
  // The trials kept for the sub-query at a command and token (an empty list when
  // none); the list stays valid until the facts are dropped.
  std::vector<TSubqueryTrial>& SubqueryTrials(std::int32_t CommandNo, std::int32_t TokenNo);
  std::int32_t NumCommands = 0;
  std::vector<TSQLCommand> Commands;
  std::int32_t CurrentCommandNo = -1;

 private:
  class TTokenizer;
  // Tokenize, RedactPasswords, every command walked from its start.
  void TokenizeScript();
  void Tokenize();

  // The quoted text after each PASSWORD moves into a value the lexer owns and wipes;
  // the token's text becomes ZDXRedactedPassword.
  void RedactPasswords();
  TSQLCommand* CurrentCommand();
  const TSQLCommand* CurrentCommand() const;

  std::string FSQL;
  const TZDXSQLParams* FSQLParams;
  bool FNoParams;
  // The value a parameter token is bound to: the named parameter, or for a '?' the
  // parameter at Position; nullptr when the list has none.
  const TZDXVariant* ParamSource(const std::string& Name, std::int32_t Position) const;

  // The values of the parameter tokens; tokens point at them.
  std::vector<std::unique_ptr<TZDXVariant>> FParamValues;
  // Where each parameter token stands and which value it is bound to, in token order.
  struct TParamBinding {
    std::int32_t Command;
    std::int32_t Token;
    std::int32_t Position;  // of a '?' among the script's '?'s, from 0; -1 for a name
    std::int32_t Value;     // in FParamValues
  };
  std::vector<TParamBinding> FParamBindings;
  // Tokens were added by hand: their parameter values are not those of FParamBindings.
  bool FHandBuilt = false;
  std::unique_ptr<TZDXLexerKept> FKept;
  std::map<std::pair<std::int32_t, std::int32_t>, TSubqueryFacts> FSubqueryFacts;
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<TSubqueryTrial>> FSubqueryTrials;
  // The tokenizer's list of the open command's tokens, kept so that tokenizing a
  // short text again allocates none (a long text's list is not kept, see
  // Tokenize).
  std::vector<TToken> FPending;
  // Emptied token lists of a script before, taken by the commands of the next.
  std::vector<std::vector<TToken>> FSpareTokens;
};

// True when Token is a reserved word and either is rw or rw is rwNone (any word).
inline bool TokenIsReservedWord(const TToken& Token, TReservedWord rw) {
  return Token.TokenType == tktReservedWord && (rw == rwNone || Token.ReservedWord == rw);
}
