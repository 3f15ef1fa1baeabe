// The native errors of the dataset units of the access components (definitions,
// dataset core, field access, BLOB stream): every code with the text it is raised
// with. Codes and texts are fixed: callers and logs rely on them.
//
// Adding errors: append to the block of the unit, named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"

// Shared texts: many codes below reuse one of these five, so a log tells the failing operation by
// its code, not by its text.
inline constexpr char ZDXTextDataSetNilPointer[] = "Nil pointer occured";
// Raised with the post, add-record and delete codes below when the dataset is closed.
inline constexpr char ZDXTextDataSetNotOpened[] = "Dataset is not opened";
// The text of ZDXErrPostNotEditing and ZDXErrAddRecordNotInserting.
inline constexpr char ZDXTextNotInsertOrEdit[] = "Dataset is not in insert or edit mode";
// The read-only text of the post, add-record, delete and BLOB codes.
inline constexpr char ZDXTextDataSetReadOnly[] = "Dataset is in read only mode";
// Its wording differs from ZDXTextNotInsertOrEdit, and both are kept as they are because the texts
// are fixed.
inline constexpr char ZDXTextNotEditOrInsert[] = "Dataset not in edit or insert mode";

// --- advanced definitions and their conversions
inline constexpr TZDXError ZDXErrAdvFieldNotFound{30349, "Field '%s' not found"};
// Thrown by TZDXAdvIndexDefs::DeleteIndexDef with the requested index name in %s.
inline constexpr TZDXError ZDXErrAdvIndexNotFound{20190, "Index '%s' not found"};
// Thrown by FillZDXIndexDef when the index name is empty, with an empty argument, before the index
// definition is touched.
inline constexpr TZDXError ZDXErrInvalidIndexName{20048, "Invalid index name '%s'"};
// Thrown by FillZDXIndexDef when the field list text is empty. Its argument is empty too, so the
// message ends in ''.
inline constexpr TZDXError ZDXErrIndexFieldListEmpty{20049, "Cannot find index field '%s'"};
// Thrown by FillZDXIndexDef with the listed column name that the table's field definitions do not
// hold.
inline constexpr TZDXError ZDXErrIndexFieldUnknown{20050, "Cannot find index field '%s'"};
// Thrown by CheckConstraintsForAdvFieldDefs when a NOT NULL constraint names a column object ID
// that is absent from the table; %d is that ID.
inline constexpr TZDXError ZDXErrNotNullColumnNotFound{30032, "Field #%d not found"};
// The same case for a CHECK constraint. The text is identical, so only the code tells the two
// apart.
inline constexpr TZDXError ZDXErrCheckColumnNotFound{30031, "Field #%d not found"};
// Thrown by CheckConstraintsForAdvFieldDefs for any constraint kind other than primary key,
// unique, NOT NULL and CHECK.
inline constexpr TZDXError ZDXErrAdvConstraintNotImplemented{30039, "Not implemented yet"};

