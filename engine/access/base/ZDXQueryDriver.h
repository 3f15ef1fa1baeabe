// IZDXQueryDriver: what the query component needs of the SQL engine's statement
// driver. The access layer stands below the SQL engine, so it knows the driver
// only through this seam and makes one with the factory the engine's start
// registers (ZDXSQLServices.h).
//
// Ownership: the driver owns its parameters, its lexer, its statement object and
// the result cursor that statement holds; a cursor it answers stays valid until the
// next run, CloseResult, Unprepare or the driver's destruction. A query keeps its
// driver while unprepared (Unprepare) and prepares the same one again.
//
// Thread safety: a driver is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class TZDXCursor;
class TZDXDataSet;
class TZDXVariant;

class IZDXQueryDriver {
 public:
  virtual ~IZDXQueryDriver() = default;

  virtual void SetRequestLive(bool Value) = 0;
  virtual void SetInMemory(bool Value) = 0;
  // Stores the text for the following runs. What the driver kept of an earlier
  // text (Unprepare) serves a run only for that very text.
  virtual void PrepareStatement(const std::string& SQLText) = 0;
  // The parameter values of the next run: cleared, then appended in order. The
  // value answered (owned by the driver) is NULL and unset, named Name.
  virtual void ClearParams() = 0;
  virtual TZDXVariant* AddParam(const std::string& Name) = 0;
  // Runs the text as one query and answers its result cursor on the first row.
  // A text of several commands raises 30542 and a command that is no query
  // answers nullptr, both before anything runs.
  virtual TZDXCursor* OpenSingleQuery() = 0;
  // Runs every command of the text in order.
  virtual void ExecuteQuery() = 0;
  // The query let go of the last run's cursor: the statement and its result go
  // (their rows no longer held while the query stays prepared and closed); the
  // rows affected, the read-only state and the parameter values stay.
  virtual void CloseResult() = 0;
  // Rows changed by the last run (summed over its commands).
  virtual std::int64_t RowsAffected() const = 0;
  // Whether the last run's result may not be edited.
  virtual bool ReadOnly() const = 0;
  // Frees the statement and its result and forgets the last run (rows affected,
  // read-only, parameter values): the driver answers as a new one. It keeps only
  // what depends on the text alone (its tokens and the statement parsed from
  // them) for the next PrepareStatement of the same text.
  virtual void Unprepare() = 0;
};

