/*
 * Keeps a record file beside a database, named by RecordFor, that lists the rebuild files a
 * running rebuild has made, each marked unfinished or complete, so that a later run can clear away
 * what a stopped rebuild left. Each TZDXRebuildFiles object enters its database in a process-wide
 * multiset for its lifetime, and RemoveLeftoversAtOpen skips any database listed there. Made
 * creates the record on first use, and Made, Completed and Gone each rewrite and sync the whole
 * record. RemoveLeftovers reads a record, removes unfinished files and their journals, and moves
 * complete backups to a free ".bak" name.
 */
#include "engine/access/session/ZDXRebuildFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "engine/storage/disk/ZDXDiskEngineJournal.h"
#include "platform/os/ByteRangeLocks.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"

namespace {

constexpr char kMagic[] = "Papyrant rebuild files";
constexpr char kEnd[] = "end";
constexpr char kUnfinished[] = "unfinished ";
constexpr char kComplete[] = "complete ";
// A record is a few short lines; anything larger is not one.
constexpr std::int64_t kMostRecordBytes = 65536;

// True for the endings of the names a rebuild makes: ".tmp", ".tmp<digits>"
// (the new database), ".bak.tmp", ".bak.tmp<digits>" (the backup).
bool IsRebuildSuffix(const std::string& Suffix) {
  // Each stem is followed only by digits, possibly none: ".tmp", ".tmp12" and ".bak.tmp3" pass,
  // but ".tmpx" fails; ".bak.tmp" does not start with ".tmp", so it needs its own stem.
  for (const std::string stem : {".tmp", ".bak.tmp"}) {
    if (Suffix.compare(0, stem.size(), stem) != 0) continue;
    const std::string digits = Suffix.substr(stem.size());
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      return true;
  }
  return false;
}

// Eight is the length of ".bak.tmp"; it is only reached for suffixes IsRebuildSuffix has passed.
bool IsBackupSuffix(const std::string& Suffix) { return Suffix.compare(0, 8, ".bak.tmp") == 0; }

// True when another open holds Path (false also when it cannot be opened to tell).
bool HeldByAnother(const std::string& Path) {
  try {
    auto probe = os::FileSystem().Open(Path, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    // Only a share conflict counts as held; any other nonzero result, like a failed open, answers
    // false.
    const int r = probe->ClaimShareMode({true, false, true, true});
    probe->Close();
    return r == os::ShareConflictError;
  } catch (const os::EOSError&) {
    return false;
  }
}

void RemoveIfThere(const std::string& Path) {
  try {
    os::IFileSystem& fs = os::FileSystem();
    if (fs.Exists(Path)) fs.Remove(Path);
  } catch (const std::exception&) {
    // Left for the next rebuild.
  }
}

// The databases a rebuild of this process works on, once per running rebuild.
std::mutex& RunningMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<std::string>& Running() {
  // A multiset, so that two rebuilds of one database in this process are each counted.
  static std::multiset<std::string> running;
  return running;
}

}  // namespace

TZDXRebuildFiles::TZDXRebuildFiles(std::string Database) : database_(std::move(Database)) {
  std::lock_guard lock(RunningMutex());
  Running().insert(database_);
}

TZDXRebuildFiles::~TZDXRebuildFiles() {
  {
    std::lock_guard lock(RunningMutex());
    // Erasing by iterator removes one entry; erasing by key would drop the other rebuilds' entries
    // too.
    const auto it = Running().find(database_);
    if (it != Running().end()) Running().erase(it);
  }
  // The record exists only when Made managed to create it.
  if (!record_) return;
  try {
    record_->Close();
  } catch (const std::exception&) {
  }
  RemoveIfThere(RecordFor(database_));
}

void TZDXRebuildFiles::RemoveLeftoversAtOpen(const std::string& Database) {
  {
    std::lock_guard lock(RunningMutex());
    // A rebuild of this process is still working here, so its files are not leftovers.
    if (Running().count(Database) != 0) return;
  }
  RemoveLeftovers(Database);
}

std::string TZDXRebuildFiles::RecordFor(const std::string& Database) { return Database + ".rebuilding"; }

void TZDXRebuildFiles::PlaceBackup(const std::string& Partial, const std::string& Database) {
  constexpr int kMostBackups = 1000;
  // Tries "<db>.bak", "<db>.1.bak", "<db>.2.bak", ...; with the first two taken, i = 2 gives
  // "<db>.2.bak". NoReplace never overwrites an earlier backup; an error other than EEXIST, or the
  // thousandth taken name, is rethrown.
  for (int i = 0;; ++i) {
    const std::string name = Database + (i == 0 ? std::string() : "." + std::to_string(i)) + ".bak";
    try {
      os::FileSystem().Rename(Partial, name, os::TRenameMode::NoReplace);
      return;
    } catch (const os::EOSError& e) {
      if (e.ErrorCode != EEXIST || i + 1 == kMostBackups) throw;
    }
  }
}

void TZDXRebuildFiles::RemoveLeftovers(const std::string& Database) {
  const std::string record = RecordFor(Database);
  std::string bytes;
  try {
    os::IFileSystem& fs = os::FileSystem();
    if (!fs.Exists(record)) return;
    std::unique_ptr<os::IFile> in = fs.Open(record, os::TFileAccess::Read, os::TFileCreation::OpenExisting);
    const std::int64_t size = in->Size();
    // An oversized or short-read file is not treated as a record and is left alone.
    if (size > kMostRecordBytes) return;
    bytes.resize(static_cast<std::size_t>(size));
    if (in->ReadAt(bytes.data(), size, 0) != size) return;
  } catch (const std::exception&) {
    return;
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    // Write ends every line with '\n', so text without a final newline was cut short.
    if (end == std::string::npos) return;  // cut short: not a record
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  // The magic line first and "end" last show the record was written whole.
  if (lines.size() < 2 || lines.front() != kMagic || lines.back() != kEnd) return;
  bool cleared = true;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool complete = line.rfind(kComplete, 0) == 0;
    if (!complete && line.rfind(kUnfinished, 0) != 0) continue;
    // sizeof counts the terminating null, hence the minus one: "complete .bak.tmp" leaves
    // ".bak.tmp".
    const std::string suffix = line.substr(complete ? sizeof kComplete - 1 : sizeof kUnfinished - 1);
    // Only names of the rebuild's own form are acted on, whatever else a record lists.
    if (!IsRebuildSuffix(suffix)) continue;
    const std::string file = Database + suffix;
    try {
      // The file is gone, so only its journal may be left.
      if (!os::FileSystem().Exists(file)) {
        RemoveIfThere(TZDXDiskEngineJournal::PathFor(file));
      } else if (complete && IsBackupSuffix(suffix)) {
        PlaceBackup(file, Database);
      } else if (HeldByAnother(file)) {
        // A file still open elsewhere is left, and the record with it, for a later run.
        cleared = false;
      } else {
        RemoveIfThere(file);
        RemoveIfThere(TZDXDiskEngineJournal::PathFor(file));
      }
    } catch (const std::exception&) {
      cleared = false;
    }
  }
  // The record goes only when every entry it listed was dealt with.
  if (cleared) RemoveIfThere(record);
}

std::vector<std::pair<std::string, bool>>::iterator TZDXRebuildFiles::Find(const std::string& FileName) {
  // Names not beside this database can have no entry.
  if (FileName.compare(0, database_.size(), database_) != 0) return made_.end();
  const std::string suffix = FileName.substr(database_.size());
  return std::find_if(made_.begin(), made_.end(), [&](const auto& Entry) { return Entry.first == suffix; });
}

void TZDXRebuildFiles::Made(const std::string& FileName) {
  if (FileName.compare(0, database_.size(), database_) != 0 ||
      !IsRebuildSuffix(FileName.substr(database_.size())))
    return;
  // tried_ limits creation to one attempt; after a failure, every later Made returns at the next
  // check and records nothing.
  if (!record_ && !tried_) {
    tried_ = true;
    try {
      // CreateNew refuses an existing record rather than taking it over.
      record_ = os::FileSystem().Open(RecordFor(database_), os::TFileAccess::ReadWrite,
                                      os::TFileCreation::CreateNew);
    } catch (const os::EOSError&) {
      // The name is taken: the rebuild goes on unrecorded.
      return;
    }
  }
  if (!record_) return;
  // Entries keep only the suffix, marked unfinished until Completed.
  made_.emplace_back(FileName.substr(database_.size()), false);
  Write();
}

void TZDXRebuildFiles::Completed(const std::string& FileName) {
  const auto it = Find(FileName);
  if (it == made_.end()) return;
  it->second = true;
  Write();
}

void TZDXRebuildFiles::Gone(const std::string& FileName) {
  const auto it = Find(FileName);
  if (it == made_.end()) return;
  made_.erase(it);
  Write();
}

void TZDXRebuildFiles::Write() {
  // Appended piece by piece: GCC 12 at -O2 takes `std::string(kMagic) + "\n"` for an
  // out-of-bounds copy (-Warray-bounds) and the build treats warnings as errors.
  std::string text(kMagic);
  text += '\n';
  for (const auto& [suffix, complete] : made_) text += (complete ? kComplete : kUnfinished) + suffix + "\n";
  text += std::string(kEnd) + "\n";
  // Written from offset 0 and then truncated to the new length, so a shorter list leaves no old
  // tail; e.g. after Gone removes the last entry, only the magic and "end" lines remain.
  record_->WriteAt(text.data(), static_cast<std::int64_t>(text.size()), 0);
  record_->Truncate(static_cast<std::int64_t>(text.size()));
  record_->Sync();
}
