// TZDXAOJoin: joins the rows of two child operators (cross, inner, left, right and
// full outer), on key column pairs and a remaining ON condition.
//
// The children run first; then the input with fewer rows is read once into
// memory as its rows' positions (bookmarks) and key values, sorted on the keys,
// and the other input is streamed: each streamed row finds its partners by a
// binary search of the held rows (by a hash of the held keys when they are all
// integers, which finds the same run of equal keys), and only those pairs meet
// the ON condition. No index is made on either input. A NULL key never matches,
// not even another NULL.
// The held rows' plain columns are also kept in memory (up to a budget), so a
// pair shows its held row without moving the held input: the held input is
// moved to a row (by its bookmark) only when a column that is not kept is read,
// or a caller reads the held input's own row (PrepareLinkSource).
// Keys of two types (an integer against a text) are read on both sides in the
// type they compare in, so that the held order is the order the search meets.
// Held rows that found no partner are remembered and, when their side is outer,
// produced after the stream with NULLs for the other side, so an unmatched row of
// either side is produced once whatever the order of the inputs.
//
// Counting partners: a parent that reads no column of one input and only counts
// rows (COUNT(*) per group) may have the join give each row of the other input
// once, weighted by the number of its partners, instead of every pair. The join
// does so when that input is a base table without a filter whose key column leads
// an index: the partners of a key are then counted from the index's entries, and
// no record of that table is read.
//
// A row of the join is the pair of the children's current rows; FLeftAONull or
// FRightAONull makes every column of that side read as NULL. The join is
// materialized by the base class's copy (WHERE parts, DISTINCT and TOP applied).
//
// Ownership: the join owns both children and its ON condition.
// Thread safety: as every operator, one statement's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sql/ops/ZDXRelationalAlgebra.h"
#include "engine/sql/ops/ZDXRelationalAlgebraKeptValues.h"
#include "platform/data/DataSet.h"

enum TZDXJoinType : std::uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

// Of the links Found of Root that one bare name found, the one it stands for:
// the only one, or one column found more than once (the same column of an input
// passed on twice, the two columns of a USING or natural join pair below Root,
// TZDXAOJoin::OneColumnOf); -1 when they are two columns (the name is ambiguous).
std::int32_t OneColumnFound(const TZDXAO& Root, const std::vector<std::int32_t>& Found);

class TZDXAOJoin final : public TZDXAO {
 public:
  // FieldList1 and FieldList2 name the key columns pair by pair (from USING or
  // the equalities of the ON condition); they stay the caller's. A natural join
  // finds its pairs among equally named columns. Using: the lists come from
  // USING, each of its own input (a bare name there is that input's column, also
  // where the other has one of the name), and each pair is one column of the
  // joined rows, as a natural join's pairs are.
  TZDXAOJoin(std::unique_ptr<TZDXAO> LeftChild, std::unique_ptr<TZDXAO> RightChild, TZDXJoinType JoinType,
             bool IsNatural, const TZDXFields* FieldList1, const TZDXFields* FieldList2,
             std::unique_ptr<TZDXSQLExpression> JoinCondition, bool Using = false);
  ~TZDXAOJoin() override;

