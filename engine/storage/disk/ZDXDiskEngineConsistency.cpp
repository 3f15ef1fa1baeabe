// Page accounting of a database file.
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/disk/ZDXDiskEngineInternalFile.h"
#include "engine/storage/disk/ZDXDiskEnginePageManager.h"
#include "engine/storage/disk/ZDXDiskEngineSystemFiles.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"

// Reads each page through the system session's page manager and follows the header's NextPageNo. A
// negative start page gives an empty list.
std::vector<std::int32_t> InternalFileChainPages(TZDXDiskPageManager& PageManager,
                                                 std::int32_t SessionID, std::int32_t StartPageNo,
                                                 std::uint16_t PageType) {
  std::vector<std::int32_t> pages;
  std::set<std::int32_t> met;
  std::int32_t pageNo = StartPageNo;
  while (pageNo >= 0) {
    pages.push_back(pageNo);
    // The page is pushed before this check, so a repeated page is listed a second time and the
    // caller counts it in ReachedTwice; stopping here keeps a looped chain from walking forever.
    if (!met.insert(pageNo).second) break;
    TZDXHeldPage page(PageManager, PageManager.GetPage(SessionID, pageNo, PageType, true));
    pageNo = page->LoadHeader().NextPageNo;
  }
  return pages;
}

namespace {

// Joins at most the first 20 page numbers with spaces and adds " ..." when there are more; 25
// pages give 20 numbers, then " ...".
std::string List(const std::vector<std::int32_t>& Pages) {
  std::string text;
  for (std::size_t i = 0; i < Pages.size() && i < 20; ++i) {
    if (i != 0) text += ' ';
    text += std::to_string(Pages[i]);
  }
  if (Pages.size() > 20) text += " ...";
  return text;
}

}  // namespace

std::string TZDXPageAccounting::Describe() const {
  return "pages " + std::to_string(TotalPageCount) + "; leaked: [" + List(Leaked) +
         "]; reached but free: [" + List(ReachedButFree) + "]; reached twice: [" +
         List(ReachedTwice) + "]";
}

TZDXPageAccounting CheckPageAccounting(TZDXDiskDatabaseData& Database) {
  // The Unlock guard below releases the lock on every exit, including errors a damaged structure
  // throws during the walk.
  Database.Lock();
  struct Unlock {
    TZDXDiskDatabaseData& db;
    ~Unlock() { db.Unlock(); }
  } unlock{Database};
  TZDXDiskPageManager& pm = *Database.DiskPageManager();
  constexpr std::int32_t S = ZDXSystemSessionID;
  // Maps each page number to how often it was reached; a count above 1 marks a page reached twice.
  std::map<std::int32_t, std::int32_t> reached;
  auto add = [&](const std::vector<std::int32_t>& Pages) {
    for (std::int32_t p : Pages) ++reached[p];
  };

  TZDXSystemDirectory directory(&pm);
  directory.LoadDirectory();
  add(InternalFileChainPages(pm, S, ZDXSystemDirectoryPageNo, ptFileSystemDirectory));
  for (const TZDXSystemDirectoryListItem& item : directory.FileList()) {
    if (item.FileID == dbftActiveSessionsList) {
      TZDXInternalDBDirectAccessFile sessions(&pm, ptActiveSessionList);
      sessions.OpenFile(item.FirstPageNo);
      add(sessions.FilePages());
    } else if (item.FileID == dbftTablesList) {
      add(InternalFileChainPages(pm, S, item.FirstPageNo, ptTableList));
    }
  }
  TZDXTableListFile tables(&pm);
  tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
  tables.Load();
  for (const TZDXTableListItem& item : tables.TableList()) {
    // An open table object knows its pages; any other table is loaded for the walk.
    TZDXDiskTableData* open = nullptr;
    for (const auto& t : Database.TableDataList()) {
      // A disk database's table objects are disk table objects (CreateTableData).
      auto* disk = static_cast<TZDXDiskTableData*>(t.get());
      if (disk->IsOpened() && disk->TableID() == item.TableID) open = disk;
    }
    if (open != nullptr) {
      add(open->CollectPages(S));
      continue;
    }
    TZDXDiskTableData probe(&Database);
    probe.SetTableName(item.TableName);
    add(probe.CollectPages(S));
  }

  TZDXPageAccounting result;
  pm.ReadDBHeader();
  result.TotalPageCount = pm.GetDBHeader()->TotalPageCount;
  TZDXDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
  // Pages this connection took ahead are its own, held for its next allocations: a
  // structure that reaches one has it twice.
  const std::vector<std::int32_t>& ahead = pm.ReservedPages();
  // Pages this connection reserved count as reached once more, so a reserved page that a structure
  // also reaches gets count 2.
  for (const std::int32_t page : ahead) ++reached[page];
  for (const auto& [page, count] : reached) {
    if (count > 1) result.ReachedTwice.push_back(page);
    // A page past the file's end, a map page, or a page unused in the PFS is reported as reached
    // but free; such a page can also be in ReachedTwice.
    if (page >= result.TotalPageCount || fsm.IsSystemPage(page) || !fsm.GetPageUsageFromPFS(page))
      result.ReachedButFree.push_back(page);
  }
  // Each page that is not a map page, is reached by nothing, and is in use in the PFS counts as
  // leaked.
  for (std::int32_t page = 0; page < result.TotalPageCount; ++page) {
    if (fsm.IsSystemPage(page) || reached.count(page) != 0) continue;
    if (fsm.GetPageUsageFromPFS(page)) result.Leaked.push_back(page);
  }
  return result;
}
