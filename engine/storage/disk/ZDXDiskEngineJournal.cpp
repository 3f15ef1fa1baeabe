#include "engine/storage/disk/ZDXDiskEngineJournal.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/foundation/ZDXCompressionCRC32.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/os/File.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Random.h"

namespace {

constexpr char kMagic[8] = {'Z', 'D', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint32_t kVersion = 2;
// Journals of version 1 name no state of the database; they are still rolled back.
constexpr std::uint32_t kVersionWithoutIdentity = 1;
// The identity range is two headers; a longer one is damage.
constexpr std::uint32_t kMaxIdentityLength = 1u << 16;
constexpr std::uint32_t kIdentityHeadSize = 12;
// No page or header is larger; a longer record is damage.
constexpr std::uint32_t kMaxRecordLength = 1u << 24;

std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::uint32_t RecordCrc(std::uint32_t Salt, const std::uint8_t* Head, const std::uint8_t* Bytes,
                        std::uint32_t Length) {
  return CalcCRC32(CalcCRC32(Salt, Head, 12), Bytes, Length);
}

struct THeader {
  std::uint32_t Count = 0;
  std::int64_t DatabaseSize = 0;
  std::uint32_t Salt = 0;
  std::uint32_t RecordsCrc = 0;
  std::int64_t IdentityOffset = 0;
  std::vector<std::uint8_t> IdentityBefore;
  std::vector<std::uint8_t> IdentityAfter;
};

std::uint32_t IdentityCrc(std::uint32_t Salt, const std::uint8_t* Offset,
                          const std::vector<std::uint8_t>& Before,
                          const std::vector<std::uint8_t>& After) {
  const std::uint32_t head = CalcCRC32(Salt, Offset, 8);
  return CalcCRC32(CalcCRC32(head, Before.data(), static_cast<std::uint32_t>(Before.size())),
                   After.data(), static_cast<std::uint32_t>(After.size()));
}

// Bytes of Database from Offset, Length of them; what lies past its end reads as zeros.
std::vector<std::uint8_t> ReadRange(os::IFile& Database, std::int64_t Offset,
                                    std::uint32_t Length) {
  std::vector<std::uint8_t> bytes(Length, 0);
  if (Length > 0) Database.ReadAt(bytes.data(), Length, Offset);
  return bytes;
}

// Whether Database's identity range holds the state Header's journal was written
// against: every byte as it was before the commit or as the commit was to leave it.
// Answers the reason when it does not.
std::string ForeignState(os::IFile& Database, const THeader& Header) {
  if (Header.IdentityBefore.empty()) return {};
  const std::vector<std::uint8_t> now =
      ReadRange(Database, Header.IdentityOffset,
                static_cast<std::uint32_t>(Header.IdentityBefore.size()));
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != Header.IdentityBefore[i] && now[i] != Header.IdentityAfter[i])
      return "its header differs at byte " + std::to_string(Header.IdentityOffset +
                                                             static_cast<std::int64_t>(i));
  return {};
}

// Raises 20345 when Database is not in the state Header's journal was written against.
void RefuseForeign(os::IFile& Database, const THeader& Header, const std::string& DatabasePath) {
  const std::string reason = ForeignState(Database, Header);
  if (!reason.empty()) throw EZDXException(ZDXErrJournalForeign, {DatabasePath, reason});
}

// Reads and checks the header, the identity block and every record of Journal; false
// when anything is torn or damaged. Once all have passed, Admit sees the header (and
// may raise: nothing has been visited then), then Visit each record (offset, bytes).
template <typename TAdmit, typename TVisit>
bool ReadJournal(os::IFile& Journal, THeader& Header, TAdmit&& Admit, TVisit&& Visit) {
  const std::int64_t size = Journal.Size();
  if (size < TZDXDiskEngineJournal::HeaderSize) return false;
  std::uint8_t head[TZDXDiskEngineJournal::HeaderSize];
  Journal.ReadExactAt(head, sizeof head, 0);
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
  if (rtl::ReadLE<std::uint32_t>(head + 36) != CalcCRC32(0, head, 36)) return false;
  const std::uint32_t version = rtl::ReadLE<std::uint32_t>(head + 8);
  if (version != kVersion && version != kVersionWithoutIdentity) return false;
  Header.Count = rtl::ReadLE<std::uint32_t>(head + 12);
  Header.DatabaseSize = rtl::ReadLE<std::int64_t>(head + 16);
  Header.Salt = rtl::ReadLE<std::uint32_t>(head + 24);
  Header.RecordsCrc = rtl::ReadLE<std::uint32_t>(head + 32);
  if (Header.DatabaseSize < 0) return false;
  std::int64_t first = TZDXDiskEngineJournal::HeaderSize;
  if (version == kVersion) {
    const std::uint32_t length = rtl::ReadLE<std::uint32_t>(head + 28);
    if (length > kMaxIdentityLength) return false;
    if (first + kIdentityHeadSize + 2 * std::int64_t{length} > size) return false;
    std::uint8_t id[kIdentityHeadSize];
    Journal.ReadExactAt(id, sizeof id, first);
    Header.IdentityOffset = rtl::ReadLE<std::int64_t>(id);
    if (Header.IdentityOffset < 0) return false;
    Header.IdentityBefore.resize(length);
    Header.IdentityAfter.resize(length);
    if (length > 0) {
      Journal.ReadExactAt(Header.IdentityBefore.data(), length, first + kIdentityHeadSize);
      Journal.ReadExactAt(Header.IdentityAfter.data(), length, first + kIdentityHeadSize + length);
    }
    if (IdentityCrc(Header.Salt, id, Header.IdentityBefore, Header.IdentityAfter) !=
        rtl::ReadLE<std::uint32_t>(id + 8))
      return false;
    first += kIdentityHeadSize + 2 * std::int64_t{length};
  }

  // Two passes: nothing is applied unless every record checks out.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) Admit(Header);
    std::int64_t at = first;
    std::uint32_t all = 0;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < Header.Count; ++i) {
      std::uint8_t rec[TZDXDiskEngineJournal::RecordHeaderSize];
      if (at + static_cast<std::int64_t>(sizeof rec) > size) return false;
      Journal.ReadExactAt(rec, sizeof rec, at);
      const std::int64_t offset = rtl::ReadLE<std::int64_t>(rec);
      const std::uint32_t length = rtl::ReadLE<std::uint32_t>(rec + 8);
      if (offset < 0 || length == 0 || length > kMaxRecordLength ||
          offset > Header.DatabaseSize - static_cast<std::int64_t>(length))
        return false;
      at += sizeof rec;
      if (at + length > size) return false;
      bytes.resize(length);
      Journal.ReadExactAt(bytes.data(), length, at);
      at += length;
      const std::uint32_t crc = RecordCrc(Header.Salt, rec, bytes.data(), length);
      if (crc != rtl::ReadLE<std::uint32_t>(rec + 12)) return false;
      all = CalcCRC32(all, rec + 12, 4);
      if (pass == 1) Visit(offset, bytes);
    }
    if (all != Header.RecordsCrc) return false;
  }
  return true;
}

