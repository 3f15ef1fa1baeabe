// TZDXAOUnion: the set operations of a query expression over two child
// operators: UNION [ALL], INTERSECT [ALL] and EXCEPT [ALL], columns paired by
// position or, with CORRESPONDING, by name.
//
// The children run when the union is made. UNION ALL shows the left input's
// rows and then the right input's as they come, holding nothing. Every other set
// operation's first pass reads both inputs once as row positions (bookmarks) and
// the values of the paired columns, sorts the row numbers in memory and merges
// them into the output sequence; the rows are then shown one by one from their
// input. A column of two types holds its values in the type they compare in, so
// that one order holds across both inputs. Every paired column is kept, BLOB and
// GUID ones too: values whose type has no order are compared by their bytes. Two
// NULLs are equal. The columns take the left input's names, made unique as a
// join's are (X, X_1, ...), and its types, widened where the right input's values
// would not survive them (numbers to the type both promote to, a date beside a
// date and time to the latter). Inputs of different column counts paired by
// position are refused, not cut to the shorter one.
//
// INTERSECT ALL keeps every left row that occurs in the right input (its left
// duplicates included); EXCEPT ALL every left row that does not. Without ALL each
// distinct row comes once, in input order.
//
// Ownership: the union owns both children.
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "platform/data/DataSet.h"

enum TZDXUnionType : std::uint8_t { autUnion, autIntersect, autExcept };

class TZDXAOUnion final : public TZDXAO {
 public:
  // FieldList is the CORRESPONDING BY list (nil when none); it stays the caller's.
  TZDXAOUnion(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild, TZDXUnionType UnionType,
              TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor, bool IsCorresponding, bool bDistinct,
              const TZDXFields* FieldList);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  // Each row shows its input's columns: the links change with the row.
  bool LinkSourceIsFixed(std::int32_t /*FieldNo*/) const override { return false; }

 private:
  struct TInputRow {
    bool Left = true;
    data::TBookmark Bookmark;
    std::size_t Values = 0;  // index of its first value in FValues
  };

  static std::vector<std::int32_t> VisibleColumns(TZDXAO& Child);
  // The names Child shows Columns (its VisibleColumns) under, one per column.
  static std::vector<TResultName> VisibleNames(TZDXAO& Child, const std::vector<std::int32_t>& Columns);
  // The union column's type: the left column's, widened where the right
  // column's values would not survive it.
  static TZDXAdvancedFieldType ColumnType(TZDXAdvancedFieldType Left, TZDXAdvancedFieldType Right);
  void AddUnionColumn(std::int32_t LeftLinkNo, std::int32_t RightLinkNo, const TResultName& Shown);
  void ReadInput(bool Left);
  int CompareRows(const TInputRow& A, const TInputRow& B);
  // UNION ALL: the inputs are shown one after the other, nothing held.
  bool Concatenates() const;
  void Show(std::size_t Pos);
  // Points the union's columns at the current row of the left or right input.
  void ShowInput(bool Left);

  TZDXUnionType FUnionType = autUnion;
  bool FDistinct = false;
  std::vector<std::int32_t> FFields1;  // per union column, the left child's link number
  std::vector<std::int32_t> FFields2;  // per union column, the right child's link number
  std::vector<TInputRow> FRows;        // left rows, then right rows, in input order
  std::deque<TZDXVariant> FValues;     // the union columns' values per row
  std::vector<TZDXBaseFieldType> FColumnTypes;  // per column: the type values are held in, or bftUnknown
  std::vector<std::size_t> FOut;       // output rows as indexes into FRows
  std::size_t FPos = 0;
  bool FShowRight = false;             // UNION ALL: the right input is being shown
};
