// TZDXAOGroupBy: the aggregate columns of a select list, over the whole input (no
// GROUP BY) or per group of rows with equal grouping columns, and the HAVING
// condition as its filter, evaluated once per group.
//
// The operator reads its input once and keeps, per row, only the values it will
// need: the grouping columns first, then the columns the aggregates, the other
// output columns, HAVING, ORDER BY and DISTINCT read. A key is held in its
// column's type: a set operation read as it makes its rows shows each input's
// own values, which would otherwise neither meet nor share one order. A hash table over the keys'
// bytes finds the distinct keys; only those are sorted (NULL equal to NULL and
// lowest, so NULL forms one group; a type without an order compares by its
// bytes), so the groups come in key order. Each group is
// aggregated with Init and Accumulate over its rows; while it does so, and while
// the group's output row is read, the operator answers its input's columns from
// the kept values (the group's last row supplying the plain columns). The kept
// values lie in one growing block of bytes, so reading a row allocates nothing,
// and integer keys compare as integers. No index
// is made on the input, and no whole row of it is copied; a join or other
// operator below is read as it produces its rows, never copied into a table first.
//
// Without grouping columns the whole input is one group, so one row is produced
// also for an empty input (COUNT gives 0); with grouping columns an empty input
// gives no row. When every aggregate is COUNT(*) and HAVING has none, the input's
// record count answers them without reading a row.
//
// Ownership: the operator owns its child, its expression columns and its filter.
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZDXRelationalAlgebra.h"

class TZDXExprNode;

class TZDXAOGroupBy final : public TZDXAO {
 public:
  // FieldList: the GROUP BY columns (nullptr or empty: the whole input is one
  // group); FieldRefs: the select list, where a GROUP BY name may be an alias.
  // Both stay the caller's. Raises 20245 for a GROUP BY name that is not exactly
  // one column of the child (an alias of an aggregate included).
  TZDXAOGroupBy(std::unique_ptr<TZDXAO> Child, const TZDXFields* FieldList, const TZDXFields& FieldRefs);
  ~TZDXAOGroupBy() override;

  // Every expression of the select list becomes a column of this operator; 20269
  // for one that reads a column outside the groups (told by the column it is
  // bound to, not by its name, which a join may have changed), 10342 for a plain
  // column that is not a grouping column. DISTINCT is not applied here.
  void SetResultFields(TZDXFields& FieldRefs, bool bDistinct) override;
  // A child that would copy its rows into a result table (a join, a set
  // operation, a table expression) is read row by row instead.
  void Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy, bool AccessToHidden) override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FEOF; }
  std::int64_t InternalGetRecordCount() override;

  // The grouping columns' names joined with ";", and their link numbers.
  const std::string& GroupByFields() const { return FGroupByFields; }
  const std::vector<std::int32_t>& Fields() const { return FFields; }

 private:
  // One kept value: its bytes in FBytes (8-byte aligned), and an integer's value
  // for the quick comparison of integer keys.
  struct TCell {
    std::size_t Offset = 0;
    std::int32_t Size = 0;
    TZDXBaseFieldType Type = bftUnknown;
    bool Null = true;
    bool IsInteger = false;
    std::int64_t Integer = 0;
  };
  // Adds the links a field node below Node reads; False when Node holds a node
  // whose reads cannot be told (then every input column is kept).
  bool CollectReads(TZDXExprNode* Node, std::vector<bool>& Read) const;
  // True when every column Node reads outside its aggregates is a grouping
  // column (or not this operator's: an outer query's value is one per group).
  bool ReadsOnlyGroupColumns(TZDXExprNode* Node);
  void ChooseKeptColumns();
  void ReadInput();
  // Orders the kept rows A and B on the grouping columns.
  int CompareGroupFields(std::size_t A, std::size_t B);
  void InitAggregates();
  void AccumulateAggregates();
  bool IsCountAllOnly();
  void SetCountAllFromRecordCount();
  // FOrder := the rows group by group in key order, FGroupStarts := where each
  // group begins (and, last, the row count).
  void OrderGroups(std::size_t Rows);
  // The bytes of Cell that are its value (a text's up to its zero).
  std::size_t KeyBytes(const TCell& Cell) const;
  std::uint64_t KeyHash(std::size_t Row) const;
  bool SameKeyBytes(std::size_t A, std::size_t B) const;
  // Serves the kept value Cell in Value (bytes copied with bCopy, else linked:
  // they stay until the pass ends).
  void ServeCell(const TCell& Cell, TZDXVariant& Value, bool bCopy);
  void NextGroup();
  // The pass is over: no more rows, the kept values freed.
  void EndPass();

  bool FAllFields = true;              // no grouping columns: one group
  std::vector<std::int32_t> FFields;   // link numbers of the grouping columns
  std::string FGroupByFields;
  std::int32_t FChildLinks = 0;        // links 0 .. FChildLinks-1 mirror the child's

  bool FChildStreamed = false;         // the child's rows are read as it makes them
  bool FEOF = false;
  bool FServing = false;               // input columns are answered from the kept row FRow
  std::vector<std::int32_t> FKept;     // kept links: the grouping columns first
  std::vector<std::int32_t> FSlotOf;   // per link, its place in a kept row (-1: not kept)
  std::vector<TCell> FCells;           // FKept.size() cells per input row
  std::vector<std::uint8_t> FBytes;    // the kept values' bytes
  TZDXVariant FCompareA;               // linked to kept bytes while two keys compare
  TZDXVariant FCompareB;
  std::vector<std::size_t> FOrder;     // input rows in group order
  std::size_t FKeySlots = 0;           // kept cells 0 .. FKeySlots-1 of a row are its key
  std::vector<TZDXBaseFieldType> FKeyTypes;  // per key cell: the type it is held in (bftUnknown: as read)
  std::vector<std::size_t> FGroupStarts;
  std::size_t FNext = 0;               // the next group's number
  std::size_t FRow = 0;                // the kept row being served
};
