// TZDXKeptQuery: a query statement parsed once and kept with its lexer, so that a
// query opened again on the same text builds a copy of it instead of parsing the
// text again.
//
// A statement is kept only when a copy equals what a parse of the tokens gives
// for any parameter values of the same kinds: it is a query expression, every
// expression in it can be built again from its syntax pass (no sub-query in an
// expression, no LASTAUTOINC, no ESCAPE given as a parameter), every parameter
// token of the command stands inside those expressions (a table name, alias,
// TOP count or ORDER BY item read from a parameter's value is not kept), and it
// names no table with a password. It serves a run while the command's parameter
// values have the kinds (type and nullness) they had at the parse, and while the
// query dataset has the database, session and memory flag it had: the parse reads
// nothing else. The tables' structure is read only while a copy is built into
// operators, which happens for every run, or when a copy's lone SELECT uses the
// tree of its last run again (TZDXSQLSelect::KeepTree), which it does only
// while its table's open shows the very definitions the tree was built from.
//
// The copy a run ended with comes back (GiveBack) and is refilled for the next
// run rather than freed and made anew: the objects and strings of the statement
// stay, every member is set again from the kept statement.
//
// Ownership: the kept statement and the copy given back refer to the lexer they
// were parsed from and to the query dataset (neither owned); both must outlive
// them.
//
// Thread safety: used by the one thread that uses its lexer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ops/ZDXSpareResultTable.h"
#include "engine/sql/statements/ZDXSQLCommand.h"

class TZDXSQLUnion;
class TZDXTable;

class TZDXKeptQuery {
 public:
  ~TZDXKeptQuery();
  TZDXKeptQuery(const TZDXKeptQuery&) = delete;
  TZDXKeptQuery& operator=(const TZDXKeptQuery&) = delete;

  // Statement, just parsed from the lexer's current command for Query and not yet
  // executed, moves into a kept query when it may be kept (see above); otherwise
  // nullptr is answered and Statement stays.
  static std::unique_ptr<TZDXKeptQuery> Keep(std::unique_ptr<TZDXSQLCommand>& Statement,
                                             const TZDXLexer& Lexer, TZDXDataSet* Query);
  // Whether a parse of the lexer's current command for Query now would give the
  // kept statement.
  bool Serves(const TZDXLexer& Lexer, TZDXDataSet* Query) const;
  // A copy of the statement for one run (the lexer's parameters bound anew): the
  // copy given back last, refilled, or a new one.
  std::unique_ptr<TZDXSQLUnion> Copy(TZDXDataSet* Query);
  // Statement, a copy Copy answered, after its run: its tree and result and the
  // database components its run made are freed now, the rest waits for the next
  // Copy.
  void GiveBack(std::unique_ptr<TZDXSQLCommand> Statement);
  // The statement copies are made from.
  const TZDXSQLUnion& Statement() const { return *FStatement; }
  // The emptied result table of the last run, kept for the next (a spare kept
  // before is dropped), and taken by the next run's copy.
  void KeepResultTable(std::unique_ptr<TZDXSpareResultTable> Spare) { FSpareResult = std::move(Spare); }
  std::unique_ptr<TZDXSpareResultTable> TakeResultTable() { return std::move(FSpareResult); }
  // The closed table component the copy given back keeps for its lone table
  // (TZDXSQLUnion::TakeKeptTable); nullptr when none.
  std::unique_ptr<TZDXTable> TakeKeptTable();

 private:
  TZDXKeptQuery() = default;

  std::unique_ptr<TZDXSQLUnion> FStatement;
  // The copy given back; nullptr when none.
  std::unique_ptr<TZDXSQLUnion> FSpare;
  std::int32_t FCommandNo = 0;
  std::vector<std::uint8_t> FParameterKinds;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
  std::unique_ptr<TZDXSpareResultTable> FSpareResult;
  // Scratch for Serves, so that a run allocates nothing there.
  mutable std::vector<std::uint8_t> FKinds;
};