  void Execute(bool IsRootAO, TZDXAOColumns* ParentQueryAO, TZDXCursor* ParentCursor) override;
  // A held row's kept column is served from memory.
  void GetFieldValue(TZDXVariant& Value, std::int32_t FieldNo, bool bCopy, bool AccessToHidden) override;
  bool PrepareLinkSource(std::int32_t FieldNo) override;
  // A streamed column, unless the held input's unmatched rows come with NULLs
  // for it.
  bool LinkSourceIsFixed(std::int32_t FieldNo) const override;
  bool HeldValue(std::int32_t FieldNo, const std::uint8_t*& Bytes, std::int32_t& Size, TZDXBaseFieldType& Type,
                 bool& Null) const override;
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FEof; }
  std::int64_t InternalGetRecordCount() override;

  // Read: per link of the join, whether the parent reads it. True when the rows
  // to come are each row of one input with the number of its partners (RowWeight),
  // rows without a partner left out; the other input's columns are then not to be
  // read. Asked after Execute, before First; False leaves the join as it was.
  bool CountPartnersFor(const std::vector<bool>& Read);
  // The number of pairs the current row stands for (1 unless partners are counted).
  std::int64_t RowWeight() const { return FRowWeight; }

  bool OuterJoin() const { return FOuterJoin; }
  TZDXJoinType JoinType() const { return FJoinType; }
  // Bytes of the held rows' columns kept in memory (32 MiB unless set); past
  // them the held input is moved to each pair's row instead.
  void SetHeldMemoryLimit(std::size_t Bytes) { FHeldMemoryLimit = Bytes; }
  // Whether a held base table is read below its dataset (True unless set); False
  // reads it through the dataset's moves, as every other held input.
  void SetWalkHeldTables(bool Value) { FWalkHeldTables = Value; }
  // Key pairs as link numbers of the join: left child's, then right child's.
  const std::vector<std::int32_t>& Fields1() const { return FFields1; }
  const std::vector<std::int32_t>& Fields2() const { return FFields2; }
  // A USING or natural pair is one column of the joined rows (its using column):
  // a bare name of it finds that column alone, and the star shows those columns
  // first, then the left input's others, then the right input's others (as the
  // standard and SQLite do). A qualified name or star finds each input's own.
  std::int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                           std::vector<std::int32_t>* FieldNumbers, bool UnhideChildrenOnly,
                           bool ScanOnlyVisibleFields) override;
  // For links A and B of this join that a USING or natural pair joins, the one
  // whose value the pair's column has in every row (SQLite's reading of the bare
  // name): the left link, in a right outer join the right one; -1 for any other
  // two links and in a full outer join, where neither alone is the column.
  std::int32_t OneColumnOf(std::int32_t A, std::int32_t B) const;

 private:
  // One row of the input held in memory: where it is and its key values.
  struct TBuildRow {
    std::size_t Bookmark = 0;        // its bookmark's first byte in FBookmarks
    std::uint32_t BookmarkSize = 0;  // 0: none
    std::size_t Keys = 0;   // index of its first key cell in FBuildKeys
    std::size_t Cells = 0;  // index of its first kept column in FHeldCells
    bool HasNullKey = false;
    bool Matched = false;
  };

  void AddLinksOf(TZDXAO* Child, bool Natural);
  // The using column of each key pair (ZDXRelationalAlgebraJoinUsing.cpp): the
  // left key, in a right outer join the right key (the side every row has), in
  // a full outer join a column of COALESCE(left key, right key). It takes the
  // pair's name; a key that was known by it is renamed. Natural: the pairs'
  // columns stand in the left input's order, else in the order of the list.
  void MakeUsingColumns(bool Natural);
  // The links of the key columns FieldList names; Side: the input a USING list
  // is of (nullptr for the ON condition's pairs).
  void FindKeyFields(const TZDXFields& FieldList, const TZDXAO* Side, std::vector<std::int32_t>& Numbers,
                     const TZDXError& Error);
  void OrderKeyPairs();
  // Reads the input held in memory: its rows kept with their keys, ordered by
  // them (NULL keys first) when the join links fields.
  void BuildInput();
  // Which input is held (FBuildLeft); answers its row count as far as known.
  std::int64_t ChooseHeldInput();
  // The held input's columns that are kept with its rows, and where they and the
  // keys of both inputs are read from.
  void ChooseHeldColumns();
  // Room for the held rows, their keys and columns, from HeldCount up to a bound.
  void ReserveHeldRows(std::int64_t HeldCount);
  // The held rows with keys in the order of their keys, NULL keys in front.
  void OrderHeldRows();
  TZDXAO* BuildAO() const;
  TZDXAO* StreamAO() const;
  const std::vector<std::int32_t>& BuildFields() const;
  // Orders the held row's key values at Keys against the current streamed row's.
  int CompareKeys(std::size_t Keys);
  // Value := key Pair's column LinkNo of the current row, in the type the pair
  // compares in; its bytes copied with Copy, else linked to the row's.
  void ReadKey(TZDXVariant& Value, std::size_t Pair, std::int32_t LinkNo, bool Copy);
  void ReadStreamKeys();
  void StartStreamRow();
  bool JoinConditionHolds();
  // Keeps a held row: its bookmark, columns and keys. Record: the row's record
  // when the held table is walked (WalkHeldTable), whose layout every source of
  // the held columns has; nullptr: the held input's current row.
  void KeepHeldRow(const std::uint8_t* Record, const std::uint8_t* Bookmark, std::size_t BookmarkSize);
  // Keeps every row of a held base table read below its dataset, without moving
  // it; False (nothing kept) when a row would need the operator or the dataset's
  // moves to read it.
  bool WalkHeldTable();
  // Keeps the held row's columns (Record as KeepHeldRow's); False past the
  // memory budget.
  bool KeepHeldColumns(const std::uint8_t* Record);
  // The same for a walked row's Record, every column read from it (FWalkColumns).
  bool KeepWalkedColumns(const std::uint8_t* Record);
  // The held columns kept so far stay within the memory budget; past it they are
  // let go (False).
  bool WithinHeldMemory();
  // The held columns that the held input reads from a table's record as stored.
  void FindHeldSources();
  // The keys of the streamed input that it reads from a table's record as stored,
  // in the type the keys compare in.
  void FindStreamSources();
  // Cell := key Pair of the held row (Record as KeepHeldRow's), kept as ReadKey
  // would read it, when that is a held column read as stored in the type the keys
  // compare in; False (Cell untouched) when the key is to be read through ReadKey.
  bool KeepKeyFromRecord(std::size_t Pair, TZDXKeptValues::TCell& Cell, const std::uint8_t* Record);
  // Every held row with keys has exact integers (|x| <= 2^53) for all of them.
  bool BuildKeysAreExactIntegers() const;
  // The runs of equal keys hashed; the held rows hold exact integer keys only.
  void HashIntegerKeys();
  // The candidate run of the current streamed row by the hash; False when the
  // streamed keys are not all integers the hash can answer for.
  bool FindCandidatesByHash();
  // The same from the streamed row's keys as stored, when each is a table field
  // read as stored (FStreamSources) holding an exact integer or NULL; False when
  // the keys are to be read as values.
  bool ProbeFromRecord();
  // The candidate run of the integers in FProbe (none when no run has them).
  void FindProbedRun();
  // The pair shows held row BuildRow; the held input is moved there when read.
  void GotoBuildRow(std::size_t BuildRow);
  void PositionBuildRow();
  // Moves to the next row of the join from the current state.
  void Advance();
  // Counting partners: the counted input's key column and index, and the key
  // buffer of its cursor; False when that input cannot be counted so.
  bool PrepareCountedInput(TZDXAO& Counted, std::int32_t CountedKey, std::int32_t OtherKey);
  // From the other input's current row on, the first row with partners; their
  // number in FRowWeight. Eof when none is left.
  void SkipToRowWithPartners();
  // The partners of key Key in the counted table.
  std::int64_t PartnersOf(std::int64_t Key);

  bool FDekart = false;
  bool FOuterJoin = false;
  bool FInnerJoin = false;
  TZDXJoinType FJoinType = ajtInner;
  std::vector<std::int32_t> FFields1;
  std::vector<std::int32_t> FFields2;
  std::unique_ptr<TZDXSQLExpression> FJoinCondition;
  bool FEof = false;
  bool FFieldsLink = false;
  bool FKeysAreOneColumn = false;  // USING or natural pairs
  // Per key pair in the order a star shows them: its using column (a link) and
  // its name (upper case); empty unless FKeysAreOneColumn.
  struct TUsingColumn {
    std::int32_t Link;
    std::int32_t Left;
    std::int32_t Right;
    std::string Name;
  };
  std::vector<TUsingColumn> FUsingColumns;

  bool FBuildLeft = false;                 // the left input is held, the right one streamed
  std::vector<TBuildRow> FBuild;           // held rows, sorted on their keys
  std::vector<std::uint8_t> FBookmarks;    // the held rows' bookmarks, one after the other
  data::TBookmark FBookmark;               // one bookmark read or gone to (storage reused)
  // Key count cells per held row, their bytes in FBuildKeyValues: keeping a key
  // copies it into one block instead of a buffer of its own per row.
  TZDXKeptValues FBuildKeyValues;
  std::vector<TZDXKeptValues::TCell> FBuildKeys;
  std::deque<TZDXVariant> FKeyRead;        // per key: a held row's key as read, before it is kept
  TZDXVariant FServedKey{bftUnknown};      // held keys served for comparing (linked, never owned)
  TZDXVariant FServedOther{bftUnknown};
  std::deque<TZDXVariant> FStreamKeys;     // the current streamed row's key values
  std::vector<TZDXBaseFieldType> FKeyTypes;  // per key pair: the type both sides are read in, or bftUnknown
  std::size_t FFirstNonNull = 0;           // first held row without a NULL key
  std::size_t FCandidate = 0;              // next held row to try for the streamed row
  std::size_t FCandidateEnd = 0;           // end of the streamed row's candidate range
  bool FStreamMatched = false;             // the streamed row has produced a pair
  bool FStreamDone = false;                // the streamed input is used up
  std::size_t FUnmatchedBuild = 0;         // next held row to check once the stream is done

  // The held rows' kept columns: FHeldWidth cells per held row.
  TZDXKeptValues FHeldValues;
  std::vector<TZDXKeptValues::TCell> FHeldCells;
  std::vector<std::int32_t> FHeldSlotOf;   // per link of the held input: its kept cell, or -1
  // Per link of the held input: its value as read. Each column reads into its own
  // variant, whose buffer then fits every row's value of that column.
  std::deque<TZDXVariant> FHeldRead;
  // Per link of the held input: where a column read straight from a table's
  // record lies there (Dataset nil: it is read through the operator).
  struct THeldSource {
    TZDXDataSet* Dataset = nullptr;  // non-owning
    std::int32_t FieldNo = 0;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    TZDXBaseFieldType Type = bftUnknown;
  };
  std::vector<THeldSource> FHeldSources;
  // Where link LinkNo of Input reads its value from a table's record as stored;
  // Dataset nil when it is read otherwise. Only a link to a dataset's field reads
  // the record as stored: a link to another operator may read NULL for a side
  // without a row.
  static THeldSource RecordSourceOf(const TZDXAO& Input, std::int32_t LinkNo);
  // Where key Pair of the held input (link LinkNo) lies in a table's record when
  // KeepKeyFromRecord keeps it from there; nullptr when it is read through ReadKey.
  const THeldSource* HeldKeySource(std::size_t Pair, std::int32_t LinkNo) const;
  // HeldKeySource of each key pair for the build under way (no side reads NULL).
  std::vector<const THeldSource*> FHeldKeySources;
  // The held columns of a walked table in link order: where each lies in the
  // record, its value as read (FHeldRead) and whether that has the column's type.
  struct TWalkColumn {
    std::int32_t FieldNo;
    std::int32_t Offset;
    std::int32_t Size;
    TZDXBaseFieldType Type;
    std::size_t Read;
    bool Typed;
  };
  std::vector<TWalkColumn> FWalkColumns;
  // Per key pair: where the streamed input's key lies in a table's record when it
  // is read there as stored (Dataset nil: read through ReadKey).
  std::vector<THeldSource> FStreamSources;
  std::size_t FHeldWidth = 0;
  bool FHeldKept = false;                  // the held columns are kept
  std::size_t FHeldMemoryLimit = std::size_t{32} << 20;
  bool FWalkHeldTables = true;
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  std::size_t FShownBuildRow = kNoRow;     // the held row of the current pair
  std::size_t FPositionedBuildRow = kNoRow;  // the held row the held input is on

  // Integer keys: runs of equal held keys by hash (open addressing).
  bool FIntegerKeys = false;
  std::vector<std::int64_t> FBuildInts;    // key count integers per held row, in held order
  struct TRun {
    std::size_t Begin = 0;
    std::size_t End = 0;
  };
  std::vector<TRun> FRuns;
  std::vector<std::uint32_t> FRunTable;    // run number + 1; 0 is empty
  std::vector<std::int64_t> FProbe;        // the streamed row's integer keys

  // Counting partners (FCounting): the input whose rows are given (FCountedOther)
  // and what the counted table's index answered per key.
  bool FCounting = false;
  std::int64_t FRowWeight = 1;
  TZDXAO* FCountedOther = nullptr;         // not owned: one of the children
  std::int32_t FCountedOtherKey = -1;      // link of the other input's key
  TZDXCursor* FCountedCursor = nullptr;    // not owned: the counted table's cursor
  std::int32_t FCountedIndexID = -1;
  std::int32_t FCountedFieldNo = -1;
  std::int32_t FCountedOffset = 0;
  std::int32_t FCountedSize = 0;
  TZDXBaseFieldType FCountedType = bftUnknown;
  std::vector<std::uint8_t> FCountedKey;   // a key record buffer of the counted cursor
  std::unordered_map<std::int64_t, std::int64_t> FPartners;
  TZDXVariant FCountedRead{bftUnknown};
};