// --- dataset core
inline constexpr TZDXError ZDXErrCreateTableHandle{20001, "Error creating table handle"};
inline constexpr TZDXError ZDXErrCannotRetrieveRecord{10026, "Cannot retrieve record"};
inline constexpr TZDXError ZDXErrCannotFindIndex{10325, "Cannot find index %s"};
// Post, AddRecord and Delete each have their own codes for the same checks: not opened, not
// editing or inserting, and read only.
inline constexpr TZDXError ZDXErrPostNotOpened{10029, ZDXTextDataSetNotOpened};
inline constexpr TZDXError ZDXErrPostNotEditing{10030, ZDXTextNotInsertOrEdit};
inline constexpr TZDXError ZDXErrPostReadOnly{10032, ZDXTextDataSetReadOnly};
inline constexpr TZDXError ZDXErrAddRecordNotOpened{10075, ZDXTextDataSetNotOpened};
inline constexpr TZDXError ZDXErrAddRecordNotInserting{10076, ZDXTextNotInsertOrEdit};
inline constexpr TZDXError ZDXErrAddRecordReadOnly{10077, ZDXTextDataSetReadOnly};
// Delete has no not-editing code; it has only the closed and read-only checks.
inline constexpr TZDXError ZDXErrDeleteNotOpened{10068, ZDXTextDataSetNotOpened};
inline constexpr TZDXError ZDXErrDeleteReadOnly{10069, ZDXTextDataSetReadOnly};
// "Nil pointer occured" of the dataset core, one code per operation.
inline constexpr TZDXError ZDXErrNilInitKeyBuffer{10280, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilAllocKeyBuffers{10281, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilResetCursorRange{10287, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilClearCalcFieldsBuffer{10039, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilClearCalcFields{10040, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetRecord{10041, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetRecNo{10042, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetRecNo{10043, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalFirst{10044, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalLast{10045, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetToRecord{10046, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetToRecordBuffer{10047, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalPost{10048, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilAllocRecordBuffer{10052, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilFreeRecordBuffer{10053, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalInitRecord{10054, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetRecordSize{10055, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetRecordCount{10056, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetBookmarkFlag{10057, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetBookmarkData{10058, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetBookmarkDataBuffer{10061, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetBookmarkFlagBuffer{10059, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetBookmarkFlag{10060, ZDXTextDataSetNilPointer};
// 10034 to 10038 sit here beside 10059 and 10060, because these codes follow no numeric order.
// Find a code by its name.
inline constexpr TZDXError ZDXErrNilGetBookmarkDataBuffer{10034, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetBookmarkDataData{10035, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetBookmarkData{10036, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGotoBookmarkData{10037, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGotoBookmark{10038, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilCompareBookmarks{10063, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalEdit{10065, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalEditBuffer{10067, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalCancel{10066, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalDelete{10070, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalDeleteBuffer{10071, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilInternalAddRecord{10078, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilIsDistinctApplied{10326, ZDXTextDataSetNilPointer};

// --- field access and BLOB stream
inline constexpr TZDXError ZDXErrSetFieldNotEditing{10007, ZDXTextNotEditOrInsert};
inline constexpr TZDXError ZDXErrKeyFieldNotInIndex{20019, "Field %s is not in the current index"};
// The BLOB checks have their own not-editing code and two read-only codes, 10106 and 10107.
inline constexpr TZDXError ZDXErrBlobNotEditing{10111, ZDXTextNotEditOrInsert};
inline constexpr TZDXError ZDXErrBlobStreamReadOnly{10106, ZDXTextDataSetReadOnly};
inline constexpr TZDXError ZDXErrBlobReadOnly{10107, ZDXTextDataSetReadOnly};
// Field data, BLOB and field value access each raise the nil-pointer text under codes of their
// own.
inline constexpr TZDXError ZDXErrNilGetFieldData{10050, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetFieldData{10051, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilBlob{10108, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilGetFieldValue{10315, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetFieldValue{10316, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilCopyFieldValue{10500, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilCopyFieldValueDest{10503, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilCopyFieldValueDestCursor{10504, ZDXTextDataSetNilPointer};
// A value holds at most 2^31 - 1 bytes.
inline constexpr TZDXError ZDXErrBlobTooLarge{10315, "BLOB of %d bytes is too large for a value"};

// --- filters, locate and provider support
inline constexpr TZDXError ZDXErrLocateClosed{10271, "Cannot perform LOCATE on a closed dataset"};
// Filter, locate and projection operations raise the nil-pointer text under codes from 10266 to
// 10381.
inline constexpr TZDXError ZDXErrNilSetFilterData{10266, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetFiltered{10267, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilFindRecord{10268, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilActivateFilters{10269, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilDeactivateFilters{10270, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetOnFilterRecord{10275, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilSetSQLFilter{10300, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilApplyProjection{10320, ZDXTextDataSetNilPointer};
inline constexpr TZDXError ZDXErrNilIsIndexSelected{10381, ZDXTextDataSetNilPointer};
