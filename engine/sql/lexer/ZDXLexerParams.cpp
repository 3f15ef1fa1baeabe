// TZDXSQLParams: the statement's parameter list.
#include <stdexcept>

#include "engine/sql/lexer/ZDXLexer.h"

namespace {

bool SameNameAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i];
    char b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

TZDXSQLParam* TZDXSQLParams::GetValue(std::int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return FParamList[static_cast<std::size_t>(Index)].get();
}

void TZDXSQLParams::SetValue(std::int32_t Index, std::unique_ptr<TZDXSQLParam> Value) {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  FParamList[static_cast<std::size_t>(Index)] = std::move(Value);
}

TZDXSQLParam* TZDXSQLParams::AddCreated() {
  if (FSpare.empty()) {
    FParamList.push_back(std::make_unique<TZDXSQLParam>());
  } else {
    FParamList.push_back(std::move(FSpare.back()));
    FSpare.pop_back();
  }
  return FParamList.back().get();
}

void TZDXSQLParams::Clear() {
  // The values go now, as the parameters did; a spare is a NULL without a type, as
  // AddCreated makes one, but keeps its owned buffer: the next run's value of the
  // same size is copied into it instead of a new one.
  // Last in, first out again: the next run's first parameter is this run's first.
  while (!FParamList.empty()) {
    std::unique_ptr<TZDXSQLParam> spare = std::move(FParamList.back());
    FParamList.pop_back();
    spare->ClearKeepingBuffer(bftUnknown);
    spare->Name.clear();
    FSpare.push_back(std::move(spare));
  }
}

TZDXSQLParam* TZDXSQLParams::GetParamByName(std::string_view Name) const {
  for (const auto& p : FParamList)
    if (SameNameAscii(p->Name, Name)) return p.get();
  return nullptr;
}
