// TZDXCopyTransaction: the one commit a table copy, import or restructure writes
// its records in.
//
// Outside a transaction every record is a commit of its own, each flushing the
// journal and the file, and a copy of thousands of rows waits on the disk
// thousands of times. A destination already in a transaction (its owner's) is
// left to that transaction; one that cannot start one is written record by
// record as before. What is still open when the object goes is rolled back.
//
// A record whose change fails after the engine began it (an I/O error, a failed
// index insert) leaves the transaction broken: its commit is refused and every
// record written in it would be lost. The record copy then rolls back, writes
// the records before the failed one again and commits them (Broken, Restart,
// CommitAndRestart): the failed record is lost alone, as it would be when
// written on its own.
#pragma once

class TZDXDatabase;
class TZDXTable;

class TZDXCopyTransaction {
 public:
  explicit TZDXCopyTransaction(TZDXTable& Dest);
  TZDXCopyTransaction(const TZDXCopyTransaction&) = delete;
  TZDXCopyTransaction& operator=(const TZDXCopyTransaction&) = delete;
  ~TZDXCopyTransaction();

  // Keeps what was copied, as a copy written record by record would have.
  void Commit();
  // Commit on the way out of a failed copy (called while its failure is handled):
  // what was written stays, as a copy written record by record would have kept it.
  // When that commit fails too, it is rolled back, and the caller hears both
  // failures (30455): it must not take the records for kept.
  void CommitAfterFailure();

  // Whether this object's transaction is open and a change in it failed halfway.
  bool Broken() const;
  // Rolls the transaction back and starts another; when none can be started the
  // records that follow are written record by record.
  void Restart();
  // Commits the transaction and starts another (as Restart when none can start).
  void CommitAndRestart();

 private:
  void Start();

  TZDXDatabase* db_ = nullptr;
};
