// The index manager of a table object: the table's index definitions (temporary
// ones included), the index objects opened so far (lazily, on first use; they stay
// open until closed or dropped), creating, emptying and dropping indexes,
// temporary indexes of one session for orders no index gives (rebuilt once the
// table has changed since they were built), and passing every inserted, updated
// or deleted record to every index. An index is named by its definition's object
// id everywhere in the engine.
//
// No lock of its own: callers hold the lock of the table's database object. The
// synchronising flag only guards against re-entry from within a rebuild.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/btree/ZDXBaseNavigation.h"
#include "platform/rtl/Stream.h"

class TZDXCursor;
class TZDXIndexPositionCache;
class TZDXPageManager;
class TZDXTableData;

class TZDXBaseIndexManager;

// Makes the index objects a manager opens and builds: the B-tree record index
// unless a test gives a simpler index.
using TZDXIndexFactory = std::function<std::unique_ptr<TZDXIndex>(TZDXBaseIndexManager& Manager)>;

// Makes TZDXBTreeRecordIndex objects, the only kind of table index.
TZDXIndexFactory BTreeRecordIndexFactory();

class TZDXBaseIndexManager : public TZDXIndexHost {
 public:
  // The page manager is the table object's; TempPageManager keeps the pages of
  // temporary indexes.
  TZDXBaseIndexManager(TZDXTableData* aTableData, TZDXPageManager* TempPageManager,
                       TZDXIndexFactory IndexFactory = BTreeRecordIndexFactory());
  // Closes every open index.
  virtual ~TZDXBaseIndexManager();
  TZDXBaseIndexManager(const TZDXBaseIndexManager&) = delete;
  TZDXBaseIndexManager& operator=(const TZDXBaseIndexManager&) = delete;

  // The index list (temporary indexes are never written).
  virtual void LoadMetadata(rtl::TStream& Stream);
  virtual void SaveMetadata(rtl::TStream& Stream);
  // The definitions become a copy of aIndexDefs.
  virtual void CreateIndexDefs(const TZDXIndexDefs& aIndexDefs);

  // Builds the index of every definition, in order.
  void CreateIndexesByIndexDefs(TZDXCursor* Cursor);
  // TZDXIndexHost: what the indexes take from the table.
  const TZDXFieldDefs* IndexFieldDefs() const override;
  // Through a scan state of the record manager, converting only the fields asked
  // for where the record manager can.
  void ScanRecords(std::int32_t SessionID, const std::vector<std::int32_t>& FieldNos,
                   std::uint8_t* RecordBuffer,
                   const std::function<bool(const TZDXPageItemID&)>& Take) override;
  TZDXPageManager* GetPageManager(const TZDXIndex& Index) const override {
    return Index.IndexDef().Temporary() ? FTemporaryPageManager : FPageManager;
  }
  std::int32_t RecordBufferSize() const override;
  void ReadRecord(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo) override;
  TZDXIndex* FindOpenIndex(std::int32_t IndexID) const;
  // The open index, opened now when it is not yet; 20018 for an unknown id.
  TZDXIndex* OpenIndex(std::int32_t IndexID);
  void CloseIndex(std::int32_t IndexID);
  // Gives IndexDef a new object id, adds a copy to the definitions and builds the
  // index; answers the id. A failed build leaves the definitions as before.
  std::int32_t CreateIndex(TZDXCursor* Cursor, TZDXIndexDef& IndexDef);
  void DropIndex(std::int32_t SessionID, std::int32_t IndexID);
  void DropAllIndexes(std::int32_t SessionID);
  // Drops every temporary index, whichever session made it.
  void DropTemporaryIndexes(std::int32_t SessionID);
  void EmptyIndex(std::int32_t SessionID, std::int32_t IndexID);
  void EmptyAllIndexes(std::int32_t SessionID);
  bool IsIndexExists(const std::vector<std::string>& FieldNames,
                     const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList, std::int32_t SessionID,
                     const TZDXFieldDefs& FieldDefs) const;
  std::int32_t FindIndex(const std::vector<std::string>& FieldNames,
                         const std::vector<std::string>& AscDescList,
                         const std::vector<std::string>& CaseSensitivityList,
                         std::int32_t SessionID, const TZDXFieldDefs& FieldDefs) const;
  // A new temporary index "TEMPORARY_INDEX_<GUID>" of the cursor's session.
  std::int32_t CreateTemporaryIndex(TZDXCursor* Cursor,
                                    const std::vector<std::string>& FieldNamesList,
                                    const std::vector<std::string>& AscDescList,
                                    const std::vector<std::string>& CaseSensitivityList);
  // An index that serves the columns, else a new temporary one (IsCreated).
  std::int32_t FindOrCreateIndex(TZDXCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                 const std::vector<std::string>& AscDescList,
                                 const std::vector<std::string>& CaseSensitivityList,
                                 bool& IsCreated);
  // Index navigation from NavigationInfo's record; from the nearest position when
  // that record has gone.
  void GetRecordBuffer(std::int32_t SessionID, TZDXNavigationInfo& NavigationInfo,
                       TZDXIndexPositionCache* IndexPositionCache, std::int32_t TableState);
  // Every index, in definition order, takes the cursor's current record. When one
  // of them raises, the entries made before are taken out again.
  void InsertRecord(TZDXCursor* Cursor);
  void UpdateRecord(TZDXCursor* Cursor, bool BeforeNewRecordIsStored);
  // Reads the stored record first, so that its stored keys are removed; nothing
  // when it has gone. When an index raises, those done before take the record back.
  void DeleteRecord(TZDXCursor* Cursor);
  // Rebuilds every temporary index whose table state is behind the table's.
  void SynchronizeTemporaryIndexes(TZDXCursor* Cursor, bool& IsChanged);
  // Renames the index columns of a field (without regard to case).
  void RenameField(const std::string& FieldName, const std::string& NewFieldName);

  TZDXTableData* TableData() const { return FTableData; }
  TZDXIndexDefs& IndexDefs() { return FIndexDefs; }
  const TZDXIndexDefs& IndexDefs() const { return FIndexDefs; }
  TZDXPageManager* PageManager() const { return FPageManager; }
  TZDXPageManager* TemporaryPageManager() const { return FTemporaryPageManager; }
  std::int32_t OpenIndexCount() const { return static_cast<std::int32_t>(FOpenIndexList.size()); }
  // Moves on with every change of the definitions made through the manager; unique
  // across managers, so that a plan made for one never matches another.
  std::uint64_t DefsVersion() const { return FDefsVersion; }

 private:
  // Builds the index of the definition the list holds under D's object id.
  void BuildIndex(TZDXCursor* Cursor, TZDXIndexDef& D);
  std::int32_t RecordManagerTableState() const;
  // Undo (the entry's removal or insertion) on the first Count indexes, last first;
  // errors of the undo are dropped in favour of the one being handled.
  using TEntryChange = void (TZDXIndex::*)(std::int32_t, const std::uint8_t*,
                                           const TZDXPageItemID&);
  void UndoEntries(TZDXCursor* Cursor, std::int32_t Count, TEntryChange Undo);

  static std::uint64_t NextDefsVersion();

  TZDXTableData* FTableData;  // not owned: the table object owns its manager
  TZDXIndexDefs FIndexDefs;
  std::uint64_t FDefsVersion = NextDefsVersion();
  std::vector<std::unique_ptr<TZDXIndex>> FOpenIndexList;
  TZDXPageManager* FPageManager;           // not owned
  TZDXPageManager* FTemporaryPageManager;  // not owned
  TZDXIndexFactory FIndexFactory;
  bool FSynchronizingTemporaryIndexes = false;
};
