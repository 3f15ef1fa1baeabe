// TZDXExprSyntaxCache: the settled syntax passes of one lexer's expressions, kept
// with the lexer. The syntax pass (ZDXExprSyntax.h) is a function of the command's
// tokens, the entry rule, the start token and the kind and nullness of the bound
// parameter values (a parameter is taken as a number, a text, a date, a truth
// value or NULL by its value's type). So when the same tokens are parsed again - a
// query opened again on the tokens it kept, a correlated sub-query built anew -
// the expression parser takes the settled tree from here and only builds its nodes.
//
// A pass is kept only when it settled on an item: errors are raised anew by a
// fresh pass. A pass that read a parameter's value itself (an ESCAPE character
// given as a parameter) is not kept. A kept pass holds only its settled items, and
// at most MaxKept passes are kept. The lexer drops the cache whenever its tokens
// change.
//
// Ownership: the cache owns the passes it keeps; a parser holds a shared reference
// to the pass it builds from. A pass refers to its command's tokens, so the cache
// must not outlive the lexer's token lists (the lexer owns it).
//
// Thread safety: used by the one thread that uses its lexer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/sql/expr/ZDXExprSyntax.h"

class TZDXExprSyntaxCache final : public TZDXLexerKept {
 public:
  // Lexer's cache, made on first use (it is the only thing a lexer keeps).
  static TZDXExprSyntaxCache& Of(TZDXLexer& Lexer);

  // The entry rules of the syntax pass.
  enum TEntry : std::uint8_t { eSearchCondition, eValueExpression, eRowSubquery };

  struct THit {
    std::shared_ptr<const TZDXExprSyntax> Syntax;  // nullptr when nothing is kept
    std::int32_t Item = -1;
  };

  // The pass kept for Entry at token Start of Lexer's command CommandNo, when the
  // command's parameters still have the kinds it was made with.
  THit Find(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry, std::int32_t Start) const;
  // Passes kept at most: a script of many commands parses most of its expressions
  // once, and a kept pass costs memory for as long as the lexer lives.
  static constexpr std::size_t MaxKept = 1024;

  // Keeps Syntax, which settled on Item (>= 0) for Entry at Start, unless MaxKept
  // passes are kept already (one for the same place is replaced).
  void Add(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry, std::int32_t Start,
           std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item);
  void Clear() { FEntries.clear(); }
  std::size_t Count() const { return FEntries.size(); }

 private:
  struct TKept {
    std::int32_t Item;
    std::vector<std::uint8_t> Kinds;
    std::shared_ptr<const TZDXExprSyntax> Syntax;
  };
  // By command, start token and entry rule.
  static std::uint64_t KeyOf(std::int32_t CommandNo, TEntry Entry, std::int32_t Start) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(CommandNo)) << 34) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Start)) << 2) | Entry;
  }
  std::unordered_map<std::uint64_t, TKept> FEntries;
  // Scratch for Find, so that a hit allocates nothing.
  mutable std::vector<std::uint8_t> FKinds;
};
