// The rollback journal of a database file: "<database file name>-journal" beside
// it holds, while a commit is under way, the before-images of every byte range the
// commit overwrites, frees or cuts off, and the size the file had. A commit is:
//
//   Begin(size)  →  Add(before-image) for every page and the header it changes
//   →  Seal (journal written and flushed)  →  write the pages, apply frees and
//   truncation, flush the database file  →  Finish (journal emptied and flushed).
//
// A crash anywhere leaves the file recoverable: before Seal returns the database
// file is untouched (a torn journal is then ignored, which its checksums show);
// after it the journal holds everything needed to put the old state back. A
// journal is hot when it holds a sealed commit and its writer no longer holds its
// lock (a lock of the journal file, released by the kernel when the writer dies);
// Recover rolls a hot journal back: the before-images are written, the size
// restored, the database file flushed, then the journal emptied. Recovery must run
// under the database's header lock, before anything of the file is read.
//
// Layout (little-endian): a 40-byte header
//   0 "ZDXJRNL1"  8 UInt32 version (1)  12 UInt32 record count
//   16 Int64 database size before the commit  24 UInt32 salt  28 UInt32 reserved
//   32 UInt32 CRC-32 of the records  36 UInt32 CRC-32 of bytes 0..35
// then the records: Int64 offset, UInt32 length, UInt32 CRC-32 (started at the
// salt) of the offset, the length and the bytes, then the bytes. The random salt
// keeps records of an earlier journal from passing for records of this one.
//
// Thread safety: none; a journal belongs to the one connection that commits
// through it (the database lock serialises commits across connections).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace os {
class IFile;
}

class TZDXDiskEngineJournal {
 public:
  enum class TRecovery : std::uint8_t {
    None,        // no journal, or an empty one
    RolledBack,  // a hot journal was rolled back
    Ignored,     // a torn or damaged journal, never committed to, was discarded
    InUse,       // its writer is still at work (holds the journal lock)
  };

  static constexpr std::uint32_t HeaderSize = 40;
  static constexpr std::uint32_t RecordHeaderSize = 16;
  // The byte of the journal file whose lock marks a live writer (far beyond any
  // journal's size, below the share-mode bytes; locks beyond the end of a file
  // are allowed).
  static constexpr std::int64_t WriterLockOffset = (std::int64_t{1} << 62) - 1;

  static std::string PathFor(const std::string& DatabasePath);

  explicit TZDXDiskEngineJournal(std::string DatabasePath);
  ~TZDXDiskEngineJournal();
  TZDXDiskEngineJournal(const TZDXDiskEngineJournal&) = delete;
  TZDXDiskEngineJournal& operator=(const TZDXDiskEngineJournal&) = delete;

  // Starts a commit of Database, whose size is DatabaseSize: opens (creating, and
  // then flushing the folder) the journal and takes its lock. A hot journal left
  // by a crashed writer is rolled back into Database first. Raises EOSError, or
  // EZDXException when another writer holds the journal.
  void Begin(os::IFile& Database, std::int64_t DatabaseSize);
  // Whether a commit is between Begin and Finish (or RollBack).
  bool Active() const { return active_; }
  // Records the before-image of Count bytes at Offset. Ranges beyond the size the
  // file had at Begin need none (the rollback cuts them off); a range already
  // recorded keeps its first image. Only before Seal.
  void Add(std::int64_t Offset, const void* Bytes, std::int32_t Count);
  bool Holds(std::int64_t Offset) const { return images_.count(Offset) != 0; }
  // Writes the records and the header and flushes the journal. Only after it may
  // the commit touch the database file.
  void Seal();
  // Ends a commit whose writes and truncation are flushed: empties and flushes the
  // journal and releases its lock.
  void Finish();
  // Undoes a failed commit of this connection from the images in memory: writes
  // them back, restores the size, flushes Database, then empties the journal.
  // If that fails too, the journal file is closed, so it is hot for the next
  // opener, and the error is raised.
  void RollBack(os::IFile& Database);

  // Rolls a hot journal of DatabasePath back into Database (see above). A
  // ReadOnly caller cannot write Database: finding a hot journal then raises
  // EZDXException (a torn one is left for a writer to discard).
  static TRecovery Recover(os::IFile& Database, const std::string& DatabasePath, bool ReadOnly);

 private:
  void Open(os::IFile& Database);
  void Close() noexcept;
  void Invalidate();

  std::string database_path_;
  std::string path_;
  std::unique_ptr<os::IFile> file_;
  bool locked_ = false;
  bool active_ = false;
  bool sealed_ = false;
  std::int64_t database_size_ = 0;
  std::map<std::int64_t, std::vector<std::uint8_t>> images_;
};
