// What INSERT, UPDATE and DELETE share: storing an expression's value in a
// dataset field, the table locks a change takes outside a transaction, telling a
// lock failure from any other error, and the record ids of the rows a statement
// is about to change.
//
// UPDATE and DELETE first collect the record ids of the rows their internal query
// selects and only then change those rows through a second table component. A
// live cursor over the table being changed would meet its own changes again: a
// row moved forward in the index the scan follows (UPDATE t SET a = a + 10 WHERE
// a > 5 over an index on a) would be changed once more.
//
// Thread safety: the routines work on the caller's datasets in the caller's thread.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/storage/btree/ZDXPageFormat.h"

class TZDXCursor;
class TZDXSQLCommand;
class TZDXDataSet;
class TZDXTable;
class TZDXVariant;
namespace data {
class TField;
}

// --- parsing
// Token kinds that name a table or column: word, quoted text, bracketed name,
// reserved word, parameter.
inline constexpr TTokenTypes ZDXNameTokenKinds =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});
// Moves Command to its next token; at the end of the command EndError ("... at
// line %d, column %d") is raised at the last token's position.
void NextTokenOrRaise(TZDXSQLCommand& Command, const TZDXError& EndError);
// Raises Error ("Token '%s' expected, but '%s' found at line %d, column %d") for
// Command's current token, Expected being the token wanted.
[[noreturn]] void RaiseTokenExpected(const TZDXSQLCommand& Command, const TZDXError& Error,
                                     const char* Expected);

// --- changing rows
// Stores Value in Field as its data type asks: nullptr raises 30359, a NULL value
// clears the field; an integer its column's type cannot hold raises 30051;
// integers, dates, times and large integers go through their typed setters, BLOB
// and memo fields take wide or 8-bit text (any other value as its bytes taken as
// 8-bit text); every other type goes as a Variant.
void AssignVariantToField(TZDXVariant* Value, data::TField& Field);

// A record or table lock held by another user (engine results -12 and -13) or a
// table that could not be locked in time (20223): what a change may try again.
bool IsLockFailure(const std::exception_ptr& Error);

// Whether CancelBatchUpdate on Cursor takes back the rows changed since
// BeginBatchUpdate: only a table in a database file keeps its changes apart until
// the batch ends; the in-memory and temporary databases change at once.
bool BatchCancelReverts(TZDXCursor& Cursor);

// A second table component, open, on the table that Result (the live result of
// an internal query: the base table component itself) shows; rows are changed
// through it while Result's view stays as the query made it. Raises 10308 when
// Result is not a table component.
std::unique_ptr<TZDXTable> OpenEditingTable(TZDXDataSet* Result);

// Makes Snapshot (an inactive temporary table with its name set) a copy of
// Source's structure and rows and opens it on its first row. A copy that logged
// anything left rows out: 10403 with the copy's log, rather than a change that
// reports success for fewer rows than the query gave.
void ImportSnapshot(TZDXTable& Snapshot, TZDXDataSet& Source);

// Overwrites the bytes of a secret before the text is let go.
void WipeText(std::string& Text);

// The record ids of the rows DataSet shows from its first row on, in its order.
// The dataset is left at its end.
std::vector<TZDXPageItemID> CollectRecordIDs(TZDXDataSet& DataSet);

// Positions DataSet (open on the same table the ids come from) on the record of
// RecordID; raises when the record is gone.
void GotoRecordID(TZDXDataSet& DataSet, const TZDXPageItemID& RecordID);

// The table locks of one UPDATE or DELETE attempt outside a transaction, taken on
// the cursor that holds the table data lock (LockTableData) for the statement:
// up to 1125 tries of the shared change lock (ltRW), the data lock let go for
// 80 ms between tries (20223 after the last), then one try of the exclusive
// intent lock (ltXIRW). Released in reverse order by the destructor, also when
// the changes failed.
class TZDXChangeLocks {
 public:
  explicit TZDXChangeLocks(TZDXCursor& Cursor);
  ~TZDXChangeLocks();
  TZDXChangeLocks(const TZDXChangeLocks&) = delete;
  TZDXChangeLocks& operator=(const TZDXChangeLocks&) = delete;

  static constexpr std::int32_t TryCount = 1125;
  static constexpr std::uint32_t TryDelayMs = 80;

 private:
  TZDXCursor& FCursor;  // not owned
  bool FHasXIRW = false;
};

// Holds the table data lock (LockTableData) of Cursor for a scope.
class TZDXTableDataLock {
 public:
  explicit TZDXTableDataLock(TZDXCursor& Cursor);
  ~TZDXTableDataLock();
  TZDXTableDataLock(const TZDXTableDataLock&) = delete;
  TZDXTableDataLock& operator=(const TZDXTableDataLock&) = delete;

 private:
  TZDXCursor& FCursor;  // not owned
};
