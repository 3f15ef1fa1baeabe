// TZDXLexer: tokenizing an SQL script and walking its tokens.
#include "engine/sql/lexer/ZDXLexer.h"

#include <algorithm>

#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "platform/text/Utf.h"

const char* const TokenTypeNames[12] = {
    "tktNone",          "tktString", "tktQuotedString",    "tktBracketedString",
    "tktInt",           "tktFloat",  "tktReservedWord",    "tktParameter",
    "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot"};

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end an open token and start one of their own.
bool IsSymbolDelimiter(char c) {
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '?': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

// One pass over the script. Positions: line from 1 (LF advances it, CR nothing),
// column from 1 (every character but LF and CR advances it; LF sets it to 1).
class TZDXLexer::TTokenizer {
 public:
  explicit TTokenizer(TZDXLexer& Lexer) : L(Lexer), S(Lexer.FSQL), Pending(Lexer.FPending) {
    Pending.clear();
    // A token takes four characters or more in most statements; the guess only
    // spares the first growth steps, the vector grows on as needed.
    Pending.reserve(std::min<std::size_t>(S.size() / 4 + 8, MaxPendingGuess));
  }
  static constexpr std::size_t MaxPendingGuess = 1024;
  // Pending tokens whose storage the lexer keeps for its next script: enough for
  // a short look-up's text, which is what is set anew often; a longer text's
  // list is made for its run alone, so that no query holds it in between.
  static constexpr std::size_t MaxKeptPending = 32;

  void Run() {
    const std::size_t n = S.size();
    while (Pos < n) {
      const char c = S[Pos];
      if (c == ';') {
        EndCommand();
        Advance(c);
        ++Pos;
        continue;
      }
      if (c == '-' && Pos + 1 < n && S[Pos + 1] == '-') {
        // A comment separates tokens as white space does.
        EndToken();
        while (Pos < n && S[Pos] != '\n') ++Pos;
        if (Pos < n) ++Pos;
        ++Line;
        Column = 1;
        continue;
      }
      if (c == '/' && Pos + 1 < n && S[Pos + 1] == '*') {
        EndToken();
        Advance(S[Pos]);
        Advance(S[Pos + 1]);
        Pos += 2;
        while (Pos < n && !(S[Pos] == '*' && Pos + 1 < n && S[Pos + 1] == '/')) Advance(S[Pos++]);
        if (Pos < n) {
          Advance(S[Pos]);
          Advance(S[Pos + 1]);
          Pos += 2;
        }
        continue;
      }
      if (TokenOpen && Tok.TokenType == tktString && IsWordChar(c)) {
        // The rest of a word at once: none of its characters ends it or moves
        // to another line.
        std::size_t end = Pos + 1;
        while (end < n && IsWordChar(S[end])) ++end;
        Tok.Text.append(S, Pos, end - Pos);
        Column += static_cast<std::int32_t>(end - Pos);
        Pos = end;
        continue;
      }
      if (IsWhiteSpace(c)) {
        EndToken();
      } else if (!TokenOpen || IsDelimiter(c)) {
        EndToken();
        StartToken();
        continue;  // StartToken consumed what it read and advanced the position
      } else {
        Append(c);
      }
      Advance(c);
      ++Pos;
    }
    EndCommand();
  }

 private:
  void Advance(char c) {
    if (c == '\n') {
      ++Line;
      Column = 1;
    } else if (c != '\r') {
      ++Column;
    }
  }

  // A character an open word (kind tktString) goes on with: what neither ends
  // the command, nor is white space, nor a delimiter after a word.
  static bool IsWordChar(char c) {
    return c != ';' && c != '.' && c != '+' && c != '-' && !IsWhiteSpace(c) && !IsSymbolDelimiter(c);
  }

  bool IsDelimiter(char c) const {
    if (IsSymbolDelimiter(c)) return true;
    const TTokenType t = Tok.TokenType;
    if (c == '.' && t != tktInt) return true;
    if (t == tktDot && !IsDigit(c)) return true;
    if (c == '+' || c == '-') {
      if (t == tktString) return true;
      if (t == tktInt) {
        const char prev = Tok.Text.back();
        return prev != 'E' && prev != 'e';
      }
    }
    return false;
  }

  void Append(char c) {
    if (Tok.TokenType == tktInt) {
      const char prev = Tok.Text.back();
      const bool ok = IsDigit(c) || c == '.' || c == 'E' || c == 'e' ||
                      ((c == '+' || c == '-') && (prev == 'E' || prev == 'e'));
      if (!ok)
        throw EZDXException(ZDXErrLexerInvalidNumericSymbol, {std::string(1, c), Line, Column});
    } else if (Tok.TokenType == tktDot && IsDigit(c)) {
      Tok.TokenType = tktInt;
    }
    Tok.Text += c;
  }

  // A quoted string is a value or a name exactly as written: one that is not
  // UTF-8 text, or holds a zero byte (which ends a stored text), could only be
  // stored as another value, so it is refused where it stands.
  void CheckQuotedText(std::string_view Text) const {
    for (std::size_t i = 0; i < Text.size();) {
      if (Text[i] == '\0') throw EZDXException(ZDXErrLexerZeroByte, {QuoteLine, QuoteColumn});
      if (static_cast<unsigned char>(Text[i]) < 0x80) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      // A byte that starts no well-formed character is read as U+FFFD, alone.
      if (text::NextCodePoint(Text, i) == text::ReplacementChar && i - start == 1)
        throw EZDXException(ZDXErrLexerInvalidUtf8, {QuoteLine, QuoteColumn});
    }
  }

  // Starts a token at S[Pos]; leaves Pos after what it consumed.
  void StartToken() {
    if (!CommandOpen) {
      L.AddCommand();
      CommandOpen = true;
      Depth = 0;
    }
    const char c = S[Pos];
    Tok = TToken();
    Tok.Text.assign(1, c);
    Tok.LineNum = Line;
    Tok.ColumnNum = Column;
    TokenOpen = true;
    QuotedName = false;
    const char next = Pos + 1 < S.size() ? S[Pos + 1] : '\0';
    if (c == '\'' || c == '"' || c == '[' || c == '`' ||
        (c == ':' && (next == '\'' || next == '"' || next == '[' || next == '`'))) {
      ReadQuoted(c, next);
      return;
    }
    Advance(c);
    ++Pos;
    StartUnquoted(c, next);
  }

  // A quoted string or name, or a parameter whose name is quoted as a name or a
  // string may be (":'name'", ":`name`"), read
  // to its closing character; a doubled closing character stands for itself, and
  // in backquotes a backslash takes the character after it as it is.
  void ReadQuoted(char c, char next) {
    const std::size_t n = S.size();
    std::string prefix;
    char open = c;
    if (c == ':') {
      prefix = ":";
      open = next;
      Advance(S[Pos++]);
      Tok.TokenType = tktString;
    } else {
      Tok.TokenType = c == '[' ? tktBracketedString : (c == '`' ? tktString : tktQuotedString);
      QuotedName = c == '[' || c == '`';
    }
    const char close = open == '[' ? ']' : open;
    QuoteLine = Tok.LineNum;
    QuoteColumn = Tok.ColumnNum;
    QuoteOpen = true;
    Advance(S[Pos++]);  // the opening character
    std::string text = prefix;
    while (Pos < n) {
      char ch = S[Pos];
      if (open == '`' && ch == '\\' && Pos + 1 < n) {
        Advance(S[Pos++]);
        ch = S[Pos];
        text += ch;
        Advance(S[Pos++]);
        continue;
      }
      if (ch == close) {
        if (Pos + 1 < n && S[Pos + 1] == close) {
          text += close;
          Advance(S[Pos++]);
          Advance(S[Pos++]);
          continue;
        }
        Advance(S[Pos++]);
        QuoteOpen = false;
        break;
      }
      text += ch;
      Advance(S[Pos++]);
    }
    CheckQuotedText(text);
    Tok.Text = std::move(text);
    if (QuoteOpen) {
      // The script ended inside the quotes; the end of the command reports it.
      TokenOpen = false;
      return;
    }
    EndToken();
  }

  // The token the character c (already consumed; next is the one after it)
  // starts: parentheses, a comma and the one- and two-character operators are
  // whole at once; a dot, a number and a word go on with the characters after.
  void StartUnquoted(char c, char next) {
    switch (c) {
      case '(':
        Tok.TokenType = tktLeftParenthesis;
        ++Depth;
        OpenLine = Tok.LineNum;
        OpenColumn = Tok.ColumnNum;
        EndToken();
        return;
      case ')':
        Tok.TokenType = tktRightParenthesis;
        --Depth;
        CloseLine = Tok.LineNum;
        CloseColumn = Tok.ColumnNum;
        EndToken();
        return;
      case ',':
        Tok.TokenType = tktComma;
        EndToken();
        return;
      case '.':
        Tok.TokenType = tktDot;
        return;
      default:
        break;
    }
    if (IsDigit(c)) {
      Tok.TokenType = tktInt;
      return;
    }
    Tok.TokenType = tktString;
    switch (c) {
      case '-': case '+': case '*': case '/': case '=':
        EndToken();
        return;
      case '|':
      case '<':
      case '>': {
        const bool pair = (c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) ||
                          (c == '>' && next == '=');
        if (pair) {
          Tok.Text += next;
          Advance(next);
          ++Pos;
        }
        EndToken();
        return;
      }
      default:
        return;  // a word, or ':' / '?' waiting for the name after it
    }
  }

  void EndToken() {
    if (!TokenOpen) return;
    TokenOpen = false;
    if (Tok.TokenType == tktInt && Tok.Text.find_first_of(".Ee") != std::string::npos)
      Tok.TokenType = tktFloat;
    if (Tok.TokenType == tktString && !QuotedName) {
      const char first = Tok.Text[0];
      if ((first == ':' || first == '?') && !L.FNoParams) {
        BindParameter();
      } else {
        const std::int32_t rw = FindReservedWord(Tok.Text);
        // ABSOLUTE, the first word, is never taken for a reserved word.
        if (rw > 0) {
          Tok.TokenType = tktReservedWord;
          Tok.ReservedWord = static_cast<TReservedWord>(rw);
        }
      }
    }
    Pending.push_back(std::move(Tok));
  }

  void BindParameter() {
    std::int32_t position = -1;
    if (Tok.Text[0] == ':') {
      Tok.Text.erase(0, 1);
    } else {
      position = PositionalCount++;
      Tok.Text = "Param" + std::to_string(PositionalCount);
    }
    const TZDXVariant* source = L.ParamSource(Tok.Text, position);
    if (source == nullptr) throw EZDXException(ZDXErrLexerParamNotFound, {Tok.Text});
    auto value = std::make_unique<TZDXVariant>(bftUnknown);
    value->Assign(*source, true);
    Tok.TokenType = tktParameter;
    Tok.ParamValue = value.get();
    // The command's tokens are still pending: this one becomes the next of them.
    L.FParamBindings.push_back({static_cast<std::int32_t>(L.Commands.size()) - 1,
                                static_cast<std::int32_t>(L.Commands.back().Tokens.size() + Pending.size()),
                                position, static_cast<std::int32_t>(L.FParamValues.size())});
    L.FParamValues.push_back(std::move(value));
  }

  void EndCommand() {
    EndToken();
    if (!CommandOpen) return;
    CommandOpen = false;
    if (Depth > 0) throw EZDXException(ZDXErrLexerMissingParenthesis, {OpenLine, OpenColumn});
    if (Depth < 0) throw EZDXException(ZDXErrLexerUnexpectedParenthesis, {CloseLine, CloseColumn});
    if (QuoteOpen) throw EZDXException(ZDXErrLexerUnterminatedString, {QuoteLine, QuoteColumn});
    // The command's tokens were gathered in Pending: they move into a vector of
    // their exact count, once.
    TSQLCommand& command = L.Commands.back();
    command.Tokens.reserve(command.Tokens.size() + Pending.size());
    for (TToken& token : Pending) command.Tokens.push_back(std::move(token));
    Pending.clear();
    command.NumTokens = static_cast<std::int32_t>(command.Tokens.size());
    command.CurrentTokenNo = command.NumTokens - 1;
  }

  TZDXLexer& L;
  const std::string& S;
  std::size_t Pos = 0;
  std::int32_t Line = 1;
  std::int32_t Column = 1;
  bool TokenOpen = false;
  bool QuotedName = false;  // a bracketed or backtick name: never a keyword or parameter
  TToken Tok;
  // The tokens of the open command; its storage serves every command of the script.
  std::vector<TToken>& Pending;
  bool CommandOpen = false;
  std::int32_t Depth = 0;
  std::int32_t PositionalCount = 0;
  std::int32_t OpenLine = 0, OpenColumn = 0;
  std::int32_t CloseLine = 0, CloseColumn = 0;
  bool QuoteOpen = false;
  std::int32_t QuoteLine = 0, QuoteColumn = 0;
};

namespace {

// The text of a password written in the script, wiped when the lexer goes.
class TZDXSecretValue final : public TZDXVariant {
 public:
  explicit TZDXSecretValue(const std::string& Text) : TZDXVariant(bftVarchar) { SetAsAnsiString(Text); }
  ~TZDXSecretValue() override {
    // The buffer is the value's own (SetAsAnsiString copies).
    if (pData() != nullptr && !IsDataLinked())
      WipeBytes(const_cast<void*>(pData()), static_cast<std::size_t>(DataSize()));
  }
};

void WipeString(std::string& Text) {
  if (!Text.empty()) WipeBytes(Text.data(), Text.size());
  Text.clear();
}

}  // namespace

TZDXLexer::TZDXLexer(std::string SQLScript, const TZDXSQLParams* SQLParams, bool NoParams)
    : FSQL(std::move(SQLScript)), FSQLParams(SQLParams), FNoParams(NoParams) {
  TokenizeScript();
}

void TZDXLexer::TokenizeScript() {
  Tokenize();
  RedactPasswords();
  CurrentCommandNo = -1;
  for (TSQLCommand& c : Commands) c.CurrentTokenNo = 0;
}

void TZDXLexer::Retokenize(const std::string& SQLScript, const TZDXSQLParams* SQLParams, bool NoParams) {
  Forget();
  FSQL.assign(SQLScript);
  FSQLParams = SQLParams;
  FNoParams = NoParams;
  try {
    TokenizeScript();
  } catch (...) {
    // No half-made script stays: its commands and values go as a failed
    // constructor's would.
    Forget();
    throw;
  }
}

void TZDXLexer::Forget() {
  // What refers to the tokens goes before them.
  FKept.reset();
  FSubqueryFacts.clear();
  FSubqueryTrials.clear();
  FParamBindings.clear();
  // A password's value wipes itself as it goes.
  FParamValues.clear();
  for (TSQLCommand& c : Commands) {
    c.Tokens.clear();
    // A few short lists serve the commands of most texts set anew; a long one
    // is not held in between.
    if (c.Tokens.capacity() > 0 && c.Tokens.capacity() <= TTokenizer::MaxKeptPending && FSpareTokens.size() < 4)
      FSpareTokens.push_back(std::move(c.Tokens));
  }
  Commands.clear();
  NumCommands = 0;
  CurrentCommandNo = -1;
  SubqueryDepth = 0;
  FHandBuilt = false;
  FPending.clear();
  WipeString(FSQL);
}

const TZDXLexer::TSubqueryFacts* TZDXLexer::FindSubqueryFacts(std::int32_t CommandNo, std::int32_t TokenNo) const {
  const auto at = FSubqueryFacts.find({CommandNo, TokenNo});
  return at == FSubqueryFacts.end() ? nullptr : &at->second;
}

void TZDXLexer::KeepSubqueryFacts(std::int32_t CommandNo, std::int32_t TokenNo, const TSubqueryFacts& Facts) {
  FSubqueryFacts[{CommandNo, TokenNo}] = Facts;
}

std::vector<TZDXLexer::TSubqueryTrial>& TZDXLexer::SubqueryTrials(std::int32_t CommandNo, std::int32_t TokenNo) {
  return FSubqueryTrials[{CommandNo, TokenNo}];
}

TZDXLexer::~TZDXLexer() { WipeString(FSQL); }

const TZDXVariant* TZDXLexer::ParamSource(const std::string& Name, std::int32_t Position) const {
  if (FSQLParams == nullptr) return nullptr;
  if (Position < 0) return FSQLParams->GetParamByName(Name);
  // A '?' beyond the list has no value, as an unknown name has none.
  return Position < FSQLParams->Count() ? FSQLParams->GetValue(Position) : nullptr;
}

void TZDXLexer::Rebind(const TZDXSQLParams* SQLParams) {
  FSQLParams = SQLParams;
  for (const TParamBinding& b : FParamBindings) {
    const TToken& token = Commands[static_cast<std::size_t>(b.Command)].Tokens[static_cast<std::size_t>(b.Token)];
    const TZDXVariant* source = ParamSource(token.Text, b.Position);
    if (source == nullptr) throw EZDXException(ZDXErrLexerParamNotFound, {token.Text});
    // Assign clears the value first, so it ends as a fresh copy of the source does.
    FParamValues[static_cast<std::size_t>(b.Value)]->Assign(*source, true);
  }
  CurrentCommandNo = -1;
  for (TSQLCommand& c : Commands) c.CurrentTokenNo = 0;
  FSubqueryFacts.clear();
  FSubqueryTrials.clear();
}

void TZDXLexer::RedactPasswords() {
  for (TSQLCommand& command : Commands) {
    for (std::size_t i = 1; i < command.Tokens.size(); ++i) {
      TToken& token = command.Tokens[i];
      if (token.TokenType != tktQuotedString || token.ParamValue != nullptr ||
          !TokenIsReservedWord(command.Tokens[i - 1], rwPASSWORD))
        continue;
      auto secret = std::make_unique<TZDXSecretValue>(token.Text);
      token.ParamValue = secret.get();
      FParamValues.push_back(std::move(secret));
      WipeString(token.Text);
      token.Text = ZDXRedactedPassword;
    }
  }
}

void TZDXLexer::Tokenize() {
  TTokenizer t(*this);
  t.Run();
  if (FPending.capacity() > TTokenizer::MaxKeptPending) std::vector<TToken>().swap(FPending);
}

TSQLCommand* TZDXLexer::CurrentCommand() {
  if (CurrentCommandNo < 0 || CurrentCommandNo >= NumCommands) return nullptr;
  return &Commands[static_cast<std::size_t>(CurrentCommandNo)];
}

const TSQLCommand* TZDXLexer::CurrentCommand() const {
  if (CurrentCommandNo < 0 || CurrentCommandNo >= NumCommands) return nullptr;
  return &Commands[static_cast<std::size_t>(CurrentCommandNo)];
}

bool TZDXLexer::GetNextCommand() {
  if (CurrentCommandNo < NumCommands) ++CurrentCommandNo;
  return CurrentCommandNo < NumCommands;
}

bool TZDXLexer::GetCurrentToken(TToken& Token) const {
  const TSQLCommand* c = CurrentCommand();
  if (c == nullptr || c->CurrentTokenNo < 0 || c->CurrentTokenNo >= c->NumTokens) {
    Token.TokenType = tktNone;
    return false;
  }
  Token = c->Tokens[static_cast<std::size_t>(c->CurrentTokenNo)];
  return true;
}

bool TZDXLexer::LookNextToken(TToken& Token) const {
  const TSQLCommand* c = CurrentCommand();
  const std::int32_t next = c == nullptr ? 0 : c->CurrentTokenNo + 1;
  if (c == nullptr || next < 0 || next >= c->NumTokens) {
    Token.TokenType = tktNone;
    Token.Text.clear();
    return false;
  }
  Token = c->Tokens[static_cast<std::size_t>(next)];
  return true;
}

bool TZDXLexer::GetNextToken(TToken& Token) {
  const bool found = LookNextToken(Token);
  // The position moves past the end too, but never so far that it wraps.
  if (TSQLCommand* c = CurrentCommand(); c != nullptr && c->CurrentTokenNo <= c->NumTokens)
    ++c->CurrentTokenNo;
  return found;
}

std::int32_t TZDXLexer::GetCurrentTokenNo() const {
  const TSQLCommand* c = CurrentCommand();
  return c == nullptr ? 0 : c->CurrentTokenNo;
}

bool TZDXLexer::SetCurrentTokenNo(std::int32_t TokenNo, TToken& Token) {
  SetCurrentTokenNo(TokenNo);
  return GetCurrentToken(Token);
}

bool TZDXLexer::SetCurrentTokenNo(std::int32_t TokenNo) {
  TSQLCommand* c = CurrentCommand();
  if (c == nullptr) return false;
  c->CurrentTokenNo = TokenNo;
  return TokenNo >= 0 && TokenNo < c->NumTokens;
}

bool TZDXLexer::GetNextSpecifiedToken(TToken& Token, TTokenTypes TokenTypes) {
  while (GetNextToken(Token)) {
    if (TokenTypes & (1u << Token.TokenType)) return true;
  }
  return false;
}

namespace {

void AddKind(const TZDXVariant* Value, std::vector<std::uint8_t>& Kinds) {
  if (Value == nullptr) return;
  Kinds.push_back(static_cast<std::uint8_t>(Value->DataType()));
  Kinds.push_back(Value->IsNull() ? 1 : 0);
}

}  // namespace

void TZDXLexer::ParameterKinds(std::int32_t CommandNo, std::vector<std::uint8_t>& Kinds) const {
  Kinds.clear();
  // Grown once: a kept query and the syntax cache each take a list of their own.
  Kinds.reserve(2 * (FHandBuilt ? 1 : FParamBindings.size()));
  if (FHandBuilt) {
    for (const TToken& token : Commands[static_cast<std::size_t>(CommandNo)].Tokens)
      if (token.TokenType == tktParameter) AddKind(token.ParamValue, Kinds);
    return;
  }
  for (const TParamBinding& b : FParamBindings)
    if (b.Command == CommandNo) AddKind(FParamValues[static_cast<std::size_t>(b.Value)].get(), Kinds);
}

void TZDXLexer::AddCommand() {
  // Kept passes refer to the token lists, which may move now.
  FKept.reset();
  FSubqueryFacts.clear();
  FSubqueryTrials.clear();
  Commands.emplace_back();
  if (!FSpareTokens.empty()) {
    Commands.back().Tokens = std::move(FSpareTokens.back());
    FSpareTokens.pop_back();
  }
  NumCommands = static_cast<std::int32_t>(Commands.size());
  CurrentCommandNo = NumCommands - 1;
}

void TZDXLexer::AddToken(const TToken& Token) {
  FKept.reset();
  FSubqueryFacts.clear();
  FSubqueryTrials.clear();
  FHandBuilt = true;
  TSQLCommand* c = CurrentCommand();
  if (c == nullptr) {
    AddCommand();
    c = CurrentCommand();
  }
  c->Tokens.push_back(Token);
  c->NumTokens = static_cast<std::int32_t>(c->Tokens.size());
  c->CurrentTokenNo = c->NumTokens - 1;
}

std::string TZDXLexer::Test(bool /*bGenerate*/, bool bShowDetails) const {
  std::string out = "Number of commands: " + std::to_string(NumCommands);
  for (std::int32_t i = 0; i < NumCommands; ++i) {
    out += "\r\nCommand #" + std::to_string(i + 1) + ":\r\n";
    for (const TToken& t : Commands[static_cast<std::size_t>(i)].Tokens) {
      out += t.Text + "\r\n";
      if (!bShowDetails) continue;
      out += std::string("Type = ") + TokenTypeNames[t.TokenType] + "\r\n";
      out += t.ReservedWord == rwNone
                 ? std::string("ReservedWord = None\r\n")
                 : "ReservedWord = " + std::string(ReservedWords[t.ReservedWord]) + "\r\n";
      out += "Line = " + std::to_string(t.LineNum) + "\r\n";
      out += "Column = " + std::to_string(t.ColumnNum) + "\r\n";
      out += "\r\n";
    }
  }
  return out;
}
