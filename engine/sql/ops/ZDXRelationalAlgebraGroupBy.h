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
// record count answers them without reading a row; with grouping columns, a join
// below that gives each row of one input with the number of its partners
// (TZDXAOJoin::CountPartnersFor: none of the other input's columns is read here)
// is read so, and each group counts the pairs its rows stand for.
//
// Ownership: the operator owns its child, its expression columns and its filter.
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraKeptValues.h"

class TZDXExprNode;
class TZDXAOJoin;

class TZDXAOGroupBy final : public TZDXAO {
 public:
  // FieldList: the GROUP BY columns (nullptr or empty: the whole input is one
  // group); FieldRefs: the select list, where a GROUP BY name may be an alias.
  // Both stay the caller's. Raises 20245 for a GROUP BY name that is no column
  // of the child (an alias of an aggregate included), 10404 for one that names
  // two (OneColumnFound: a USING or natural join pair is one).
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
  // Adds the links a field node below Node reads; False when Node holds a node
  // whose reads cannot be told (then every input column is kept).
  bool CollectReads(TZDXExprNode* Node, std::vector<bool>& Read) const;
  // True when every column Node reads outside its aggregates is a grouping
  // column (or not this operator's: an outer query's value is one per group).
  bool ReadsOnlyGroupColumns(TZDXExprNode* Node);
  void ChooseKeptColumns();
  void ReadInput();
  // The number of the current input row's key among the distinct keys, the key
  // kept when it is new (its values are left in FKeyValues).
  std::uint32_t FindOrAddKey();
  bool SameKey(std::size_t Key) const;
  // Orders the distinct keys A and B.
  int CompareKeys(std::size_t A, std::size_t B);
  void InitAggregates();
  void AccumulateAggregates();
  bool IsCountAllOnly();
  // Every aggregate is COUNT(*) (at least one), and HAVING has none of its own.
  bool AggregatesAreCountAllOnly();
  // Asks a join below to count partners; FWeights then holds each row's weight.
  void ChooseWeightedInput();
  void SetCountAllFromRecordCount();
  // FOrder := the rows group by group in key order, FGroupStarts := where each
  // group begins (and, last, the row count).
  void OrderGroups(std::size_t Rows);
  // The kept value of slot Slot of input row Row.
  const TZDXKeptValues::TCell& CellOf(std::size_t Row, std::size_t Slot) const;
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
  // The kept values (served until the pass ends): per distinct key its FKeySlots
  // cells, per input row its key's number and its other kept cells.
  TZDXKeptValues FValues;
  std::vector<TZDXKeptValues::TCell> FKeyCells;
  std::vector<TZDXKeptValues::TCell> FCells;   // FKept.size() - FKeySlots per input row
  std::vector<std::uint32_t> FKeyOf;           // per input row: its distinct key
  std::vector<std::uint64_t> FKeyHashes;       // per distinct key
  std::vector<std::int64_t> FKeyTable;         // open addressing: distinct key numbers, -1 empty
  std::deque<TZDXVariant> FKeyValues;          // the current input row's key values
  TZDXVariant FCompareA;               // linked to kept bytes while two keys compare
  TZDXVariant FCompareB;
  std::vector<std::size_t> FOrder;     // input rows in group order
  std::size_t FKeySlots = 0;           // kept slots 0 .. FKeySlots-1 are the key
  std::vector<TZDXBaseFieldType> FKeyTypes;  // per key cell: the type it is held in (bftUnknown: as read)
  std::vector<std::size_t> FGroupStarts;
  std::size_t FNext = 0;               // the next group's number
  std::size_t FRow = 0;                // the kept row being served
  // Rows read from a join that counts partners (not owned; nil otherwise), and
  // per input row the number of pairs it stands for.
  TZDXAOJoin* FWeightedJoin = nullptr;
  std::vector<std::int64_t> FWeights;
};
