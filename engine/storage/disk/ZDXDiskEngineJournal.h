// The rollback journal of a database file, and the one statement of the disk
// engine's crash-safety protocol. "<database file name>-journal" beside the file
// holds, while a step is under way, the before-images of every byte range the step
// overwrites, frees or cuts off, and the size the file had.
//
// Steps. Every change of the file's structure is one atomic step: a commit
// (TZDXDiskPageManager::ApplyChanges), and a page allocation, release or truncation
// outside a commit (where no other process uses the file, those stay in memory and
// join the next commit). A step runs so (TZDXDiskPageManager::RunAtomicStep):
//
//   1. the header lock is taken (waiting as a commit waits) and a hot journal
//      is rolled back (below);
//   2. the step's writes and size changes are kept in memory, not written
//      (TZDXDatabaseFile::BeginDeferredWrites; reads see them);
//   3. complete, they go to the file (TZDXDatabaseFile::CommitDeferredWrites):
//      Begin(size) opens the journal and takes its writer lock (a new journal
//      also has its folder flushed), Add records the before-image of every range
//      to be overwritten and of the header (written to the journal as they come,
//      through a bounded buffer), Seal writes the rest and the journal's header
//      and flushes it (fdatasync);
//   4. only then are the pages and the header written, frees and truncation
//      applied, and the database file flushed;
//   5. Finish invalidates the journal (zeroes its header, or empties a large one),
//      flushes it and releases its lock.
//
// What is flushed when: the journal's folder once, when the journal is made; the
// journal at Seal, before the database file is touched; the database file after
// its writes, before Finish; the invalidated journal at Finish, but for a step
// nobody relies on before the next Seal makes its end durable (a run of pages taken
// ahead; see Finish). Pages are freed and the file shrunk only in step 4, after the
// writes that stop referring to them.
//
// A failed step (a write or flush refused) is undone by RollBack from the images
// in memory; if that fails too the journal stays hot for the next opener, and the
// connection rolls it back before it reads a page again
// (TZDXDiskPageManager::RecoverAfterFailedStep). The file, the header in memory
// and the session's change set are left as they were, so the caller can go on
// (retry or roll back).
//
// Recovery decides by the journal alone (Recover): no journal, an empty one or one
// whose header is zeroed (invalidated and kept for the next commit): nothing to do
// (None). One whose writer still holds its lock belongs to a step
// under way (InUse). A journal whose header or records fail their checksums was never
// sealed (the database file is then untouched) and is discarded (Ignored). A sealed
// journal whose writer is gone (the kernel released its lock) is hot: its
// before-images are written back, the size restored, the database file flushed,
// then the journal emptied (RolledBack). Recovery runs under the header lock before
// anything of the file is read: at open, at every step, and in multi-user files
// before a page is read while the journal holds content.
//
// A journal also names the state of the database it was written against: the bytes
// of the file's identity range (the database and crypto headers, which every commit
// rewrites and which hold the commit counter and the file's random control block) as
// the commit began and as it was to end. It is rolled back only into a file whose
// identity range holds, byte for byte, one of the two (a mix of both is a header
// write cut short): a journal beside a file that was replaced or renamed in is refused
// (20345) and nothing is touched, while a copy of a crashed file taken together with
// its journal still recovers, wherever it lies.
//
// Layout (little-endian): a 40-byte header
//   0 "ZDXJRNL1"  8 UInt32 version (2; 1 has no identity block)  12 UInt32 record count
//   16 Int64 database size before the commit  24 UInt32 salt  28 UInt32 identity length
//   32 UInt32 CRC-32 of the records  36 UInt32 CRC-32 of bytes 0..35
// then the identity block: Int64 offset, UInt32 CRC-32 (started at the salt) of the
// offset and both images, the image before, the image after (identity length bytes
// each); then the records: Int64 offset, UInt32 length, UInt32 CRC-32 (started at the
// salt) of the offset, the length and the bytes, then the bytes. The random salt
// keeps records of an earlier journal from passing for records of this one.
//
// Thread safety: none; a journal belongs to the one connection that commits
// through it (the database lock serialises commits across connections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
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
  // Whether Journal (open for reading) may hold a commit: it is neither empty nor
  // invalidated.
  static bool HoldsContent(os::IFile& Journal);

  // A journal up to this size is invalidated by zeroing its header and kept; a larger
  // one is emptied.
  static constexpr std::int64_t KeptSize = std::int64_t{1} << 20;

  // Records are written to the journal file once this many bytes of them wait.
  static constexpr std::size_t DefaultRecordBufferSize = std::size_t{1} << 18;

  // IdentityOffset and IdentityLength: the database file's identity range (a length
  // of 0 writes journals without an identity). RecordBufferSize: see above (tests
  // make it small to have journals written in many pieces).
  explicit TZDXDiskEngineJournal(std::string DatabasePath, std::int64_t IdentityOffset = 0,
                                 std::uint32_t IdentityLength = 0,
                                 std::size_t RecordBufferSize = DefaultRecordBufferSize);
  ~TZDXDiskEngineJournal();
  TZDXDiskEngineJournal(const TZDXDiskEngineJournal&) = delete;
  TZDXDiskEngineJournal& operator=(const TZDXDiskEngineJournal&) = delete;

  // Starts a commit of Database, whose size is DatabaseSize: opens (creating, and
  // then flushing the folder) the journal and takes its lock, and keeps the identity
  // range as it stands. A hot journal left by a crashed writer is rolled back into
  // Database first. Raises EOSError, or EZDXException when another writer holds the
  // journal or a hot journal belongs to another state of the file.
  void Begin(os::IFile& Database, std::int64_t DatabaseSize);
  // Whether a commit is between Begin and Finish (or RollBack).
  bool Active() const { return active_; }
  // Records the before-image of Count bytes at Offset. Ranges beyond the size the
  // file had at Begin need none (the rollback cuts them off); a range already
  // recorded keeps its first image. Only before Seal. The images go to the journal
  // file (the header that makes them count is written at Seal), so a commit holds
  // no more of them in memory than one buffer.
  void Add(std::int64_t Offset, const void* Bytes, std::int32_t Count);
  std::int64_t IdentityOffset() const { return identity_offset_; }
  std::uint32_t IdentityLength() const { return identity_length_; }
  // The identity range as the commit leaves it (IdentityLength bytes). Only before
  // Seal; without it the journal names only the state the commit began with.
  void SetIdentityAfter(std::vector<std::uint8_t> Bytes);
  // Writes the records and the header and flushes the journal. Only after it may
  // the commit touch the database file.
  void Seal();
  // Ends a commit whose writes and truncation are flushed: invalidates and flushes the
  // journal and releases its lock. Without Flush the invalidation is left for the next
  // Seal to make durable (the next Seal writes over the header and flushes the journal
  // file): until then a power loss may have the journal roll the step back, so only a
  // step whose undoing nobody relies on ends so (see ZDXDiskEngineDatabaseFile.h).
  // That window lasts until the next step of any process, or until the system writes
  // the zeroed header back by itself (some seconds), where a flushed end closes it at
  // once. Within it, after a power loss: an open that cannot write the file meets a
  // hot journal and is refused (20340) until a writer opens; and a file replaced
  // whole by a rename (a rebuild) before any writer opened it again finds this
  // journal beside it and is refused (20345) until the journal is moved away. Other
  // hosts sharing the file over a network see the zeroed header as soon as the
  // writer's lock byte is unlocked, which on Linux writes the file's cached changes
  // back; a network file system that did not would let another host read the sealed
  // header of a step whose writer lives.
  void Finish(bool Flush = true);
  // Undoes a failed commit of this connection from the images in its journal:
  // writes them back, restores the size, flushes Database, then empties the journal.
  // If that fails too, the journal file is closed, so it is hot for the next
  // opener, and the error is raised.
  void RollBack(os::IFile& Database);

  // Rolls a hot journal of DatabasePath back into Database (see above). A
  // ReadOnly caller cannot write Database: finding a hot journal then raises
  // EZDXException (a torn one is left for a writer to discard). A hot journal of
  // another state of the file raises 20345 and leaves both files as they are.
  static TRecovery Recover(os::IFile& Database, const std::string& DatabasePath, bool ReadOnly);

 private:
  void Open(os::IFile& Database);
  void Close() noexcept;
  void Invalidate(bool Flush = true);
  // Writes the buffered records behind those written before.
  void FlushRecords();

  std::string database_path_;
  std::string path_;
  std::unique_ptr<os::IFile> file_;
  bool locked_ = false;
  bool active_ = false;
  bool sealed_ = false;
  // Seal has begun to write the header (the file may hold a valid journal).
  bool header_written_ = false;
  std::int64_t database_size_ = 0;
  // Offsets whose images are recorded, the records waiting in the buffer, where the
  // next record goes in the journal file, and the count and CRC of all records so far.
  std::unordered_set<std::int64_t> recorded_;
  std::vector<std::uint8_t> buffer_;
  // The buffer still starts with the room of the journal's header (nothing written yet).
  bool head_in_buffer_ = false;
  // Where the buffer's first byte goes in the journal file.
  std::int64_t write_at_ = 0;
  std::uint32_t record_count_ = 0;
  std::uint32_t records_crc_ = 0;
  std::uint32_t salt_ = 0;
  std::int64_t identity_offset_ = 0;
  std::uint32_t identity_length_ = 0;
  std::size_t buffer_size_;
  std::vector<std::uint8_t> identity_before_;
  std::vector<std::uint8_t> identity_after_;
};
