// TZDXExprSyntaxCache: settled syntax passes kept with their lexer.
#include "engine/sql/ZDXExprSyntaxCache.h"

#include <utility>

// Entries are searched in order by command number, start and entry kind. A matching entry counts
// as a hit only when the lexer's current parameter kinds equal those recorded by Add. Otherwise an
// empty hit is returned. FKinds is scratch storage filled on each check.
TZDXExprSyntaxCache::THit TZDXExprSyntaxCache::Find(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry,
                                                    std::int32_t Start) const {
  for (const TKept& kept : FEntries) {
    if (kept.CommandNo != CommandNo || kept.Start != Start || kept.Entry != Entry) continue;
    Lexer.ParameterKinds(CommandNo, FKinds);
    if (FKinds != kept.Kinds) return {};
    return {kept.Syntax, kept.Item};
  }
  return {};
}

// An entry with the same command, start and entry kind is reused, and the last such entry wins.
// Otherwise a new entry is appended with Item -1 until the assignments below.
void TZDXExprSyntaxCache::Add(const TZDXLexer& Lexer, std::int32_t CommandNo, TEntry Entry, std::int32_t Start,
                              std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item) {
  TKept* slot = nullptr;
  for (TKept& kept : FEntries)
    if (kept.CommandNo == CommandNo && kept.Start == Start && kept.Entry == Entry) slot = &kept;
  if (slot == nullptr) {
    FEntries.push_back(TKept{CommandNo, Start, Entry, -1, {}, nullptr});
    slot = &FEntries.back();
  }
  // The pass made last (for the parameter kinds of now) replaces an older one.
  Lexer.ParameterKinds(CommandNo, slot->Kinds);
  slot->Item = Item;
  slot->Syntax = std::move(Syntax);
}
