// One fuzz input for the SQL lexer, shared by the libFuzzer target and the corpus
// replay test: the input is tokenized with and without parameter syntax, and
// either raises one of the lexer's own errors or gives tokens that keep the
// lexer's promises. Answers what went wrong, "" when nothing did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"

namespace fuzz {

inline std::string CheckLexerTokens(TZDXLexer& L) {
  std::int32_t tokens = 0;
  for (const TSQLCommand& c : L.Commands) {
    if (c.NumTokens != static_cast<std::int32_t>(c.Tokens.size())) return "token count";
    if (c.NumTokens == 0) return "empty command";
    for (const TToken& t : c.Tokens) {
      ++tokens;
      if (t.LineNum < 1 || t.ColumnNum < 1) return "position before the text";
      if (t.TokenType == tktNone || t.TokenType > tktDot) return "token kind";
      if ((t.TokenType == tktParameter) != (t.ParamValue != nullptr)) return "parameter value";
      if ((t.TokenType == tktReservedWord) != (t.ReservedWord != rwNone)) return "reserved word";
      if (t.TokenType == tktReservedWord && t.ReservedWord >= ReservedWordCount)
        return "reserved word number";
      if (t.Text.empty() && t.TokenType != tktQuotedString && t.TokenType != tktBracketedString &&
          t.TokenType != tktString && t.TokenType != tktParameter)
        return "empty token text";
    }
  }
  std::int32_t walked = 0;
  TToken t;
  while (L.GetNextCommand()) {
    if (L.GetCurrentToken(t)) ++walked;
    while (L.GetNextToken(t)) ++walked;
  }
  if (walked != tokens) return "walk";
  L.Test(true, true);
  return "";
}

inline std::string LexerFuzzOne(const std::uint8_t* Data, std::size_t Size) {
  const std::string script(reinterpret_cast<const char*>(Data), Size);
  TZDXSQLParams params;
  TZDXSQLParam* a = params.AddCreated();
  a->Name = "A";
  a->SetAsInteger(1);
  TZDXSQLParam* b = params.AddCreated();
  b->Name = "b";
  b->SetAsAnsiString("text");
  for (const bool noParams : {false, true}) {
    try {
      TZDXLexer L(script, &params, noParams);
      const std::string problem = CheckLexerTokens(L);
      if (!problem.empty()) return problem;
    } catch (const EZDXException& e) {
      const std::int32_t code = e.NativeError;
      if (!(code >= 30059 && code <= 30064) && code != 30358)
        return "unexpected error " + std::to_string(code);
      if (noParams && code == 30358) return "parameter error with parameters off";
    }
  }
  return "";
}

}  // namespace fuzz
