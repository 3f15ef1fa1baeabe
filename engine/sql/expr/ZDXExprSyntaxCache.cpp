// TZDXExprSyntaxCache: settled syntax passes kept with their lexer.
#include "engine/sql/expr/ZDXExprSyntaxCache.h"

#include <memory>
#include <utility>

// Keeps settled syntax passes in an unordered map keyed by command, start token and entry rule. Of
// creates the cache on first use in the lexer's kept slot. Add records a pass together with the
// parameter kinds the lexer reports at that moment, and Find returns it only while those kinds are
// unchanged.
TZDXExprSyntaxCache& TZDXExprSyntaxCache::Of(TZDXLexer& Lexer) {
  std::unique_ptr<TZDXLexerKept>& kept = Lexer.Kept();
  if (kept == nullptr) kept = std::make_unique<TZDXExprSyntaxCache>();
  return static_cast<TZDXExprSyntaxCache&>(*kept);
}

TZDXExprSyntaxCache::THit TZDXExprSyntaxCache::Find(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry,
                                                    std::int32_t Start) const {
  const auto found = FEntries.find(KeyOf(CommandNo, Entry, Start));
  if (found == FEntries.end()) return {};
  Lexer.ParameterKinds(CommandNo, FKinds);
  // A kinds mismatch counts as a miss but leaves the entry in place; the next Add for that place
  // overwrites it.
  if (FKinds != found->second.Kinds) return {};
  return {found->second.Syntax, found->second.Item};
}

void TZDXExprSyntaxCache::Add(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry, std::int32_t Start,
                              std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item) {
  const std::uint64_t key = KeyOf(CommandNo, Entry, Start);
  auto slot = FEntries.find(key);
  if (slot == FEntries.end()) {
    if (FEntries.size() >= MaxKept) return;
    slot = FEntries.emplace(key, TKept{}).first;
  }
  // The pass made last (for the parameter kinds of now) replaces an older one.
  Lexer.ParameterKinds(CommandNo, slot->second.Kinds);
  slot->second.Item = Item;
  slot->second.Syntax = std::move(Syntax);
}
