// The native errors of the database access components: every code with the text
// it is raised with. Codes and texts are fixed: callers and stored logs rely on
// them, so an entry is never renumbered or reworded.
//
// Adding errors: append a block for the unit (a comment line naming it, then its
// entries), named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"

// --- sessions (ZDXSessions) ----------------------------------------------------
inline constexpr TZDXError ZDXErrInvalidSessionName{20002, "Invalid session name '%s'"};
inline constexpr TZDXError ZDXErrEngineNotInitialized{20007, "Database Engine is not initialized"};

// --- database component (ZDXDatabase) -------------------------------------------
// The product names no support address of its own, so the text names none.
inline constexpr TZDXError ZDXErrCannotConvertDatabase{
    20238, "Cannot convert database to the new format. Please contact support with this issue"};

// --- table component (ZDXTable) --------------------------------------------------
// "Nil pointer occured" of the table component, one code per operation.
inline constexpr char ZDXTextTableNilPointer[] = "Nil pointer occured";
inline constexpr TZDXError ZDXErrNilKeyExclusiveRead{10282, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilKeyExclusiveWrite{10283, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilKeyFieldCountRead{10284, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilKeyFieldCountWrite{10285, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilPostKeyBuffer{10288, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilSetKeyFields{10289, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilGotoKey{10290, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilGotoNearest{10291, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilSetCursorRange{10296, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilSetLinkRanges{10299, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilFindOrCreateIndex{10311, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilIndexExists{10514, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilApplyDistinct{10319, ZDXTextTableNilPointer};

// --- table structure operations (ZDXTableStructure) -----------------------------
inline constexpr char ZDXTextInTransaction[] = "Cannot perform '%s' operation on a database in a transaction";
inline constexpr TZDXError ZDXErrCreateTableInTransaction{20182, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrDeleteTableInTransaction{20183, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrRenameTableInTransaction{20181, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrRestructureInTransaction{20180, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrRenameFieldInTransaction{20179, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrAddIndexInTransaction{20175, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrDeleteIndexInTransaction{20177, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrDeleteAllIndexesInTransaction{20178, ZDXTextInTransaction};
inline constexpr TZDXError ZDXErrMissingFieldName{30499, "Missing field name. FieldNo=%d, table '%s'"};
inline constexpr TZDXError ZDXErrBadFieldSize{30453, "Cannot create table '%s' with field: %s %s(%d)"};
inline constexpr TZDXError ZDXErrBadBlobCompressionMode{
    20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table '%s'"};
inline constexpr TZDXError ZDXErrAddIndexNoName{20046, "Invalid index name '%s'"};
inline constexpr TZDXError ZDXErrAddIndexNoFields{20047, "Cannot find index field '%s'"};
inline constexpr TZDXError ZDXErrTableLockedByOther{
    20228, "Cannot access table '%s' in exclusive mode. Table is open by another user"};
// A table is never replaced by creating one of its name.
inline constexpr TZDXError ZDXErrTableAlreadyExists{30454, "Table '%s' already exists"};
// The largest record a table may have, in bytes of its in-memory form: a record
// is copied whole into every record buffer, cache slot and journal entry, so a
// declared size beyond it is refused before anything is allocated.
inline constexpr std::int64_t ZDXMaxRecordSize = 1 << 24;
inline constexpr TZDXError ZDXErrRecordSizeLimit{
    30500, "Cannot create table '%s' with field: %s %s(%d). A record holds at most %d bytes"};

// --- table transfer (ZDXTableTransfer) ------------------------------------------
inline constexpr TZDXError ZDXErrFieldTypeNotSupported{
    10499,
    "Field type not supported in this version of Hostkit. Use higher version of Hostkit or change field data "
    "type. Table name: \"%s\", field name: \"%s\""};
inline constexpr TZDXError ZDXErrNilImportTable{10259, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrNilExportTable{10262, ZDXTextTableNilPointer};
inline constexpr TZDXError ZDXErrCopyFieldNotCreated{
    20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created."};
inline constexpr TZDXError ZDXErrCopyTableIntoItself{30447, "Cannot copy table '%s.%s' into it self"};
inline constexpr TZDXError ZDXErrCopyTableExists{30448, "Table '%s.%s' already exists"};
inline constexpr TZDXError ZDXErrCopyMemoryTableExists{10515, "Table '%s.%s' already exists"};
inline constexpr TZDXError ZDXErrCopyCreateTable{30450, "Create table '%s.%s' error: '%s'"};
// A copy, import or restructure that failed after records were written in its one
// transaction, and whose commit of those records failed too: nothing of it stays.
inline constexpr TZDXError ZDXErrCopyNotKept{
    30455, "%s. The records written before could not be kept either: %s"};

// --- export as an SQL script (ZDXTableExportToSql)
// A value the dialect has no literal for (NaN, an infinity, a column bound no
// integer stands for) is not written.
inline constexpr TZDXError ZDXErrExportNoLiteral{
    30580, "Cannot export field '%s' of table '%s': the value %s has no literal in SQL"};

// --- batch move (ZDXTableBatchMove)
// Raised at the end of a batch move that left records out.
inline constexpr TZDXError ZDXErrBatchMoveInsertFailed{
    30581, "Batch move into table '%s': %d record(s) could not be inserted. First error: %s"};
// The index a synchronisation matched records through is not among the
// destination's index definitions, so its key is unknown.
inline constexpr TZDXError ZDXErrBatchMoveNoIndex{30582, "Batch move: index '%s' of table '%s' not found"};

// --- database maintenance (ZDXDatabaseMaintenance) -------------------------------
inline constexpr TZDXError ZDXErrNotEnoughFreeSpace{
    20303, "There is not enough free space on drive to perform required operation with the database file."};
inline constexpr TZDXError ZDXErrRebuildCreateDatabase{30449, "%s"};
inline constexpr TZDXError ZDXErrRebuildCopyTable{20199, "Problem occured while copying table '%s': '%s'"};
inline constexpr TZDXError ZDXErrOperationFailed{30456, "Operation %s failed: %s"};
inline constexpr TZDXError ZDXErrMaxConnectionsNotPositive{20274, "MaxConnections value must be positive ( >= 0)"};
// A rebuild whose new file saw any write or flush fail is given up before the
// new file takes the database's place, whatever errors it was told to ignore: an
// ignored error may only ever skip what the source cannot give.
inline constexpr TZDXError ZDXErrRebuildWriteFailed{
    30584, "Cannot write the new database file %s: %s. The database was not changed"};
// An executable database is never written over the file it is made from.
inline constexpr TZDXError ZDXErrExecutableOverSource{
    30457, "Cannot make executable database '%s': it is the database or the program stub"};

// --- query component (ZDXQuery) ---------------------------------------------------
inline constexpr TZDXError ZDXErrQueryNoSQL{20034, "No SQL statement available"};
inline constexpr TZDXError ZDXErrQueryOpenPrepare{30141,
                                                  "Cannot perform this operation on an open dataset"};
inline constexpr TZDXError ZDXErrQueryShortSQL{30142, "No SQL statement available"};
// Open shows the result of one query; a script of several commands runs with ExecSQL.
inline constexpr TZDXError ZDXErrQueryOpenScript{
    30542, "Open runs one query, but the SQL text holds %d commands; run a script with ExecSQL"};