void Empty(os::IFile& Journal) {
  Journal.Truncate(0);
  Journal.Sync();
}

// Whether Journal is empty or invalidated (its header zeroed): nothing to recover.
bool Invalidated(os::IFile& Journal) {
  std::uint8_t head[sizeof kMagic];
  const std::int64_t got = Journal.ReadAt(head, sizeof head, 0);
  if (got == 0) return true;
  return got == static_cast<std::int64_t>(sizeof head) &&
         std::all_of(head, head + sizeof head, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string TZDXDiskEngineJournal::PathFor(const std::string& DatabasePath) {
  return DatabasePath + "-journal";
}

bool TZDXDiskEngineJournal::HoldsContent(os::IFile& Journal) { return !Invalidated(Journal); }

TZDXDiskEngineJournal::TZDXDiskEngineJournal(std::string DatabasePath,
                                             std::int64_t IdentityOffset,
                                             std::uint32_t IdentityLength,
                                             std::size_t RecordBufferSize)
    : database_path_(std::move(DatabasePath)),
      path_(PathFor(database_path_)),
      identity_offset_(IdentityOffset),
      identity_length_(std::min(IdentityLength, kMaxIdentityLength)),
      buffer_size_(RecordBufferSize) {}

TZDXDiskEngineJournal::~TZDXDiskEngineJournal() { Close(); }

void TZDXDiskEngineJournal::Open(os::IFile& Database) {
  if (file_) return;
  const bool existed = os::FileSystem().Exists(path_);
  // The journal holds pages of the file: no one may read it who may not read the
  // file, and everyone who may write the file must be able to roll it back.
  const os::TFileOwnership like = Database.Ownership();
  file_ = os::FileSystem().Open(path_, os::TFileAccess::ReadWrite,
                                os::TFileCreation::OpenOrCreate, like.Bits, &like);
  // The journal's name must survive a power loss as surely as its bytes.
  if (!existed) os::FileSystem().SyncDirectory(FolderOf(path_));
}

void TZDXDiskEngineJournal::Close() noexcept {
  // Closing the file drops its lock with it.
  file_.reset();
  locked_ = false;
  active_ = false;
  sealed_ = false;
  header_written_ = false;
  recorded_.clear();
  buffer_.clear();
}

void TZDXDiskEngineJournal::Begin(os::IFile& Database, std::int64_t DatabaseSize) {
  if (active_) RollBack(Database);
  Open(Database);
  if (!locked_) {
    const int error = file_->LockRange(WriterLockOffset, 1);
    if (error == EAGAIN) throw EZDXException(ZDXErrJournalInUse, {database_path_});
    if (error != 0) os::RaiseOSError(error, "Cannot lock " + path_);
    locked_ = true;
  }
  if (!Invalidated(*file_)) {
    // Left by a writer that died: its commit is undone before this one starts.
    THeader header;
    bool hot = false;
    try {
      hot = ReadJournal(
          *file_, header, [&](const THeader& Hot) { RefuseForeign(Database, Hot, database_path_); },
          [&](std::int64_t Offset, const std::vector<std::uint8_t>& Bytes) {
            Database.WriteAt(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), Offset);
          });
    } catch (const EZDXException&) {
      // The journal is left as it is, and unlocked for whoever puts its file back.
      Close();
      throw;
    }
    if (hot) {
      Database.Truncate(header.DatabaseSize);
      Database.Sync();
      DatabaseSize = header.DatabaseSize;
    }
    Empty(*file_);
  }
  database_size_ = DatabaseSize;
  recorded_.clear();
  buffer_.clear();
  identity_before_ = ReadRange(Database, identity_offset_, identity_length_);
  identity_after_ = identity_before_;
  rtl::RandomBytes(&salt_, sizeof salt_);
  // The buffer starts with room for the header and the identity block: a journal
  // whose records fit in it is written whole at Seal, in one write.
  buffer_.assign(HeaderSize + kIdentityHeadSize + 2 * std::size_t{identity_length_}, 0);
  head_in_buffer_ = true;
  write_at_ = 0;
  record_count_ = 0;
  records_crc_ = 0;
  sealed_ = false;
  active_ = true;
}

void TZDXDiskEngineJournal::SetIdentityAfter(std::vector<std::uint8_t> Bytes) {
  if (!active_ || sealed_ || Bytes.size() != identity_length_)
    throw EZDXException(ZDXErrJournalOrder, {database_path_});
  identity_after_ = std::move(Bytes);
}

void TZDXDiskEngineJournal::Add(std::int64_t Offset, const void* Bytes, std::int32_t Count) {
  if (!active_ || sealed_ || Offset < 0 || Count <= 0)
    throw EZDXException(ZDXErrJournalOrder, {database_path_});
  if (Offset >= database_size_ || recorded_.count(Offset) != 0) return;
  const auto length =
      static_cast<std::uint32_t>(std::min<std::int64_t>(Count, database_size_ - Offset));
  const auto* bytes = static_cast<const std::uint8_t*>(Bytes);
  std::uint8_t rec[RecordHeaderSize];
  rtl::WriteLE<std::int64_t>(rec, Offset);
  rtl::WriteLE<std::uint32_t>(rec + 8, length);
  rtl::WriteLE<std::uint32_t>(rec + 12, RecordCrc(salt_, rec, bytes, length));
  if (buffer_.size() + sizeof rec + length > buffer_size_) FlushRecords();
  if (buffer_.capacity() < buffer_size_) buffer_.reserve(buffer_size_);
  recorded_.insert(Offset);
  buffer_.insert(buffer_.end(), rec, rec + sizeof rec);
  buffer_.insert(buffer_.end(), bytes, bytes + length);
  records_crc_ = CalcCRC32(records_crc_, rec + 12, 4);
  ++record_count_;
}

void TZDXDiskEngineJournal::FlushRecords() {
  // The header's room stays unwritten until Seal.
  const std::size_t skip =
      head_in_buffer_ ? HeaderSize + kIdentityHeadSize + 2 * std::size_t{identity_length_} : 0;
  if (buffer_.size() > skip)
    file_->WriteAt(buffer_.data() + skip, static_cast<std::int64_t>(buffer_.size() - skip),
                   write_at_ + static_cast<std::int64_t>(skip));
  write_at_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  head_in_buffer_ = false;
}

void TZDXDiskEngineJournal::Seal() {
  if (!active_ || sealed_) throw EZDXException(ZDXErrJournalOrder, {database_path_});
  std::vector<std::uint8_t> out(HeaderSize);
  {
    std::uint8_t id[kIdentityHeadSize];
    rtl::WriteLE<std::int64_t>(id, identity_offset_);
    rtl::WriteLE<std::uint32_t>(id + 8,
                                IdentityCrc(salt_, id, identity_before_, identity_after_));
    out.insert(out.end(), id, id + sizeof id);
    out.insert(out.end(), identity_before_.begin(), identity_before_.end());
    out.insert(out.end(), identity_after_.begin(), identity_after_.end());
  }
  std::uint8_t* head = out.data();
  std::memcpy(head, kMagic, sizeof kMagic);
  rtl::WriteLE<std::uint32_t>(head + 8, kVersion);
  rtl::WriteLE<std::uint32_t>(head + 12, record_count_);
  rtl::WriteLE<std::int64_t>(head + 16, database_size_);
  rtl::WriteLE<std::uint32_t>(head + 24, salt_);
  rtl::WriteLE<std::uint32_t>(head + 28, identity_length_);
  rtl::WriteLE<std::uint32_t>(head + 32, records_crc_);
  rtl::WriteLE<std::uint32_t>(head + 36, CalcCRC32(0, head, 36));

  // One flush suffices: the database file is untouched until it returns, and every
  // record is checked against its own CRC and the header's, so a journal torn before
  // then is rightly ignored.
  if (head_in_buffer_) {
    std::memcpy(buffer_.data(), out.data(), out.size());
    header_written_ = true;
    file_->WriteAt(buffer_.data(), static_cast<std::int64_t>(buffer_.size()), 0);
    buffer_.clear();
  } else {
    FlushRecords();
    header_written_ = true;
    file_->WriteAt(out.data(), static_cast<std::int64_t>(out.size()), 0);
  }
  file_->Sync();
  sealed_ = true;
}

void TZDXDiskEngineJournal::Invalidate(bool Flush) {
  // Until Seal writes its header the journal's own is the invalid one Begin found.
  // A kept journal's next commit writes within it, so neither this flush nor the next
  // Seal's has the file system commit a change of size. Zeros make no header: a torn
  // write of them fails the header's checksum, which is as invalid. A journal whose
  // sealing failed met a failing disk: it is emptied, which needs no room.
  bool zeroed = !header_written_;
  if (!zeroed && sealed_ && file_->Size() <= KeptSize) {
    try {
      const std::uint8_t zeros[HeaderSize] = {};
      file_->WriteAt(zeros, HeaderSize, 0);
      if (Flush) file_->Sync();
      zeroed = true;
    } catch (const os::EOSError&) {
      // The header may be half zeroed, which fails its checksum; emptying the file
      // (which needs no room) makes sure.
    }
  }
  if (!zeroed) Empty(*file_);
  header_written_ = false;
  if (locked_) file_->UnlockRange(WriterLockOffset, 1);
  locked_ = false;
  active_ = false;
  sealed_ = false;
  recorded_.clear();
  buffer_ = {};
}

void TZDXDiskEngineJournal::Finish(bool Flush) {
  if (!active_) return;
  Invalidate(Flush);
}

void TZDXDiskEngineJournal::RollBack(os::IFile& Database) {
  if (!active_) return;
  try {
    // Before Seal the file was not touched; afterwards every change is undone from
    // the journal as it was sealed.
    if (sealed_) {
      THeader header;
      if (!ReadJournal(
              *file_, header, [](const THeader&) {},
              [&](std::int64_t Offset, const std::vector<std::uint8_t>& Bytes) {
                Database.WriteAt(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), Offset);
              }))
        throw EZDXException(ZDXErrJournalRecover, {database_path_, "its journal cannot be read back"});
      Database.Truncate(database_size_);
      Database.Sync();
    }
    Invalidate();
  } catch (...) {
    Close();
    throw;
  }
}

