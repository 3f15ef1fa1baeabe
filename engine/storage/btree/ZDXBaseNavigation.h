// Record identity and the navigation record of the base engine.
//
// A record id (TZDXPageItemID, declared with the page header) names one stored
// record or BLOB: a page number and an item number on that page; what the two mean
// is the storing engine's (a slot number in the in-memory engine, a record page and
// its slot on disk). Stored, it is 6 packed little-endian bytes: PageNo (signed
// 32-bit), then PageItemNo (unsigned 16-bit).
//
// TZDXNavigationInfo is the argument of every operation of table objects, record
// managers and indexes that reads a record or moves to one; it lives in memory only.
//
// Plain values: no locks; they belong to whoever holds them.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ZDXPageFormat.h"
#include "platform/rtl/ByteOrder.h"

struct TZDXRecordFieldRuns;
class TZDXStoredRecordTest;

// Bytes of a stored record id.
constexpr std::int32_t ZDXPageItemIDSize = 6;

inline TZDXPageItemID ReadPageItemID(const void* Source) {
  const auto* p = static_cast<const std::uint8_t*>(Source);
  return {rtl::ReadLE<std::int32_t>(p), rtl::ReadLE<std::uint16_t>(p + 4)};
}

inline void WritePageItemID(void* Dest, const TZDXPageItemID& Value) {
  auto* p = static_cast<std::uint8_t*>(Dest);
  rtl::WriteLE<std::int32_t>(p, Value.PageNo);
  rtl::WriteLE<std::uint16_t>(p + 4, Value.PageItemNo);
}

enum TZDXGetRecordMode : std::uint8_t { grmCurrent, grmNext, grmPrior };

// What a record manager keeps between the moves of one cursor through its table in
// physical order (the page in hand, pages read ahead); made by the record manager,
// owned by the cursor. Every move checks that what it keeps is still current.
class TZDXRecordScanState {
 public:
  // Owner: the identity of the record manager that made it (never 0).
  explicit TZDXRecordScanState(std::uint64_t Owner) : FOwnerID(Owner) {}
  virtual ~TZDXRecordScanState() = default;
  TZDXRecordScanState(const TZDXRecordScanState&) = delete;
  TZDXRecordScanState& operator=(const TZDXRecordScanState&) = delete;
  std::uint64_t OwnerID() const { return FOwnerID; }

 private:
  std::uint64_t FOwnerID;
};

enum TZDXGetRecordResult : std::uint8_t { grrOK, grrBOF, grrEOF, grrError };

// A test a reader may run on the records a move meets, so that it passes over
// those that fail it without a return for each. The reader need not run it (nor
// on every record): whoever asks tests the record that comes back unless Tested
// says it passed.
class TZDXRecordTest {
 public:
  // RecordBuffer is the move's RecordBuffer, read as far as the move's ReadRuns. It
  // reads that record only and changes nothing of the table or its file, so a
  // reader may go on from page to page between tests within one move.
  virtual bool Passes(const std::uint8_t* RecordBuffer) = 0;

 protected:
  ~TZDXRecordTest() = default;
};

struct TZDXNavigationInfo {
  TZDXGetRecordMode GetRecordMode = grmCurrent;
  // The index whose order a move follows; -1: physical order.
  std::int32_t IndexID = -1;
  // In: the record to move from (or to read); out: the record reached.
  TZDXPageItemID RecordID;
  // Receives the record (a memory record buffer of the table); not owned.
  std::uint8_t* RecordBuffer = nullptr;
  // In/out: the position before the first / after the last record.
  bool FirstPosition = false;
  bool LastPosition = false;
  // Out.
  TZDXGetRecordResult GetRecordResult = grrOK;
  // The moving cursor's scan state from the record manager that reads (nullptr: none;
  // a state of another manager is not used); not owned.
  TZDXRecordScanState* ScanState = nullptr;
  // In: a reader may convert only these runs of the record (nullptr: the whole
  // record); not owned. Out: PartlyRead tells that it did, and the rest of
  // RecordBuffer is then not the record's.
  const TZDXRecordFieldRuns* ReadRuns = nullptr;
  bool PartlyRead = false;
  // In: a move forward may pass over records that fail it (nullptr: none); not owned.
  TZDXRecordTest* Test = nullptr;
  // In, with Test: the same test on a record's stored bytes, asked first (nullptr:
  // none); a record it fails is passed over unconverted, one it passes has passed
  // Test. Not owned.
  const TZDXStoredRecordTest* StoredTest = nullptr;
  // Out: the record reached has passed Test already. A test is run once per record:
  // an expression may count its evaluations (ROWNUM).
  bool Tested = false;
};
