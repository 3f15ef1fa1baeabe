/*
 * References are the position plus one, so 0 never names a cell. Add reuses the most recently
 * released reference before growing, and Release empties the string and queues its reference.
 */
#include "engine/access/dataset/ZDXWideStringCells.h"

std::u16string* TZDXWideStringCells::Cell(std::uint32_t Reference) {
  if (Reference == 0 || Reference > FCells.size() || !FInUse[Reference - 1]) return nullptr;
  return &FCells[Reference - 1];
}

std::uint32_t TZDXWideStringCells::Add() {
  if (!FFree.empty()) {
    const std::uint32_t r = FFree.back();
    FFree.pop_back();
    FInUse[r - 1] = true;
    FCells[r - 1].clear();
    return r;
  }
  FCells.emplace_back();
  FInUse.push_back(true);
  return static_cast<std::uint32_t>(FCells.size());
}

void TZDXWideStringCells::Release(std::uint32_t Reference) {
  if (Cell(Reference) == nullptr) return;
  FInUse[Reference - 1] = false;
  FCells[Reference - 1] = std::u16string();
  FFree.push_back(Reference);
}

void TZDXWideStringCells::Clear() {
  FCells.clear();
  FInUse.clear();
  FFree.clear();
}
