// One fuzz input for the expression parser, shared by the libFuzzer target and the
// corpus replay test. The input is SQL text; its first command is tokenized and
// parsed as a search condition, a value expression and a row sub-query, over the
// whole token list and over the list cut short (as hand-built commands may be, so
// parentheses need not balance). Each parse must either raise one of the parser's
// syntax errors or settle on a well-formed tree inside the tokens, in memory
// bounded by the number of tokens; over the whole list the settled tree is also
// built into nodes, and printed when the command is short. Answers what went wrong, "" when nothing did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/expr/ZDXExprParser.h"
#include "engine/sql/expr/ZDXExprSyntax.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "platform/rtl/ConvertError.h"
#include "tests/sql/ExprTreePrint.h"

namespace fuzz {

inline bool IsParserErrorCode(std::int32_t Code) {
  return (Code >= 20261 && Code <= 20294) || (Code >= 30066 && Code <= 30109) || Code == 30118 ||
         Code == 30136 || Code == 30334 || (Code >= 30465 && Code <= 30506) ||
         (Code >= 30520 && Code <= 30539);
}

// Every item reachable from Root lies inside the syntax's tables and below Root.
inline bool WellFormed(const TZDXExprSyntax& Syntax, std::int32_t Root) {
  if (Root < 0 || Root >= Syntax.ItemCount()) return false;
  const TSyntaxItem& item = Syntax.Item(Root);
  if (item.Token >= Syntax.NumTokens() || item.Token2 >= Syntax.NumTokens()) return false;
  for (std::int32_t i = 0; i < item.ChildCount; ++i) {
    const std::int32_t child = Syntax.Child(item, i);
    if (child >= Root || !WellFormed(Syntax, child)) return false;
  }
  return true;
}

inline std::string ExprParserFuzzOne(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TZDXSQLParams params;
  TZDXSQLParam* number = params.AddCreated();
  number->Name = "N";
  number->SetAsInteger(7);
  TZDXSQLParam* word = params.AddCreated();
  word->Name = "S";
  word->SetAsAnsiString("ab");
  TZDXSQLParam* date = params.AddCreated();
  date->Name = "D";
  date->SetAsZDXDate(730000);
  TZDXSQLParam* flag = params.AddCreated();
  flag->Name = "B";
  flag->SetAsBoolean(true);
  params.AddCreated()->Name = "NUL";
  std::unique_ptr<TZDXLexer> lexer;
  try {
    lexer = std::make_unique<TZDXLexer>(text, &params, false);
  } catch (const EZDXException&) {
    return "";  // the lexer's own errors are the lexer fuzz target's concern
  }
  if (!lexer->GetNextCommand()) return "";
  const TSQLCommand& command = lexer->Commands[lexer->CurrentCommandNo];
  for (std::int32_t cut = 0; cut <= 2 && cut < command.NumTokens; ++cut) {
    const std::int32_t tokens = command.NumTokens - cut;
    for (int mode = 0; mode < 3; ++mode) {
      TZDXExprSyntax syntax(command.Tokens, tokens, nullptr);
      try {
        const std::int32_t root = mode == 0   ? syntax.SearchCondition(0)
                                  : mode == 1 ? syntax.ValueExpression(0)
                                              : syntax.RowSubquery(0);
        if (root >= 0 && !WellFormed(syntax, root)) return "malformed tree";
        if (syntax.Position() < 0 || syntax.Position() > tokens) return "position outside";
        if (root < 0 && syntax.Position() != 0) return "failed parse moved";
      } catch (const EZDXException& e) {
        if (!IsParserErrorCode(e.NativeError))
          return "unexpected error " + std::to_string(e.NativeError);
      } catch (const rtl::EConvertError&) {
        // A date or time literal with a value out of range.
      }
      // Remembered outcomes grow with the tokens, never with the nesting.
      if (syntax.ItemCount() > 8 * TZDXExprSyntax::ruCount * (tokens + 1))
        return "items beyond the bound";
    }
  }
  // The build pass over the whole command, with stand-ins for sub-queries and tables.
  for (int mode = 0; mode < 2; ++mode) {
    sqltest::TFakeNodeFactory factory;
    TZDXExprParserOptions options;
    options.Factory = &factory;
    options.PartialKey = mode == 0;
    lexer->SetCurrentTokenNo(0);
    TZDXExprParser parser(*lexer, options);
    try {
      TZDXExprNodePtr root =
          mode == 0 ? parser.ParseBooleanExpression() : parser.ParseValueExpression();
      // The printer recurses with large frames (a string per level); it walks only
      // trees whose depth, bounded by the tokens, leaves room on the stack.
      if (root != nullptr && command.NumTokens <= 1000) sqltest::PrintTree(root.get());
      if (lexer->GetCurrentTokenNo() > command.NumTokens) return "lexer beyond the command";
    } catch (const EZDXException& e) {
      // Syntax errors, and literals beyond their type's range (30051, 30052).
      if (!IsParserErrorCode(e.NativeError) && e.NativeError != 30051 && e.NativeError != 30052)
        return "unexpected error " + std::to_string(e.NativeError);
    } catch (const rtl::EConvertError&) {
    } catch (const std::logic_error& e) {
      return e.what();
    }
  }
  return "";
}

}  // namespace fuzz
