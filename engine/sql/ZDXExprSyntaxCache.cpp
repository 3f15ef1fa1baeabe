// TZDXExprSyntaxCache: settled syntax passes kept with their lexer.
#include "engine/sql/ZDXExprSyntaxCache.h"

#include <utility>

void TZDXExprSyntaxCache::ParameterKinds(const TSQLCommand& Command, std::vector<std::uint8_t>& Kinds) {
  Kinds.clear();
  for (const TToken& token : Command.Tokens) {
    if (token.TokenType != tktParameter || token.ParamValue == nullptr) continue;
    Kinds.push_back(static_cast<std::uint8_t>(token.ParamValue->DataType()));
    Kinds.push_back(token.ParamValue->IsNull() ? 1 : 0);
  }
}

TZDXExprSyntaxCache::THit TZDXExprSyntaxCache::Find(std::int32_t CommandNo, const TSQLCommand& Command,
                                                    TEntry Entry, std::int32_t Start) const {
  for (const TKept& kept : FEntries) {
    if (kept.CommandNo != CommandNo || kept.Start != Start || kept.Entry != Entry) continue;
    ParameterKinds(Command, FKinds);
    if (FKinds != kept.Kinds) return {};
    return {kept.Syntax, kept.Item};
  }
  return {};
}

void TZDXExprSyntaxCache::Add(std::int32_t CommandNo, const TSQLCommand& Command, TEntry Entry, std::int32_t Start,
                              std::shared_ptr<const TZDXExprSyntax> Syntax, std::int32_t Item) {
  TKept* slot = nullptr;
  for (TKept& kept : FEntries)
    if (kept.CommandNo == CommandNo && kept.Start == Start && kept.Entry == Entry) slot = &kept;
  if (slot == nullptr) {
    FEntries.push_back(TKept{CommandNo, Start, Entry, -1, {}, nullptr});
    slot = &FEntries.back();
  }
  // The pass made last (for the parameter kinds of now) replaces an older one.
  ParameterKinds(Command, slot->Kinds);
  slot->Item = Item;
  slot->Syntax = std::move(Syntax);
}