TZDXDiskEngineJournal::TRecovery TZDXDiskEngineJournal::Recover(os::IFile& Database,
                                                                const std::string& DatabasePath,
                                                                bool ReadOnly) {
  const std::string path = PathFor(DatabasePath);
  std::unique_ptr<os::IFile> journal;
  try {
    journal = os::FileSystem().Open(
        path, ReadOnly ? os::TFileAccess::Read : os::TFileAccess::ReadWrite,
        os::TFileCreation::OpenExisting);
  } catch (const os::EOSError& e) {
    // Only ENOENT says there is no journal: a journal that is there and cannot be
    // opened may be hot.
    if (e.ErrorCode == ENOENT) return TRecovery::None;
    throw;
  }
  // Read before the lock: a writer that seals meanwhile cannot be, since the caller
  // holds the header lock that commits take.
  if (Invalidated(*journal)) return TRecovery::None;
  const int error = journal->LockRange(WriterLockOffset, 1);
  if (error == EAGAIN) return TRecovery::InUse;
  if (error != 0) os::RaiseOSError(error, "Cannot lock " + path);

  THeader header;
  const auto admit = [&](const THeader& Hot) { RefuseForeign(Database, Hot, DatabasePath); };
  if (ReadOnly) {
    if (ReadJournal(*journal, header, admit, [](std::int64_t, const std::vector<std::uint8_t>&) {}))
      throw EZDXException(ZDXErrJournalHotReadOnly, {DatabasePath});
    return TRecovery::Ignored;
  }
  const bool hot = ReadJournal(*journal, header, admit, [&](std::int64_t Offset,
                                                            const std::vector<std::uint8_t>& Bytes) {
    Database.WriteAt(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), Offset);
  });
  if (hot) {
    Database.Truncate(header.DatabaseSize);
    Database.Sync();
  }
  Empty(*journal);
  journal->UnlockRange(WriterLockOffset, 1);
  return hot ? TRecovery::RolledBack : TRecovery::Ignored;
}
