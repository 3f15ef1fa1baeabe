// TZDXSpareResultTable: the temporary result table of a kept query's last run,
// emptied, kept so that the next run of the same statement fills it again
// instead of creating a table and dropping it. It stays open over a cursor of
// its own that no dataset has shown (or is closed, where it could not).
//
// A spare serves only a result whose table has the same layout (Layout: the
// columns' names, types, sizes and BLOB settings, the session and the temporary
// files setting, as the operator that made it wrote them); any other run drops
// it. It is private to the session's temporary database, which no other process
// sees, and holds no rows.
//
// Ownership: owns the table; a spare that goes unused drops the table from its
// temporary database (a table that cannot be dropped goes with that database).
//
// Thread safety: used by the one thread that runs its query.
#pragma once

#include <memory>
#include <string>
#include <utility>

class TZDXTable;

class TZDXSpareResultTable {
 public:
  TZDXSpareResultTable(std::unique_ptr<TZDXTable> Table, std::string Layout);
  ~TZDXSpareResultTable();
  TZDXSpareResultTable(const TZDXSpareResultTable&) = delete;
  TZDXSpareResultTable& operator=(const TZDXSpareResultTable&) = delete;

  const std::string& Layout() const { return FLayout; }
  // The layout, for the run that takes the table.
  std::string TakeLayout() { return std::move(FLayout); }
  // The table, empty, open or closed; the spare no longer drops it.
  std::unique_ptr<TZDXTable> Take();
  // A spare whose table was taken holds Table of Layout instead (an owner that
  // hands a table on each run keeps one spare for it).
  void Refill(std::unique_ptr<TZDXTable> Table, std::string Layout);

 private:
  void Drop() noexcept;
  std::unique_ptr<TZDXTable> FTable;
  std::string FLayout;
};
