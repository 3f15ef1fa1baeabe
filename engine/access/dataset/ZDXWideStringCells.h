// The text cells of a dataset's wide-text calculated and lookup fields. A record
// buffer cannot hold such a text in place (its slot has the framework's size of
// the field, but the text is kept whole), so the slot holds a 4-byte reference
// into this per-dataset table: 0 for none, else the cell's position + 1. A
// reference stays valid until it is released or the table cleared; released
// cells are handed out again, so the table never grows beyond the cells in use.
//
// Not thread-safe: the table belongs to its dataset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZDXWideStringCells {
 public:
  // The cell of Reference; nullptr for 0 and for a reference not in use.
  std::u16string* Cell(std::uint32_t Reference);
  // An empty cell (a released one when there is one); its reference.
  std::uint32_t Add();
  // Gives the cell back; nothing for 0 or a reference not in use.
  void Release(std::uint32_t Reference);
  void Clear();
  // Cells in use.
  std::size_t Count() const { return FCells.size() - FFree.size(); }

 private:
  std::vector<std::u16string> FCells;
  std::vector<bool> FInUse;
  std::vector<std::uint32_t> FFree;
};
