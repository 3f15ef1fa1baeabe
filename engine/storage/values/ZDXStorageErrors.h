// The native errors of the storage engine: every code with the text it is raised
// with, grouped by the unit that raises it. Codes and texts are fixed: callers and
// stored logs rely on them, so an entry is never renumbered or reworded. One code
// may appear under several names where the unit raises it with different texts; a
// Text* constant is a text that several codes share. The stored forms' read and
// write codes carry the stream texts of ZDXFoundationErrors.h; a damaged value
// read there raises the same code with ZDXTextInvalidInMetadata.
//
// Adding errors: append a block for the unit (a comment line naming it, then its
// entries), named ZDXErr<What>.
//
// Thread safety: constants only.
#pragma once

#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXFoundationErrors.h"

// --- shared texts ---------------------------------------------------------------

inline constexpr char ZDXTextNilPointer[] = "Nil pointer occured";
// Takes no format arguments, so it is raised word for word. ZDXErrVariantIsNull (30016) and
// ZDXErrConvertValueIsNull (30140) both carry it, so only the code tells a null variant read
// directly from a null met during a conversion.
inline constexpr char ZDXTextValueIsNull[] = "Value is Null";
// The single %s takes the name of the type that was met. ZDXTypes (30289), ZDXStrUtils (30050) and
// ZDXVariantConvert (30047) all raise it, so the code, not the text, shows which unit hit the
// type.
inline constexpr char ZDXTextUnknownDataType[] = "Unknown DataType: '%s'";
// The two %d are, in order, the number that was asked for and the count it was checked against.
// For example, FieldNo 7 against 5 fields reads "FieldNo = 7, FieldCount = 5". Field data, cursor
// and local copy and BLOB code raise it, each under its own code.
inline constexpr char ZDXTextInvalidFieldNumber[] =
    "Invalid field number - FieldNo = %d, FieldCount = %d";
// L1 and L2 are the lengths of the two lists compared, first list first. Index definition and
// index search code raise it when a list of flags does not have one entry per field name, and
// cursor projection code raises it for two projection lists.
inline constexpr char ZDXTextDifferentListLengths[] =
    "Error - different list lengths. L1 = %d, L2 = %d";
// The first %d is the bit number asked for and the second is the number of bits the array holds.
// Get, set, position and rank each raise it under their own code: 10394, 10395, 10428 and 10429.
inline constexpr char ZDXTextInvalidBitNo[] = "Invalid bit no = %d, number of bits = %d";
// %s is the type's name. Two field-definition codes share it, and they say which type had no
// supported form: 30007 for the storage type, 30008 for the declared type.
inline constexpr char ZDXTextUnsupportedDataType[] = "Unsupported data type '%s'";
// %s names the operator. Add, subtract, multiply and divide raise it as 30124 to 30127, in that
// order, so the code alone tells which arithmetic operator met the non-numeric value.
inline constexpr char ZDXTextNonNumericArgument[] = "Non-numeric argument in numeric operator '%s'";
// The first %s is the type converted from and the second is the type converted to.
// ZDXErrConvertValue (30051) and ZDXErrConvertTypes (30052) both use it, and only the code tells
// them apart.
inline constexpr char ZDXTextCannotCast[] = "Cannot cast from '%s' to '%s'";
// %s receives the variant type as text. Code 30113 is raised for an unsupported kind and 30114 for
// an unsupported type, with the same wording.
inline constexpr char ZDXTextUnsupportedVariantType[] = "Unsupported Variant Type %s";
// %s names the item that was read and %d is the value found for it. The text states that the read
// itself succeeded and the value was rejected, which is unlike the stream read texts raised with
// the same codes.
inline constexpr char ZDXTextInvalidInMetadata[] = "Invalid %s %d in the table metadata stream";
// It takes three arguments in order: the name, its length in bytes, and the byte limit. Both
// numbers count bytes, not characters.
inline constexpr char ZDXTextNameTooLong[] =
    "The name '%s' is too long to be stored: %d bytes, at most %d";
// Takes no arguments. Constraint kinds, foreign keys and several engine branches share it under
// separate codes (30035, 30036 to 30038, 30040, 30058), so the code is the only clue to which path
// raised it.
inline constexpr char ZDXTextNotImplemented[] = "Not implemented yet";
// Use this form when the caller has a field name. ZDXTextFieldNoNotFound below is for when it has
// only a number; the constraint and autoinc codes pick one or the other.
inline constexpr char ZDXTextFieldNameNotFound[] = "Field '%s' not found";
inline constexpr char ZDXTextFieldNoNotFound[] = "Field #%d not found";
// Has the same meaning as ZDXTextNilPointer but different wording. The constant used by each error
// fixes which of the two texts a log shows, so the two are not interchangeable in stored logs.
inline constexpr char ZDXTextPointerIsNil[] = "Pointer is nil";
// Takes no arguments. The record index and page index codes that act without a tree (20119 to
// 20127, 20293) raise it, as do several page-chain lookups, each under its own code.
inline constexpr char ZDXTextInvalidPageNumber[] = "Invalid page number";
inline constexpr char ZDXTextPageAllocationNotReleased[] = "Page allocation not released";
// The base (10131), disk (20128), memory (10025) and temporary (10132) engines all refuse a table
// definition with no fields using this text. The disk engine also uses it under 20142 when it has
// no disk record layout.
inline constexpr char ZDXTextNoFieldsSpecified[] =
    "Error creating table - no fields were specified";
// Raised under 20201 when the table lock list is not empty, and under 20234 when read or write
// locks are left.
inline constexpr char ZDXTextTableLocksLeft[] = "Some table locks still exist";
// The memory engine (10011) and the temporary engine (10124) each raise it for a record layout of
// zero bytes.
inline constexpr char ZDXTextRecordSizeZero[] = "Invalid record size = 0";
inline constexpr char ZDXTextInvalidKeyPath[] = "Invalid index key path";
inline constexpr char ZDXTextInvalidSessionID[] = "Invalid Session ID";
inline constexpr char ZDXTextInternalIndexError[] = "Internal index error";
// PageNo comes first and then EntryNo. The left-link (20033) and right-link (20034) checks of the
// index integrity walk both use it.
inline constexpr char ZDXTextInvalidLeafLink[] =
    "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d";
inline constexpr char ZDXTextIndexPageEmpty[] = "Index error: page is empty";
inline constexpr char ZDXTextIndexEntryNotFound[] =
    "Index error: cannot delete entry. Entry not found";
inline constexpr char ZDXTextIndexNameNotFound[] = "Index '%s' not found";
// Page number first, then page type. The page cache's ZDXErrReadingPage and the page manager's
// ZDXErrPMSynchronizeRead both raise it as 20299.
inline constexpr char ZDXTextReadingPage[] =
    "Error reading database file page. Page No: %d, type %d";
inline constexpr char ZDXTextRetrievingRecord[] = "Error retrieving record";
inline constexpr char ZDXTextRecNoPastCount[] = "Cannot set RecNo greater than RecordCount";
// The first %s is the field being renamed and the second is the new name that already belongs to
// another field. Cursor (30346) and table (30344) renames both use it.
inline constexpr char ZDXTextFieldRenameExists[] =
    "Cannot rename field '%s'. Field '%s' already exists";

// --- ZDXTypes ----------------------------------------------------------------

inline constexpr TZDXError ZDXErrTypesUnknownDataType{30289, ZDXTextUnknownDataType};

// --- ZDXStrUtils -------------------------------------------------------------

inline constexpr TZDXError ZDXErrStrUtilsUnknownDataType{30050, ZDXTextUnknownDataType};

// --- ZDXDateFormat -----------------------------------------------------------

inline constexpr TZDXError ZDXErrDateFormatAmPmExpected{30129,
                                                        "AM/PM word expected, but '%s' found"};

// --- ZDXVariant --------------------------------------------------------------

inline constexpr TZDXError ZDXErrVariantBufferSizeExceeded{20056, "Buffer size exceeded"};
// Each part of a stored value gets its own write code, from 10179 to 10182: type, null flag, size
// and data. The matching read codes run from 10183 to 10186, so a read code is its write code plus
// 4.
inline constexpr TZDXError ZDXErrVariantWriteType{10179, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrVariantWriteNull{10180, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrVariantWriteSize{10181, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrVariantWriteData{10182, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrVariantReadType{10183, ZDXTextCannotReadFromStream};
// Shares 10183 with ZDXErrVariantReadType, so a caller that matches only on the code sees a type
// byte that was read but is unknown the same way as a type byte that could not be read. %d is the
// type value found.
inline constexpr TZDXError ZDXErrVariantUnknownType{10183,
                                                    "Unknown value type %d in the value stream"};
inline constexpr TZDXError ZDXErrVariantReadNull{10184, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrVariantReadSize{10185, ZDXTextCannotReadFromStream};
// Shares 10185 with the size read. %d is the size found and %s is the name of the type it was
// stored for.
inline constexpr TZDXError ZDXErrVariantInvalidSize{
    10185, "Invalid value size %d for type '%s' in the value stream"};
inline constexpr TZDXError ZDXErrVariantReadData{10186, ZDXTextCannotReadFromStream};
// Shares 10186 with the data read. It is raised when the text's bytes were read but no terminator
// was found in them.
inline constexpr TZDXError ZDXErrVariantUnterminatedText{
    10186, "Text value without terminator in the value stream"};
inline constexpr TZDXError ZDXErrVariantIsNull{30016, ZDXTextValueIsNull};
inline constexpr TZDXError ZDXErrVariantUnsupportedKind{30113, ZDXTextUnsupportedVariantType};
inline constexpr TZDXError ZDXErrVariantUnsupportedType{30114, ZDXTextUnsupportedVariantType};
// %s is the type name of the value that could not be negated.
inline constexpr TZDXError ZDXErrVariantInvertNonNumeric{
    30123, "Cannot invert value with non-numeric type '%s'"};
// The operator codes follow one after another: add 30124, subtract 30125, multiply 30126, divide
// 30127. The %s of the shared text receives the operator.
inline constexpr TZDXError ZDXErrVariantAddNonNumeric{30124, ZDXTextNonNumericArgument};
inline constexpr TZDXError ZDXErrVariantSubtractNonNumeric{30125, ZDXTextNonNumericArgument};
inline constexpr TZDXError ZDXErrVariantMultiplyNonNumeric{30126, ZDXTextNonNumericArgument};
inline constexpr TZDXError ZDXErrVariantDivideNonNumeric{30127, ZDXTextNonNumericArgument};
// %s receives the description of what went wrong in the division. The code stays 30128 whatever
// the cause.
inline constexpr TZDXError ZDXErrVariantDivision{30128, "Division error: %s"};

// --- ZDXVariantConvert -------------------------------------------------------

inline constexpr TZDXError ZDXErrConvertIncompatibleCompare{
    30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'"};
// %d is the return code that the conversion did not recognise.
inline constexpr TZDXError ZDXErrConvertUnknownReturnCode{30045, "Unknown return code: %d"};
// A fixed message with no arguments. It has to keep its wording, including the file name it
// mentions.
inline constexpr TZDXError ZDXErrConvertNoUnicode{
    30046,
    "Unicode is not supported by your version of  Windows. Please put the file unicows.dll into "
    "the folder of the application."};
inline constexpr TZDXError ZDXErrConvertUnknownDataType{30047, ZDXTextUnknownDataType};
// Has the same text as ZDXErrConvertTypes (30052). 30051 marks the failure as belonging to a value
// and 30052 to a pair of types, with source and target type names in that order.
inline constexpr TZDXError ZDXErrConvertValue{30051, ZDXTextCannotCast};
inline constexpr TZDXError ZDXErrConvertTypes{30052, ZDXTextCannotCast};
// Has the same text as ZDXErrVariantIsNull but is raised from the conversion unit as 30140.
inline constexpr TZDXError ZDXErrConvertValueIsNull{30140, ZDXTextValueIsNull};

// --- ZDXTypesArrays ----------------------------------------------------------

inline constexpr TZDXError ZDXErrBitsGetInvalidBitNo{10394, ZDXTextInvalidBitNo};
inline constexpr TZDXError ZDXErrBitsSetInvalidBitNo{10395, ZDXTextInvalidBitNo};
// A bit array stores its bit count, then the count of set bits, then the bits. Writes fail as
// 10398, 10427 and 10400, and reads as 10401, 10426 and 10402.
inline constexpr TZDXError ZDXErrBitsWriteBitCount{10398, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrBitsWriteNonZeroCount{10427, ZDXTextCannotWriteToStream};
// Takes no arguments. It is raised for a null pointer reaching the bit-array code.
inline constexpr TZDXError ZDXErrBitsNilPointer{10399, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrBitsWriteBits{10400, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrBitsReadBitCount{10401, ZDXTextCannotReadFromStream};
// Shares 10401 with the bit-count read. %d is the count that was read and then rejected.
inline constexpr TZDXError ZDXErrBitsInvalidBitCount{10401, "Invalid number of bits = %d"};
inline constexpr TZDXError ZDXErrBitsReadBits{10402, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrBitsReadNonZeroCount{10426, ZDXTextCannotReadFromStream};
// Shares 10426 with the set-bit-count read. The first %d is the set-bit count stored and the
// second is the number of bits.
inline constexpr TZDXError ZDXErrBitsInvalidNonZeroCount{
    10426, "Invalid number of set bits = %d, number of bits = %d"};
// Also 10426. It compares the stored count of set bits with a recount: for example, stored 5 and
// counted 4 reads "set bits = 5, counted = 4".
inline constexpr TZDXError ZDXErrBitsNonZeroCountMismatch{
    10426, "Invalid number of set bits = %d, counted = %d"};
inline constexpr TZDXError ZDXErrBitsInvalidBitPosition{10428, ZDXTextInvalidBitNo};
inline constexpr TZDXError ZDXErrBitsRankInvalidBitNo{10429, ZDXTextInvalidBitNo};

// --- ZDXBaseDefs: definitions and their stored form --------------------------

inline constexpr TZDXError ZDXErrFieldDefNoStorageType{30007, ZDXTextUnsupportedDataType};
inline constexpr TZDXError ZDXErrFieldDefNoDeclaredType{30008, ZDXTextUnsupportedDataType};
// The first %s is the method's name and the second is the class that lacks it.
inline constexpr TZDXError ZDXErrDefsNotOverridden{
    30339, "The method '%s' is not overrided in class '%s'"};
// %s receives the name that occurs twice in the list.
inline constexpr TZDXError ZDXErrDefsDuplicateName{10424, "Duplicate field name %s"};
// Index definitions check two lists against the field names: 10278 for the ascending/descending
// list and 10279 for the case list. The text gets the two lengths.
inline constexpr TZDXError ZDXErrIndexDefAscDescLength{10278, ZDXTextDifferentListLengths};
inline constexpr TZDXError ZDXErrIndexDefCaseLength{10279, ZDXTextDifferentListLengths};
// An index search needs three lists: field names (10389), ascending/descending flags (10390) and
// case flags (10391). A missing list raises its own code.
inline constexpr TZDXError ZDXErrFindIndexNoFieldNames{10389, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrFindIndexNoAscDesc{10390, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrFindIndexNoCaseList{10391, ZDXTextNilPointer};
// The length checks of the index search use 10276 and 10277. These differ from the definition's
// 10278 and 10279, so a log shows whether a definition or a search had the mismatched lists.
inline constexpr TZDXError ZDXErrFindIndexAscDescLength{10276, ZDXTextDifferentListLengths};
inline constexpr TZDXError ZDXErrFindIndexCaseLength{10277, ZDXTextDifferentListLengths};
// %d is the stored constraint type number that matched no known kind.
inline constexpr TZDXError ZDXErrConstraintUnknownType{30316, "Unknown Constraint Type: '%d'"};
inline constexpr TZDXError ZDXErrConstraintNotImplemented{30035, ZDXTextNotImplemented};
// A definition's name is stored as a length and then its bytes, and the object id has its own
// entry. The reads raise 10166, 10167 and 10169, and the writes raise 10164, 10165 and 10168.
inline constexpr TZDXError ZDXErrObjectDefReadNameLength{10166, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrObjectDefReadName{10167, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrObjectDefReadObjectID{10169, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrObjectDefWriteNameLength{10164, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrObjectDefWriteName{10165, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrObjectDefWriteObjectID{10168, ZDXTextCannotWriteToStream};
// A field definition has read codes in stored-part order: type 10187, declared type 10188, size
// 10189, then BLOB algorithm, mode and block size at 10192 to 10194.
inline constexpr TZDXError ZDXErrFieldDefReadType{10187, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadDeclaredType{10188, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadSize{10189, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadBLOBAlgorithm{10192, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadBLOBMode{10193, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadBLOBBlockSize{10194, ZDXTextCannotReadFromStream};
// The autoinc reads run from 30407 to 30411: increment, initial, min, max, cycled. The writes run
// from 30412 to 30416 in the same order, so a write code is the read code plus 5; for example, max
// reads as 30410 and writes as 30415.
inline constexpr TZDXError ZDXErrFieldDefReadAutoincIncrement{30407, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadAutoincInitial{30408, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadAutoincMin{30409, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadAutoincMax{30410, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrFieldDefReadAutoincCycled{30411, ZDXTextCannotReadFromStream};
// The field-definition write codes sit 17 below the matching read codes: type 10170 against 10187,
// size 10172 against 10189, and BLOB mode 10176 against 10193.
inline constexpr TZDXError ZDXErrFieldDefWriteType{10170, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteDeclaredType{10171, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteSize{10172, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteBLOBAlgorithm{10175, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteBLOBMode{10176, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteBLOBBlockSize{10177, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteAutoincIncrement{30412, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteAutoincInitial{30413, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteAutoincMin{30414, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteAutoincMax{30415, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrFieldDefWriteAutoincCycled{30416, ZDXTextCannotWriteToStream};
// For an index definition, the type, unique, primary, column count and root page are read as 10349
// to 10353 and written as 10344 to 10348, so read = write + 5; for example, the root page is 10353
// and 10348.
inline constexpr TZDXError ZDXErrIndexDefReadType{10349, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadUnique{10350, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadPrimary{10351, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadColumnCount{10352, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadRootPage{10353, ZDXTextCannotReadFromStream};
// For each column, the name length, name, descending flag and case flag are read as 10358 to 10361
// and written as 10354 to 10357, so read = write + 4 here; the name length is 10358 and 10354.
inline constexpr TZDXError ZDXErrIndexDefReadColumnNameLength{10358, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadColumnName{10359, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadDescending{10360, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefReadCaseInsensitive{10361, ZDXTextCannotReadFromStream};
// The max indexed size is the exception: read is 20168 and write is 20169, which is one above.
inline constexpr TZDXError ZDXErrIndexDefReadMaxIndexedSize{20168, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrIndexDefWriteType{10344, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteUnique{10345, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWritePrimary{10346, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteColumnCount{10347, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteRootPage{10348, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteColumnNameLength{10354, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteColumnName{10355, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteDescending{10356, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteCaseInsensitive{10357, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefWriteMaxIndexedSize{20169, ZDXTextCannotWriteToStream};
// A NOT NULL constraint stores the object ids of its schema, table and column, then each name as a
// count followed by the name. Each read code is its write code plus 9; for example, schema object
// id is 10249 against 10240.
inline constexpr TZDXError ZDXErrNotNullReadSchemaObjectID{10249, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadTableObjectID{10250, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadColumnObjectID{10251, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadSchemaNameCount{10252, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadSchemaName{10253, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadTableNameCount{10254, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadTableName{10255, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadColumnNameCount{10256, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullReadColumnName{10257, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrNotNullWriteSchemaObjectID{10240, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteTableObjectID{10241, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteColumnObjectID{10242, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteSchemaNameCount{10243, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteSchemaName{10244, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteTableNameCount{10245, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteTableName{10246, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteColumnNameCount{10247, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrNotNullWriteColumnName{10248, ZDXTextCannotWriteToStream};
// For CHECK constraints, the object-id reads 10230 to 10232 sit 3 above the writes 10227 to 10229.
// The name reads 10233 to 10238 sit 12 above the writes 10221 to 10226; for example, the column
// name is 10238 against 10226.
inline constexpr TZDXError ZDXErrCheckReadSchemaObjectID{10230, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadTableObjectID{10231, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadColumnObjectID{10232, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadSchemaNameCount{10233, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadSchemaName{10234, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadTableNameCount{10235, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadTableName{10236, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadColumnNameCount{10237, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckReadColumnName{10238, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrCheckWriteSchemaObjectID{10227, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteTableObjectID{10228, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteColumnObjectID{10229, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteSchemaNameCount{10221, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteSchemaName{10222, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteTableNameCount{10223, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteTableName{10224, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteColumnNameCount{10225, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrCheckWriteColumnName{10226, ZDXTextCannotWriteToStream};
// A UNIQUE constraint also stores an index object id, an index name and a column count ahead of
// the per-column object id and name. Each step has its own read code, listed here in the order of
// the name parts.
inline constexpr TZDXError ZDXErrUniqueReadSchemaObjectID{30303, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadTableObjectID{30304, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadIndexObjectID{30317, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadSchemaNameCount{30305, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadSchemaName{30306, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadTableNameCount{30307, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadTableName{30308, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadIndexNameCount{30321, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadIndexName{30322, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadColumnCount{30309, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadColumnObjectID{30310, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadColumnNameCount{30311, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueReadColumnName{30312, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrUniqueWriteSchemaObjectID{30313, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteTableObjectID{30314, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteIndexObjectID{30318, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteSchemaNameCount{30315, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteSchemaName{30316, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteTableNameCount{30317, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteTableName{30318, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteIndexNameCount{30323, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteIndexName{30324, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteColumnCount{30319, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteColumnObjectID{30320, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteColumnNameCount{30321, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrUniqueWriteColumnName{30322, ZDXTextCannotWriteToStream};
// Codes for the count that precedes a definition list: 10159 on read and 10158 on write. The index
// definition list writes its count under 10343.
inline constexpr TZDXError ZDXErrDefsReadCount{10159, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrDefsWriteCount{10158, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrIndexDefsWriteCount{10343, ZDXTextCannotWriteToStream};
// Constraint lists store a type before each constraint: 10220 on read and 10219 on write. A type
// that is read but unknown raises ZDXErrConstraintUnknownType.
inline constexpr TZDXError ZDXErrConstraintDefsReadType{10220, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrConstraintDefsWriteType{10219, ZDXTextCannotWriteToStream};

// --- ZDXPage: page cache and page manager -------------------------------------

inline constexpr TZDXError ZDXErrPageBufferNil{20038, "Invalid page buffer. Buffer is Nil"};
// Takes no arguments. It is raised when a page change breaks the page cache's rules.
inline constexpr TZDXError ZDXErrInvalidPageModification{20039, "Invalid page modification"};
inline constexpr TZDXError ZDXErrInvalidPageNumber{20064, ZDXTextInvalidPageNumber};
// Applying a page raises 20085 when the page is not dirty and 20086 when it is in use. Cancelling
// raises 20087 and 20088 in the same two cases.
inline constexpr TZDXError ZDXErrApplyPageNotDirty{20085, "Invalid page"};
inline constexpr TZDXError ZDXErrApplyPageInUse{20086, "Cannot write used page"};
inline constexpr TZDXError ZDXErrCancelPageNotDirty{20087, "Invalid index page"};
inline constexpr TZDXError ZDXErrCancelPageInUse{20088, "Cannot remove used page"};
// Raised when a session reaches for a page that another session's work holds.
inline constexpr TZDXError ZDXErrPageUsedByOtherSession{20090, "Page is used by other session"};
inline constexpr TZDXError ZDXErrNonCommittedPages{20097, "Cannot free non-committed pages"};
inline constexpr TZDXError ZDXErrSessionPagesNotReleased{20152, "Some session pages not released"};
// Expected page type first, then the type found, both as numbers.
inline constexpr TZDXError ZDXErrInvalidPageType{
    20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d"};
// The sorted page list was asked to delete from an empty array. The text names the class and
// method, so it reads the same wherever the list is used.
inline constexpr TZDXError ZDXErrSortedListEmpty{20165,
                                                 "TSortedPageList.Delete - no elements in array!"};
// %d is the key that was not found and the second %d is how many items the list held.
inline constexpr TZDXError ZDXErrSortedListKeyNotFound{
    20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d"};
inline constexpr TZDXError ZDXErrPageNotFound{20167, "Page not found"};
// Has the same code (20186) and text as ZDXErrTablePagesCacheSessionID, so a log cannot tell the
// page cache from the table pages cache.
inline constexpr TZDXError ZDXErrInvalidSessionID{20186, ZDXTextInvalidSessionID};
inline constexpr TZDXError ZDXErrReadingPage{20299, ZDXTextReadingPage};

// --- ZDXBaseEngineFieldManager ---------------------------------------------------

inline constexpr TZDXError ZDXErrAutoincMaxExceeded{20160,
                                                    "Autoinc max value exceeded for field '%s'"};
// %s is the sequence name. The text tells the caller which call has to come first: GetNextVal
// fills the session's last value.
inline constexpr TZDXError ZDXErrNoSequenceLastValue{
    30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first"};
// Both autoinc codes receive a field number in %d: 30402 when the field is missing and 30403 when
// its value is missing.
inline constexpr TZDXError ZDXErrAutoincFieldNotFound{30402, ZDXTextFieldNoNotFound};
inline constexpr TZDXError ZDXErrAutoincValueNotFound{30403, ZDXTextFieldNoNotFound};
// %s is the field name. A block size of zero is refused.
inline constexpr TZDXError ZDXErrBLOBBlockSize{10421, "BLOB block size should be > 0 for field %s"};
// It takes three %d: the number of counter values, the offset at which the damage was found, and
// the total bytes of the stored counters.
inline constexpr TZDXError ZDXErrDamagedAutoincCounters{
    20310, "Invalid autoincrement counters: %d values at offset %d of %d bytes"};

// --- ZDXBaseEngineRecordBitmap ---------------------------------------------------

inline constexpr TZDXError ZDXErrRecordBitmapNoTable{10425, ZDXTextNilPointer};

// --- ZDXBaseFieldData --------------------------------------------------------

inline constexpr TZDXError ZDXErrGetFieldInvalidFieldNo{10000, ZDXTextInvalidFieldNumber};
// Raised when a field read is handed no record buffer. Getting and setting a bad field number
// raise 10000 and 10004.
inline constexpr TZDXError ZDXErrGetFieldNilRecord{10003, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrSetFieldInvalidFieldNo{10004, ZDXTextInvalidFieldNumber};
// Comparing two fields names the missing side: 10122 for the first and 10123 for the second.
inline constexpr TZDXError ZDXErrCompareFieldsNilFirst{10122, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrCompareFieldsNilSecond{10123, ZDXTextNilPointer};

// --- ZDXBaseCursor -----------------------------------------------------------

inline constexpr TZDXError ZDXErrCursorGetFieldDataNo{10005, ZDXTextInvalidFieldNumber};
// Field-data get and set raise 10005 and 10006. The value get and set split by numbering: the
// visible field number raises 10317 or 20193, and the table field number raises 20191 or 20192.
inline constexpr TZDXError ZDXErrCursorSetFieldDataNo{10006, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrCursorGetValueVisibleNo{10317, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrCursorGetValueTableNo{20191, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrCursorSetValueTableNo{20192, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrCursorSetValueVisibleNo{20193, ZDXTextInvalidFieldNumber};
// Setting a projection checks in order that its lists match (10321), that it names at least one
// field (10322), and that each name exists (10323, whose %s is the missing name).
inline constexpr TZDXError ZDXErrCursorProjectionLengths{10321, ZDXTextDifferentListLengths};
inline constexpr TZDXError ZDXErrCursorProjectionEmpty{
    10322, "No fields were specified while setting projection"};
inline constexpr TZDXError ZDXErrCursorProjectionNoField{10323, "Cannot find field %s"};
// A cursor rename uses 30345 for a missing source field and 30346 for a name already in use. Table
// renames below use 30343 and 30344 with the same texts.
inline constexpr TZDXError ZDXErrCursorRenameNoField{30345, ZDXTextFieldNameNotFound};
inline constexpr TZDXError ZDXErrCursorRenameNameInUse{30346, ZDXTextFieldRenameExists};

// --- ZDXBaseEngine: table objects --------------------------------------------

inline constexpr TZDXError ZDXErrTableNoFields{10131, ZDXTextNoFieldsSpecified};
// %s is the table name. Renaming (10150) and deleting (20017) refuse a table that another dataset
// holds open.
inline constexpr TZDXError ZDXErrTableRenameOpen{
    10150, "Cannot rename table '%s'. Table is open by another dataset"};
// %d is the index id that was looked up.
inline constexpr TZDXError ZDXErrTableIndexIdNotFound{10324, "Cannot find index by ID = %d"};
inline constexpr TZDXError ZDXErrTableDeleteOpen{
    20017, "Cannot delete table '%s'. Table is open by another dataset"};
inline constexpr TZDXError ZDXErrTableForeignKey{30058, ZDXTextNotImplemented};
// Raised when locate is called with no expression.
inline constexpr TZDXError ZDXErrTableLocateNoExpression{10272, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableRenameFieldNotFound{30343, ZDXTextFieldNameNotFound};
inline constexpr TZDXError ZDXErrTableRenameFieldInUse{30344, ZDXTextFieldRenameExists};

// --- ZDXBaseEngine: scan conditions and the scan planner ----------------------

inline constexpr char ZDXTextCannotFindRecordPosition[] =
    "Cannot find record position in index %d, RecordID = %d %d";
// The first %d is the index id and the second is the condition count.
inline constexpr TZDXError ZDXErrScanInvalidCondition{
    10388, "Invalid scan condition - indexID = %d, count = %d"};
// ItemNo is the requested item and ItemCount is how many exist.
inline constexpr TZDXError ZDXErrScanInvalidItemNo{
    10413, "Invalid item number - ItemNo = %d, ItemCount = %d"};
inline constexpr TZDXError ZDXErrScanEmptyItem{10414, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrScanCostNoIndex{20058, ZDXTextPointerIsNil};
// The text tells the caller how to clear the condition: set Table.IndexName to an index whose
// fields are the search fields.
inline constexpr TZDXError ZDXErrScanKeySearchNoIndex{
    20258,
    "No active index is set for Key search. Set Table.IndexName to the index on search fields."};
inline constexpr TZDXError ZDXErrScanOrderNoIndex{20273, ZDXTextPointerIsNil};

// --- ZDXBaseEngine: scans and restricted-view navigation ------------------------

inline constexpr TZDXError ZDXErrScanNoRecordManager{10015, ZDXTextNilPointer};
// Opening a scan checks the record manager (10015), the record buffer (10016) and the index
// manager (10380). Each missing one raises its own code.
inline constexpr TZDXError ZDXErrScanNoRecordBuffer{10016, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrScanNoIndexManager{10380, ZDXTextNilPointer};
// The first %d is the condition number asked for and the second is the condition count.
inline constexpr TZDXError ZDXErrScanConditionNo{10382,
                                                 "Invalid condition number = %d, count = %d"};
// All five codes format the shared position text with the index number, then the two halves of the
// record id. The code tells which step of repositioning lost the record.
inline constexpr TZDXError ZDXErrScanNoCurrentPosition{10386, ZDXTextCannotFindRecordPosition};
inline constexpr TZDXError ZDXErrScanCurrentUnreadable{10387, ZDXTextCannotFindRecordPosition};
inline constexpr TZDXError ZDXErrScanPositionMoved{10414, ZDXTextCannotFindRecordPosition};
inline constexpr TZDXError ZDXErrScanCurrentMoved{10415, ZDXTextCannotFindRecordPosition};
inline constexpr TZDXError ZDXErrScanMatchNoPosition{10432, ZDXTextCannotFindRecordPosition};

// --- ZDXBaseEngineIndexManager -------------------------------------------------

inline constexpr TZDXError ZDXErrIndexManagerIndexNotFound{20018, "Index not found"};

// --- ZDXBaseEngineConstraintManager ---------------------------------------------

inline constexpr char ZDXTextCannotBeNull[] =
    "Constraint '%s' violated. Value in field '%s' cannot be null";
// A NOT NULL check raises 30024 when its field number is not found, and 30026 with the constraint
// and field names when the value is null.
inline constexpr TZDXError ZDXErrConstraintNotNullNoField{30024, ZDXTextFieldNoNotFound};
inline constexpr TZDXError ZDXErrConstraintNotNullViolated{30026, ZDXTextCannotBeNull};
inline constexpr TZDXError ZDXErrConstraintLinkColumnNoField{30027, ZDXTextFieldNameNotFound};
inline constexpr TZDXError ZDXErrConstraintCheckNoField{30028, ZDXTextFieldNoNotFound};
// The arguments are the constraint name, the field name, and the bound as text: the lower bound
// for 30029 and the upper bound for 30030.
inline constexpr TZDXError ZDXErrConstraintCheckBelowMin{
    30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'"};
inline constexpr TZDXError ZDXErrConstraintCheckAboveMax{
    30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'"};
// The check, link and auto-name branches each raise their own code (30036 to 30038) for a
// constraint kind they do not handle.
inline constexpr TZDXError ZDXErrConstraintCheckKindUnknown{30036, ZDXTextNotImplemented};
inline constexpr TZDXError ZDXErrConstraintLinkKindUnknown{30037, ZDXTextNotImplemented};
inline constexpr TZDXError ZDXErrConstraintAutoNameKindUnknown{30038, ZDXTextNotImplemented};
// %s is the constraint name. A primary key duplicate raises 30319 and a unique duplicate raises
// 30320.
inline constexpr TZDXError ZDXErrConstraintPrimaryDuplicate{
    30319, "Primary Key constraint '%s' violated. Duplicate found."};
inline constexpr TZDXError ZDXErrConstraintUniqueDuplicate{
    30320, "Constraint unique '%s' violated. Duplicate found."};
// %s is the index name. The primary and unique link steps raise 30325 and 30326 when the index is
// missing, and 30331 and 30332 when a field is missing.
inline constexpr TZDXError ZDXErrConstraintLinkPrimaryNoIndex{30325, ZDXTextIndexNameNotFound};
inline constexpr TZDXError ZDXErrConstraintLinkUniqueNoIndex{30326, ZDXTextIndexNameNotFound};
inline constexpr TZDXError ZDXErrConstraintPrimaryNoField{30329, ZDXTextFieldNoNotFound};
// A primary key whose values are null is refused with the same not-null text, and with the
// constraint and field names.
inline constexpr TZDXError ZDXErrConstraintPrimaryAllNull{30330, ZDXTextCannotBeNull};
inline constexpr TZDXError ZDXErrConstraintLinkPrimaryNoField{30331, ZDXTextFieldNameNotFound};
inline constexpr TZDXError ZDXErrConstraintLinkUniqueNoField{30332, ZDXTextFieldNameNotFound};

// --- ZDXDiskEngineFormat -----------------------------------------------------

inline constexpr char ZDXTextWrongPageType[] = "Wrong page type. Found '%s', but expecting: '%s'";
// %d is the page type number that matched no known type.
inline constexpr TZDXError ZDXErrUnknownPageType{30382, "Unknown Page Type: (%d)"};

// --- ZDXDiskEngineDatabaseFile ----------------------------------------------

// Raised with the code the caller gives: every read and write site of the engine
// has its own; a seek without one raises ZDXErrDBFileSetPosition.
inline constexpr char ZDXTextDBFileRead[] =
    "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
    "ErrorCode:%d. ErrorMessage: %s";
// The arguments in order are: file name, requested Position and Count, the file's actual position,
// its size, the OS error code, and the message. Position and FilePosition can differ, and the
// difference shows where the file really was.
inline constexpr char ZDXTextDBFileWrite[] =
    "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
    "ErrorCode:%d. ErrorMessage: %s";
// The argument order differs from the read and write texts: the target position comes first, then
// the file name, the current position and the size.
inline constexpr char ZDXTextDBFileSetPosition[] =
    "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d";
// 30375 is this system's own: a reopen that cannot take a held lock again.
inline constexpr TZDXError ZDXErrDBFileCreate{
    30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s"};
// Create (30361), delete (30362), open (30364) and close (30365) all take the file name, the OS
// error code and its message, in that order.
inline constexpr TZDXError ZDXErrDBFileDelete{
    30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileOpen{
    30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileClose{
    30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s"};
// %d is the mode value that matched no known access mode. 30367 does the same for share modes.
inline constexpr TZDXError ZDXErrDBFileAccessMode{30366, "Unknown Access mode: '%d'"};
inline constexpr TZDXError ZDXErrDBFileShareMode{30367, "Unknown Share mode: '%d'"};
// The arguments are the file name, the target size in bytes, the OS error code and the message.
inline constexpr TZDXError ZDXErrDBFileTruncate{
    30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileGetSize{
    30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileSetPosition{30372, ZDXTextDBFileSetPosition};
inline constexpr TZDXError ZDXErrDBFileGetPosition{
    30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileBlankName{30374, "Cannot create file with blank FileName"};
// The arguments are: file name, offset of the locked range, its length in bytes, OS error code,
// message.
inline constexpr TZDXError ZDXErrDBFileLocksLost{
    30375,
    "Cannot keep the locks of file '%s' after reopening it: the range at %d (%d bytes) "
    "cannot be locked again. ErrorCode:%d. ErrorMessage: %s"};
// %s names the operation. 30376 refuses it on a closed file and 30377 on an open one.
inline constexpr TZDXError ZDXErrDBFileClosed{
    30376, "Cannot perform this operation (%s) on a closed file"};
inline constexpr TZDXError ZDXErrDBFileOpened{
    30377, "Cannot perform this operation (%s) on a opened file"};
// The old name comes first and the new name second, followed by the OS error code and message.
inline constexpr TZDXError ZDXErrDBFileRename{
    30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TZDXError ZDXErrDBFileFlush{
    30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s"};

// --- ZDXDiskEngineFreeSpaceManager -------------------------------------------

inline constexpr char ZDXTextDatabaseLocked[] = "Database is locked";
// The first %d is the page number and the second is the total page count it had to lie below.
inline constexpr char ZDXTextPageNotAddressed[] = "Page: %d cannot be addressed. TotalPageCount=%d";
// Getting a page (20231) and freeing a page (20232) are refused while the database is locked.
inline constexpr TZDXError ZDXErrFSMGetPageLocked{20231, ZDXTextDatabaseLocked};
inline constexpr TZDXError ZDXErrFSMFreePageLocked{20232, ZDXTextDatabaseLocked};
// Map pages of another type, by the step that reads them.
inline constexpr TZDXError ZDXErrFSMSearchPageType{30423, ZDXTextWrongPageType};
// Both %s of the wrong-type text are type names: the one found, then the one expected.
inline constexpr TZDXError ZDXErrFSMSetPageUsagePageType{30424, ZDXTextWrongPageType};
inline constexpr TZDXError ZDXErrFSMSetExtentUsagePageType{30428, ZDXTextWrongPageType};
inline constexpr TZDXError ZDXErrFSMPageUsagePageType{30430, ZDXTextWrongPageType};
inline constexpr TZDXError ZDXErrFSMLastUsedPageType{30432, ZDXTextWrongPageType};
// %d is the page number. A page marked used is refused for use (30425), and a page marked free is
// refused for freeing (30427).
inline constexpr TZDXError ZDXErrFSMPageAlreadyUsed{30425, "Page: %d already used"};
inline constexpr TZDXError ZDXErrFSMPageAlreadyFree{30427, "Page: %d already free"};
inline constexpr TZDXError ZDXErrFSMPageNotAddressed{30430, ZDXTextPageNotAddressed};
// A page beyond the addressable range is refused under 30431 when found through an extent.
inline constexpr TZDXError ZDXErrFSMExtentPageNotAddressed{30431, ZDXTextPageNotAddressed};
// %d is the number of the page that was asked to be deleted.
inline constexpr TZDXError ZDXErrFSMSystemPage{30434, "Cannot delete PFS or EAM page. PageNo=%d"};

// --- ZDXDiskEnginePageManager ------------------------------------------------

// The read and write codes go to the database file, which raises them with its
// ZDXTextDBFileRead / ZDXTextDBFileWrite. 30404 "No object id is left" and the two
// encryption failures (10469, 30438) are this system's own: the original wrote plain
// text where encryption failed and let the counter run into the ids of readers.
inline constexpr char ZDXTextDatabaseNotOpened[] = "Error - database file is not opened.";
// %s is the database file name. Creating (10461) and opening (10462) refuse a file that is in use.
inline constexpr char ZDXTextDatabaseInUse[] = "Error - database file %s is in use.";
// The first %d is the offset asked for and the second is the page size it must fit within.
inline constexpr char ZDXTextInvalidPageOffset[] = "Error - invalid page offset = %d, page size = %d";
// Reading and writing the header of a file that is not open raise 10459 and 10460. They take no
// arguments.
inline constexpr TZDXError ZDXErrPMReadDBHeaderNotOpened{10459, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMWriteDBHeaderNotOpened{10460, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMCreateInUse{10461, ZDXTextDatabaseInUse};
inline constexpr TZDXError ZDXErrPMOpenInUse{10462, ZDXTextDatabaseInUse};
inline constexpr TZDXError ZDXErrPMWriteDBHeader{10462, ZDXTextDBFileWrite};
// Header reads and writes go through the database file with its own read and write texts. The page
// manager gives the code: 10464 to read and 10462 to write.
inline constexpr TZDXError ZDXErrPMReadDBHeader{10464, ZDXTextDBFileRead};
inline constexpr TZDXError ZDXErrPMWritePage{10469, ZDXTextDBFileWrite};
inline constexpr TZDXError ZDXErrPMEncryptPage{10469, "Encrypt page error. PageNo: %d"};
// The signature found comes first and the expected one second, both as strings.
inline constexpr TZDXError ZDXErrPMSignature{
    10470, "Invalid file format. Found signature: '%s', expected: '%s'"};
// %d is the page number that was refused.
inline constexpr TZDXError ZDXErrPMInvalidPageNo{10471, "Invalid PageNo = %d"};
// The page region read and write codes (10474, 10475) are raised for file failures. Their offset
// partners (10476, 10477) are raised when the offset does not fit the page.
inline constexpr TZDXError ZDXErrPMReadPageRegion{10474, ZDXTextDBFileRead};
inline constexpr TZDXError ZDXErrPMWritePageRegion{10475, ZDXTextDBFileWrite};
inline constexpr TZDXError ZDXErrPMReadPageRegionOffset{10476, ZDXTextInvalidPageOffset};
inline constexpr TZDXError ZDXErrPMWritePageRegionOffset{10477, ZDXTextInvalidPageOffset};
inline constexpr TZDXError ZDXErrPMReadDiskHeader{20195, ZDXTextDBFileRead};
// Raised before a write when the file no longer matches what this connection read.
inline constexpr TZDXError ZDXErrPMExternalChanges{
    20196, "Cannot write changes. Database file was modified by an external application"};
inline constexpr TZDXError ZDXErrPMReadPageState{20197, ZDXTextDBFileRead};
inline constexpr TZDXError ZDXErrPMWritePageState{20198, ZDXTextDBFileWrite};
// Commit (20213), open (20230) and page count (20236) each refuse a locked database under their
// own code.
inline constexpr TZDXError ZDXErrPMCommitLocked{20213, ZDXTextDatabaseLocked};
inline constexpr TZDXError ZDXErrPMOpenLocked{20230, ZDXTextDatabaseLocked};
inline constexpr TZDXError ZDXErrPMPageCountLocked{20236, ZDXTextDatabaseLocked};
// Takes no arguments. It is raised for a file whose format this engine does not read.
inline constexpr TZDXError ZDXErrPMInvalidFormat{20237, "Invalid database format"};
inline constexpr TZDXError ZDXErrPMSynchronizeRead{20299, ZDXTextReadingPage};
// The object id counter has four steps: not open 30399, read 30400, locked area 30401, and write
// 30404, which it shares with running out of ids. It is initialised under 30406.
inline constexpr TZDXError ZDXErrPMObjectIDNotOpened{30399, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMReadObjectID{30400, ZDXTextDBFileRead};
inline constexpr TZDXError ZDXErrPMObjectIDLocked{30401, "Cannot get NextObjectID. File area is Locked."};
inline constexpr TZDXError ZDXErrPMWriteObjectID{30404, ZDXTextDBFileWrite};
inline constexpr TZDXError ZDXErrPMObjectIDsUsedUp{30404, "Cannot get NextObjectID. No object id is left."};
inline constexpr TZDXError ZDXErrPMInitObjectID{30406, ZDXTextDBFileWrite};
// The crypto header follows the same pattern: not open on read 30436 and on write 30437, write
// failure 30438 and read failure 30439.
inline constexpr TZDXError ZDXErrPMReadCryptoHeaderNotOpened{30436, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMWriteCryptoHeaderNotOpened{30437, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMWriteCryptoHeader{30438, ZDXTextDBFileWrite};
inline constexpr TZDXError ZDXErrPMEncryptControlBlock{
    30438, "Encrypt error. Cannot encrypt the control block"};
inline constexpr TZDXError ZDXErrPMReadCryptoHeader{30439, ZDXTextDBFileRead};
// The locked-bytes area is not open for read 30441 and for write 30443. The file failures raise
// 30442 and 30444.
inline constexpr TZDXError ZDXErrPMReadLockedBytesNotOpened{30441, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMReadLockedBytes{30442, ZDXTextDBFileRead};
inline constexpr TZDXError ZDXErrPMWriteLockedBytesNotOpened{30443, ZDXTextDatabaseNotOpened};
inline constexpr TZDXError ZDXErrPMWriteLockedBytes{30444, ZDXTextDBFileWrite};
// Takes no arguments. The text never shows the password that was tried.
inline constexpr TZDXError ZDXErrPMIncorrectPassword{30445, "Cannot open database - incorrect password"};
// %d is the page whose check failed after decryption.
inline constexpr TZDXError ZDXErrPMPageCRC{30446, "Decrypt page error. Check CRC failed. PageNo: %d"};

// --- ZDXDiskEngineTablePagesCache --------------------------------------------

inline constexpr TZDXError ZDXErrTablePagesCacheSessionID{20186, ZDXTextInvalidSessionID};
// --- ZDXBTree: key references, key paths, pages, record index, page indexes ----

inline constexpr char ZDXTextBTreeInvalidPosition[] = "Index error: invalid position";
// Takes no arguments. The record index raises it under 20070 and 20071, and the page index under
// 20100, 20102 and 20115 to 20118.
inline constexpr char ZDXTextBTreeInvalidPageNumber[] = "Index error: invalid page number";
// PageNo first, then EntryNo. The order checks for leaf, node, child last key, child first key and
// equal keys each have their own code.
inline constexpr char ZDXTextBTreeIntegrity[] = "Index integrity error. PageNo=%d EntryNo=%d";

// Key references
inline constexpr TZDXError ZDXErrBTreeIndexFieldNotFound{20043, "Cannot find index field '%s'"};
// The field manager (20044) and the field definitions (20045) are each checked before keys are
// built.
inline constexpr TZDXError ZDXErrBTreeNoFieldManager{20044, ZDXTextPointerIsNil};
inline constexpr TZDXError ZDXErrBTreeNoFieldDefs{20045, ZDXTextPointerIsNil};
// %s is the BLOB field name. The text names the CAST workaround for the user.
inline constexpr TZDXError ZDXErrBTreeIndexBlobField{
    20295,
    "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please "
    "use CAST(blob_field, string) function to convert BLOB field to a string expression before "
    "indexing."};
// Takes no arguments. It is raised when the record behind an index entry cannot be read.
inline constexpr TZDXError ZDXErrBTreeRecordForIndex{20170, "Cannot retrieve record for index"};
// Key paths
inline constexpr TZDXError ZDXErrBTreeKeyPathLength{20051, ZDXTextInvalidKeyPath};
// A key path is refused for its length (20051) or its pages (20052) with the same text. 20302 adds
// the depth limit as %d.
inline constexpr TZDXError ZDXErrBTreeKeyPathPages{20052, ZDXTextInvalidKeyPath};
inline constexpr TZDXError ZDXErrBTreeKeyPathDepth{20302,
                                                   "Invalid index key path: more than %d levels"};
// The first %d is the number of levels and the second is the entries per level. For example, 5
// levels of 10000 entries give 10^20 positions, past the 2^64 (about 1.8·10^19) that 64 bits can
// number.
inline constexpr TZDXError ZDXErrBTreePositionNumberRange{
    20304, "Index position cannot be numbered: %d levels of %d entries pass 64 bits"};
// Pages and controllers
inline constexpr TZDXError ZDXErrBTreeKeyTooLong{
    20296,
    "Index key too long: entries of %d bytes leave room for fewer than 4 on a page of %d bytes"};
// Inserting (20020) or deleting (20024) a node entry on a leaf page uses the same internal-error
// text.
inline constexpr TZDXError ZDXErrBTreeInsertNodeEntryOnLeaf{20020, ZDXTextInternalIndexError};
inline constexpr TZDXError ZDXErrBTreeDeleteNodeEntryOnLeaf{20024, ZDXTextInternalIndexError};
inline constexpr TZDXError ZDXErrBTreePageEmpty{20025, ZDXTextIndexPageEmpty};
inline constexpr TZDXError ZDXErrBTreeLeafOrder{20028, ZDXTextBTreeIntegrity};
inline constexpr TZDXError ZDXErrBTreeNodeOrder{20029, ZDXTextBTreeIntegrity};
inline constexpr TZDXError ZDXErrBTreeChildLastKey{20030, ZDXTextBTreeIntegrity};
inline constexpr TZDXError ZDXErrBTreeChildFirstKey{20031, ZDXTextBTreeIntegrity};
inline constexpr TZDXError ZDXErrBTreeEqualKeysOrder{20194, ZDXTextBTreeIntegrity};
// PageNo and EntryNo give where the walk first came back to a page it had already visited.
inline constexpr TZDXError ZDXErrBTreeCircularLinks{
    20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d"};
inline constexpr TZDXError ZDXErrBTreeLeftLink{20033, ZDXTextInvalidLeafLink};
inline constexpr TZDXError ZDXErrBTreeRightLink{20034, ZDXTextInvalidLeafLink};
// %d is the number of the page whose contents failed the check.
inline constexpr TZDXError ZDXErrBTreeDamagedPage{
    20306, "Index page damaged. Possible data corruption. PageNo=%d"};
// PageNo and EntryNo point at the entry that leads to the empty page.
inline constexpr TZDXError ZDXErrBTreeEmptyPageInTree{
    20305, "Index integrity error. Empty page. PageNo=%d EntryNo=%d"};

// Record index
inline constexpr TZDXError ZDXErrBTreeNilPosition1{10384, ZDXTextNilPointer};
// The two nil-position codes (10384, 10385) tell apart which of the two positions passed in was
// null.
inline constexpr TZDXError ZDXErrBTreeNilPosition2{10385, ZDXTextNilPointer};
// A missing entry raises 20027 on delete and 20250 on update.
inline constexpr TZDXError ZDXErrBTreeDeleteEntryNotFound{20027, ZDXTextIndexEntryNotFound};
inline constexpr TZDXError ZDXErrBTreeUpdateEntryNotFound{20250, ZDXTextIndexEntryNotFound};
// Takes no arguments. Navigating an index with the current-record mode is refused.
inline constexpr TZDXError ZDXErrBTreeNavigateCurrent{
    20053, "Invalid 'get record' mode for index: grmCurrent"};
// Asking an empty index for a record by number raises 20074. A number past the count raises 20075.
inline constexpr TZDXError ZDXErrBTreeEmptyIndexRecNo{20074,
                                                      "Cannot retrieve record from empty index"};
inline constexpr TZDXError ZDXErrBTreeRecNoBeyondEnd{20075, ZDXTextRecNoPastCount};
inline constexpr TZDXError ZDXErrBTreeNoSearchInfo{20077, ZDXTextPointerIsNil};
// Raised when a scan that is already started is asked to restart.
inline constexpr TZDXError ZDXErrBTreeRestartStartedScan{20078, "Index error: invalid params"};
inline constexpr TZDXError ZDXErrBTreeNotImplemented{30058, ZDXTextNotImplemented};
// An empty key path raises 20068 on read and 20069 on next. A missing page raises 20070 on next
// and 20071 on prior.
inline constexpr TZDXError ZDXErrBTreeRecordReadEmptyPath{20068, ZDXTextBTreeInvalidPosition};
inline constexpr TZDXError ZDXErrBTreeRecordNextEmptyPath{20069, ZDXTextBTreeInvalidPosition};
inline constexpr TZDXError ZDXErrBTreeRecordNextNoPage{20070, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeRecordPriorNoPage{20071, ZDXTextBTreeInvalidPageNumber};
// Record index operations without a tree.
inline constexpr TZDXError ZDXErrBTreeNoTreeDrop{20119, ZDXTextInvalidPageNumber};
// Each operation of a record index with no tree has its own code, from 20119 to 20127, plus 20293
// for the closest search. All share the invalid-page-number text.
inline constexpr TZDXError ZDXErrBTreeNoTreeEmpty{20120, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeFirst{20121, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeLast{20122, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeNavigate{20123, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreePosition{20124, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeRange{20125, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeCanInsert{20126, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeInsert{20127, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeNoTreeClosest{20293, ZDXTextInvalidPageNumber};

// Page indexes
inline constexpr TZDXError ZDXErrBTreePageIndexNextEmptyPath{20099, ZDXTextBTreeInvalidPosition};
// Next and prior on the page index raise the empty-path and no-page codes 20099 to 20102. Next and
// prior page lookups raise 20104 and 20105.
inline constexpr TZDXError ZDXErrBTreePageIndexNextNoPage{20100, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexPriorEmptyPath{20101, ZDXTextBTreeInvalidPosition};
inline constexpr TZDXError ZDXErrBTreePageIndexPriorNoPage{20102, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexKeyEmptyPath{20103, ZDXTextBTreeInvalidPosition};
inline constexpr TZDXError ZDXErrBTreePageIndexNextPage{20104, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexPriorPage{20105, ZDXTextInvalidPageNumber};
// Takes no arguments. It is raised when a data item no longer fits on its page.
inline constexpr TZDXError ZDXErrBTreePageFull{20106, "Cannot add data item to page. Page is full"};
inline constexpr TZDXError ZDXErrBTreePageIndexFillEmptyPath{20107, ZDXTextBTreeInvalidPosition};
inline constexpr TZDXError ZDXErrBTreePageIndexSetFillEmptyPath{20108, ZDXTextBTreeInvalidPosition};
// Subtracting from a page index raises 20110 with no tree, 20111 when the page is missing, and
// 20112 when the page is empty.
inline constexpr TZDXError ZDXErrBTreeSubtractNoTree{20110, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeSubtractPageMissing{20111, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreeSubtractEmptyPage{20112, ZDXTextIndexPageEmpty};
inline constexpr TZDXError ZDXErrBTreeRecNoBeyondTotal{20113, ZDXTextRecNoPastCount};
inline constexpr TZDXError ZDXErrBTreeRecNoPageMissing{20114, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexNoTreeFirst{20115, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexNoTreeLast{20116, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexNoTreeFind{20117, ZDXTextBTreeInvalidPageNumber};
inline constexpr TZDXError ZDXErrBTreePageIndexNoTreeAdd{20118, ZDXTextBTreeInvalidPageNumber};
// The first %d is RecordPageIndex.RecordCount and the second is MostUpdated.RecordCount. The two
// are compared and should be equal.
inline constexpr TZDXError ZDXErrBTreeValidateRecordCount{
    20292,
    "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
    "MostUpdated.RecordCount=%d"};
// --- ZDXDiskEngineInternalFile -----------------------------------------------

// 30390 and 30394 are this system's own: a chain or data header that does not hold
// together is reported instead of being followed.
inline constexpr char ZDXTextInternalFileClosed[] =
    "Cannot perform this operation (%s) on closed internal file";
// %d is the start page of the file that already exists. The direct file (20157) and the transacted
// file (30383) both use it.
inline constexpr char ZDXTextInternalFileExists[] =
    "Cannot create internal file. File already exists. StartPageNo=%d";
// The page type found comes first, then the type expected, both as numbers.
inline constexpr TZDXError ZDXErrDirectFilePageType{20155,
                                                    "Invalid PageType found: %d but expecting: %d"};
inline constexpr TZDXError ZDXErrDirectFileClosed{20156, ZDXTextInternalFileClosed};
inline constexpr TZDXError ZDXErrDirectFileExists{20157, ZDXTextInternalFileExists};
// The arguments are the file size, the write position and the byte count.
inline constexpr TZDXError ZDXErrDirectFileWriteAfterEnd{
    20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d"};
// The file size first, then the position asked for.
inline constexpr TZDXError ZDXErrDirectFileSeek{
    20159, "Seek position bigger than file size. FileSize=%d. Position=%d"};
inline constexpr TZDXError ZDXErrTransactedFileCompress{20187, "Table file compression error"};
// %s carries the detail of the decompression failure.
inline constexpr TZDXError ZDXErrTransactedFileDecompress{
    20189, "Table file decompression error. Possible table corruption (%s)"};
// %d is the ordinal of the page in the chain that could not be reached.
inline constexpr TZDXError ZDXErrTransactedFileChain{
    20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair."};
inline constexpr TZDXError ZDXErrTransactedFileInvalidPageNo{20301, ZDXTextInvalidPageNumber};
inline constexpr TZDXError ZDXErrTransactedFileExists{30383, ZDXTextInternalFileExists};
// 30387 gives the file size and the read size. 30388 also gives the number of bytes asked for, and
// puts it first.
inline constexpr TZDXError ZDXErrTransactedFileRead{
    30387, "Cannot read internal file. FileSize=%d. ReadSize=%d"};
inline constexpr TZDXError ZDXErrTransactedFileShortRead{
    30388, "Cannot read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d"};
inline constexpr TZDXError ZDXErrTransactedFileClosed{30389, ZDXTextInternalFileClosed};
// The arguments are the chain's start page, the page where the chain broke, and the reason as
// text.
inline constexpr TZDXError ZDXErrDirectFileChain{
    30390,
    "Internal file chain starting at page %d is damaged at page %d (%s). Probably database is "
    "corrupted and needs repair."};
// The file's start page first, then the reason as text.
inline constexpr TZDXError ZDXErrInternalFileHeader{
    30394,
    "Internal file starting at page %d has a damaged data header (%s). Probably database is "
    "corrupted and needs repair."};

// --- ZDXDiskEngineSystemFiles --------------------------------------------------

// The session list's whole-file lock not had within its wait is refused with the
// operation's own code (the work never runs unlocked). 30391 is this system's own:
// a rename onto the name of another listed table.
inline constexpr char ZDXTextSessionsFileNotLocked[] = "Cannot lock sessions file";
// Raised when unlocking the sessions file fails.
inline constexpr char ZDXTextSessionsFileNotUnlocked[] = "Cannot unlock sessions file";
inline constexpr char ZDXTextTableNotFound[] = "Table '%s' does not exist.";
// The first %d is the page the system directory is meant to use and the second is the page it
// actually got.
inline constexpr TZDXError ZDXErrSystemDirectoryPage{
    30392, "Error creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d."};
// These are bare codes with no text of their own. The text is supplied where they are raised.
inline constexpr std::int32_t ZDXErrSessionsMultiConnectLock = 20093;
inline constexpr std::int32_t ZDXErrSessionsMultiDisconnectLock = 20096;
inline constexpr std::int32_t ZDXErrSessionsSingleConnectLock = 20240;
inline constexpr std::int32_t ZDXErrSessionsSingleDisconnectLock = 20241;
inline constexpr std::int32_t ZDXErrSessionsCountLock = 30484;
// Takes no arguments. One text covers both a full session table and single-user mode.
inline constexpr TZDXError ZDXErrSessionsNoFreeSession{
    20094,
    "Cannot connect session. Maximum connections quantity exceeded or database is open in "
    "single-user mode"};
inline constexpr TZDXError ZDXErrSessionsDisconnect{20095, "Cannot disconnect session"};
// Takes no arguments. It is raised when the table list file is opened a second time.
inline constexpr TZDXError ZDXErrTableListOpened{30393, "Table list file already opened."};
// %s is the table name that is already listed.
inline constexpr TZDXError ZDXErrTableListExists{30395,
                                                 "Cannot create table. Table '%s' already exists"};
// Opening (30396), renaming (30397) and removing (30405) a table that is not listed all use the
// same text, with the name in %s.
inline constexpr TZDXError ZDXErrTableListOpenUnknown{30396, ZDXTextTableNotFound};
inline constexpr TZDXError ZDXErrTableListRenameUnknown{30397, ZDXTextTableNotFound};
inline constexpr TZDXError ZDXErrTableListRemoveUnknown{30405, ZDXTextTableNotFound};
// The first %s is the table being renamed and the second is the listed name it would take.
inline constexpr TZDXError ZDXErrTableListRenameExists{
    30391, "Cannot rename table '%s'. Table '%s' already exists"};
// Takes no arguments. The text tells the user what to try.
inline constexpr TZDXError ZDXErrTableLocksSessionID{
    20200,
    "Cannot set table lock. Try to repair the database or increase number of allowed "
    "connections"};
// Each table lock operation that is handed nil raises its own code from 10483 to 10494, so a log
// shows which lock call failed.
inline constexpr TZDXError ZDXErrTableLocksNilStartPageNo{10483, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilLockTable{10489, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilIsTableLocked{10490, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilLockRecord{10491, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilUnlockRecord{10492, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilIsRecordLocked{10493, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTableLocksNilUnlockTable{10494, ZDXTextNilPointer};

// --- ZDXDiskEngineTableLocks ---------------------------------------------------

inline constexpr TZDXError ZDXErrTableLockListNotEmpty{20201, ZDXTextTableLocksLeft};
// Takes no arguments. It is raised when the lock to remove is not in the list.
inline constexpr TZDXError ZDXErrTableLockNotFound{20202,
                                                   "Cannot remove table lock. Lock not found"};
// Setting and unlocking a table raise 20203 and 20204. Locking and unlocking a record raise 20205
// and 20206.
inline constexpr TZDXError ZDXErrTableLockSet{20203, "Cannot set table lock"};
inline constexpr TZDXError ZDXErrTableLockUnlock{20204, "Cannot unlock table"};
inline constexpr TZDXError ZDXErrRecordLockSet{20205, "Cannot lock record"};
inline constexpr TZDXError ZDXErrRecordLockUnlock{20206, "Cannot unlock record"};
inline constexpr TZDXError ZDXErrTableLockRWLeft{20234, ZDXTextTableLocksLeft};

// --- ZDXDiskEngineDatabase, ZDXLocalSession --------------------------------------

inline constexpr TZDXError ZDXErrDatabasePasswordInvalid{20298, "Database password is invalid."};
// Takes no arguments. It is raised when a database open already in one user mode is opened in the
// other.
inline constexpr TZDXError ZDXErrDatabaseUserModeMixed{
    20235, "Cannot open database in multi-user and signle-user mode at the same time"};
inline constexpr TZDXError ZDXErrDatabaseCreateOpen{
    20092, "Cannot create database. Database is already open"};
// Takes no arguments. It is raised when an operation that needs a transaction runs outside one.
inline constexpr TZDXError ZDXErrDatabaseNotInTransaction{
    20229, "Database is not within a transaction. Cannot perform operation"};
// Takes no arguments. It is raised when a commit cannot take the locks of the tables it changed.
inline constexpr TZDXError ZDXErrDatabaseCommitLocks{
    20233, "Cannot commit changes. Locks of modified tables failed"};
inline constexpr TZDXError ZDXErrDatabaseTablesLocked{20210, "Database tables are locked"};
inline constexpr TZDXError ZDXErrDatabaseTablesUnlock{20211, "Cannot unlock database tables"};
// Finding (20129), removing (20130) and renaming (20131) in the table list each check for nil
// under their own code.
inline constexpr TZDXError ZDXErrTableListNilFind{20129, ZDXTextPointerIsNil};
inline constexpr TZDXError ZDXErrTableListNilRemove{20130, ZDXTextPointerIsNil};
inline constexpr TZDXError ZDXErrTableListNilRename{20131, ZDXTextPointerIsNil};

// --- ZDXDiskEngineTable --------------------------------------------------------

// 20905, 20906 and 20908 are this system's own: a failed change inside a
// transaction leaves the transaction to be rolled back, a table whose pages
// cannot be freed stays listed instead of leaking them, and a failed change inside
// a batch update leaves the batch to be cancelled.
inline constexpr char ZDXTextTableLocked[] = "Table is locked";
// Creating a disk table with no fields raises 20128. The same text under 20142 marks a missing
// disk record layout.
inline constexpr TZDXError ZDXErrDiskTableNoFields{20128, ZDXTextNoFieldsSpecified};
inline constexpr TZDXError ZDXErrDiskTableNoDiskRecord{20142, ZDXTextNoFieldsSpecified};
inline constexpr TZDXError ZDXErrDiskTableConstraintKind{30040, ZDXTextNotImplemented};
// %s is the table name. Exclusive access is refused when other cursors hold the table open (20242)
// and when another user does (20208).
inline constexpr TZDXError ZDXErrDiskTableExclusiveOpenCursors{
    20242, "Cannot access table '%s' in exclusive mode. Table is open by other cursors"};
inline constexpr TZDXError ZDXErrDiskTableExclusiveLocked{
    20208, "Cannot access table '%s' in exclusive mode. Table is open by another user"};
// %s is the table name that could not be opened while locked.
inline constexpr TZDXError ZDXErrDiskTableOpenLocked{20209,
                                                     "Cannot open table '%s'. Table is locked"};
inline constexpr TZDXError ZDXErrDiskTableNoMostUpdated{20176, ZDXTextPointerIsNil};
// Takes no arguments. It is raised when the stored table header does not read back.
inline constexpr TZDXError ZDXErrDiskTableHeaderData{20164, "Invalid table header data"};
// %s is the table name, shown inside double quotes.
inline constexpr TZDXError ZDXErrDiskTableRepairLarge{
    10512, "Cannot repair page index for large table. Table name: \"%s\""};
// Insert checks its manager (20135) and buffer (20136). Delete checks its manager (20137). Update
// checks its manager (20138) and buffer (20139).
inline constexpr TZDXError ZDXErrDiskTableInsertNoManager{20135, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrDiskTableInsertNoBuffer{20136, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrDiskTableDeleteNoManager{20137, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrDiskTableUpdateNoManager{20138, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrDiskTableUpdateNoBuffer{20139, ZDXTextNilPointer};
// A locked table refuses the navigation operations with the consecutive codes 20214 to 20220:
// locate, find key, set record number, get record number, record count, then the internal set and
// get.
inline constexpr TZDXError ZDXErrDiskTableLocateLocked{20214, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableFindKeyLocked{20215, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableSetRecNoLocked{20216, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableGetRecNoLocked{20217, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableRecordCountLocked{20218, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableInternalSetRecNoLocked{20219, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableInternalGetRecNoLocked{20220, ZDXTextTableLocked};
inline constexpr TZDXError ZDXErrDiskTableBlobBlockSize{20149, ZDXTextStreamBlockSizeZero};
// Takes no arguments. It is raised when a BLOB field's size is rejected.
inline constexpr TZDXError ZDXErrDiskTableBlobSize{20248, "Invalid blob field size"};
// %s is the table name that needed to be open.
inline constexpr TZDXError ZDXErrDiskTableNotOpen{20907, "Table '%s' is not open"};
inline constexpr TZDXError ZDXErrDiskTransactionBroken{
    20905,
    "A change of table '%s' failed inside the transaction. The transaction can only be rolled "
    "back"};
inline constexpr TZDXError ZDXErrDiskBatchBroken{
    20908,
    "A change of table '%s' failed inside a batch update. The changes of the batch are lost; "
    "the batch can only be cancelled"};
inline constexpr TZDXError ZDXErrDiskTableDeletePages{
    20906, "Cannot delete table '%s': its pages could not be freed. The table is kept. %s"};

// --- ZDXDiskEngineRecordPage / ZDXDiskEngineRecordManager ---------------------

// 20320 is this system's own: a record page whose bitmap marks slots that do not
// exist, or a page of another table named by the record page index.
inline constexpr char ZDXTextRecordNotFound[] = "Record not found";
// Takes no arguments. It is raised when a record page's slot count is wrong.
inline constexpr TZDXError ZDXErrRecordPageSlots{20140, "Invalid number of records on page"};
inline constexpr TZDXError ZDXErrRecordPageFull{20141, "Cannot add record to page. Page is full"};
// PageNo first, then the number of records on that page.
inline constexpr TZDXError ZDXErrRecordPageNoFirst{
    20143, "Record not found. PageNo=%d, PageRecordCount=%d"};
inline constexpr TZDXError ZDXErrRecordPageNoLast{20144, ZDXTextRecordNotFound};
// Next and prior on a page raise 20145 and 20147. Next and prior across pages raise 20146 and
// 20148. Ranking a page shares 20146.
inline constexpr TZDXError ZDXErrRecordNextOnPage{20145, ZDXTextRecordNotFound};
inline constexpr TZDXError ZDXErrRecordNextPage{20146, ZDXTextRecordNotFound};
inline constexpr TZDXError ZDXErrRecordPageNoRank{20146, ZDXTextRecordNotFound};
inline constexpr TZDXError ZDXErrRecordPriorOnPage{20147, ZDXTextRecordNotFound};
inline constexpr TZDXError ZDXErrRecordPriorPage{20148, ZDXTextRecordNotFound};
// Takes no arguments. The text gives the two remedies: a larger page size or a smaller record.
inline constexpr TZDXError ZDXErrRecordTooLarge{
    20174,
    "Cannot create table. Record is too large to fit in current database page. Please increase "
    "page size of database file or decrease record size"};
// The arguments are the bytes in question, the offset, and the total bytes of the counters.
inline constexpr TZDXError ZDXErrRecordCountersDamaged{
    20310, "Damaged table counters: %d bytes at offset %d of %d"};
// %d is the number of the record page that failed its checks.
inline constexpr TZDXError ZDXErrRecordPageDamaged{
    20320, "Record page damaged. Possible data corruption. PageNo=%d"};

// --- ZDXDiskEngineBlobPage / ZDXDiskEngineBlobManager -------------------------

// 20321 and 20322 are this system's own: everything a shared BLOB page or a page
// chain says about itself is checked before it is used, and a whole chain before
// any page of it is freed. 20323 refuses a cache handle that no longer names a
// live cache; 20324 is the end of the handle space; 20325 a field number that
// names no BLOB field.
inline constexpr char ZDXTextCannotReadBLOB[] = "Cannot read BLOB field value";
// Takes no arguments. It is raised when a BLOB cache is still held at release time.
inline constexpr TZDXError ZDXErrBlobCacheNotReleased{20150, "Blob cache not released"};
inline constexpr TZDXError ZDXErrBlobCacheNil{20161, ZDXTextPointerIsNil};
// Reading a BLOB value into a stream (20162) and reading its direct information (20291) share the
// read text.
inline constexpr TZDXError ZDXErrBlobToStream{20162, ZDXTextCannotReadBLOB};
inline constexpr TZDXError ZDXErrBlobEntryNotFound{20171, "Cannot find blob field"};
// Takes no arguments. It is raised when a BLOB item id names no item.
inline constexpr TZDXError ZDXErrBlobItemID{20172, "Invalid blob field ID"};
// The five %d are, in order: BlobCount, BlobOffset, BlobSize, PageDataSize and
// SizeInBlobPageIndex. These give the page's contents, the space asked for, and what the page
// index recorded.
inline constexpr TZDXError ZDXErrBlobPageFull{
    20290,
    "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
    "SizeInBlobPageIndex=%d"};
inline constexpr TZDXError ZDXErrBlobDirectInfo{20291, ZDXTextCannotReadBLOB};
// The page number, then the check that failed as text. 20322 uses the same order for a chain.
inline constexpr TZDXError ZDXErrBlobPageDamaged{
    20321, "BLOB page damaged. Possible data corruption. PageNo=%d: %s"};
inline constexpr TZDXError ZDXErrBlobChainDamaged{
    20322, "BLOB page chain damaged. Possible data corruption. PageNo=%d: %s"};
// %d is the handle value that was refused.
inline constexpr TZDXError ZDXErrBlobCacheHandle{20323, "Invalid BLOB cache handle %d"};
inline constexpr TZDXError ZDXErrBlobCacheHandlesUsedUp{20324, "No BLOB cache handle is left"};
// %d is the field number that is not a BLOB field.
inline constexpr TZDXError ZDXErrBlobFieldNo{20325, "Field %d is not a BLOB field of the table"};

// --- ZDXMemEngine --------------------------------------------------------------

inline constexpr TZDXError ZDXErrMemDatabaseNilTable{10258, ZDXTextNilPointer};
// Takes no arguments. It is raised when a memory BLOB write fails.
inline constexpr TZDXError ZDXErrMemBlobWrite{10117, ZDXTextCannotWriteToStream};
// The page store in a stream: its six header fields, then the page blocks.
inline constexpr TZDXError ZDXErrMemStoreWriteHead1{10362, ZDXTextCannotWriteToStream};
// The head write codes run from 10362 to 10367 and the head read codes from 10369 to 10374, so
// each read code is its write code plus 7. Blocks are written under 10368 and read under 10375.
inline constexpr TZDXError ZDXErrMemStoreWriteHead2{10363, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreWriteHead3{10364, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreWriteHead4{10365, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreWriteHead5{10366, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreWriteHead6{10367, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreWriteBlock{10368, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead1{10369, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead2{10370, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead3{10371, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead4{10372, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead5{10373, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreReadHead6{10374, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrMemStoreRead{10375, ZDXTextCannotReadFromStream};
// The memory engine's table creation refuses no fields (10025) and a zero record size (10011).
inline constexpr TZDXError ZDXErrMemNoFields{10025, ZDXTextNoFieldsSpecified};
inline constexpr TZDXError ZDXErrMemForeignKey{30040, ZDXTextNotImplemented};
inline constexpr TZDXError ZDXErrMemRecordSizeZero{10011, ZDXTextRecordSizeZero};
inline constexpr TZDXError ZDXErrMemRetrievingRecord{10019, ZDXTextRetrievingRecord};
// Record count (10009), get record number (10033) and set record number (10074) each check for nil
// under their own code.
inline constexpr TZDXError ZDXErrMemNilGetRecordCount{10009, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilGetRecNo{10033, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilSetRecNo{10074, ZDXTextNilPointer};
// Insert checks its manager (10010) and buffer (10018). Delete checks its manager (10013). Update
// checks its manager (10014) and buffer (10017).
inline constexpr TZDXError ZDXErrMemNilInsertManager{10010, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilInsertBuffer{10018, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilDeleteManager{10013, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilUpdateManager{10014, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilUpdateBuffer{10017, ZDXTextNilPointer};
// Nil checks on the BLOB stream (10112), clear (10118) and direct access (10511).
inline constexpr TZDXError ZDXErrMemNilBlobStream{10112, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilBlobClear{10118, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemNilBlobDirect{10511, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrMemBlobShortRead{10117, ZDXTextCannotReadFromStream};
// Raised when a memory BLOB's block size is zero.
inline constexpr TZDXError ZDXErrMemBlobBlockSizeZero{10420, ZDXTextStreamBlockSizeZero};
// Page reads (10392) and writes (10393) are refused while a page allocation is still held. A page
// in use raises 20037.
inline constexpr TZDXError ZDXErrMemPageReadReleased{10392, ZDXTextPageAllocationNotReleased};
inline constexpr TZDXError ZDXErrMemPageWriteReleased{10393, ZDXTextPageAllocationNotReleased};
inline constexpr TZDXError ZDXErrMemPageInUse{20037, ZDXTextPageAllocationNotReleased};
// A change of an in-memory table failed inside a transaction after some of its
// index pages had changed: only a rollback of the whole transaction can undo it.
inline constexpr TZDXError ZDXErrMemTransactionBroken{
    20900, "A failed change of table '%s' can only be undone by rolling back the transaction"};
// %s is the table name. A memory table cannot be emptied inside a transaction.
inline constexpr TZDXError ZDXErrMemEmptyInTransaction{
    20901, "Table '%s' cannot be emptied inside a transaction"};
// %s is the table name. Adding or deleting an index is refused inside a transaction.
inline constexpr TZDXError ZDXErrMemIndexInTransaction{
    20902, "Indexes of table '%s' cannot be added or deleted inside a transaction"};
// %s is the table name that another session's transaction is changing.
inline constexpr TZDXError ZDXErrMemOtherTransaction{
    20903, "Table '%s' is being changed by the transaction of another session"};
// A record buffer names a BLOB block the table no longer holds: the buffer was
// read before the record was changed, deleted or rolled back.
inline constexpr TZDXError ZDXErrMemStaleBlob{
    20904,
    "The BLOB value in this record of table '%s' has changed meanwhile; read the record again"};

// --- ZDXTempEngine -------------------------------------------------------------

// A temporary engine's encrypted spill file could not be read, written or coded at
// a byte offset: raised with the code of the operation that used the file.
inline constexpr char ZDXTextSpillFile[] = "Error in temporary file at %d (%d bytes)";

// The temporary engine refuses no fields (10132) and a zero record size (10124).
inline constexpr TZDXError ZDXErrTempNoFields{10132, ZDXTextNoFieldsSpecified};
inline constexpr TZDXError ZDXErrTempRecordSizeZero{10124, ZDXTextRecordSizeZero};
// Takes no arguments. Writing a record raises 10125, retrieving one raises 10127, and reading one
// raises 10130.
inline constexpr TZDXError ZDXErrTempWritingRecord{10125, "Error writing to stream"};
inline constexpr TZDXError ZDXErrTempRetrievingRecord{10127, ZDXTextRetrievingRecord};
inline constexpr TZDXError ZDXErrTempReadingRecord{10130, ZDXTextCannotReadFromStream};
// Record count (10133), insert manager (10134) and buffer (10135), set record number (10136) and
// get record number (10137) each check for nil.
inline constexpr TZDXError ZDXErrTempNilGetRecordCount{10133, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempNilInsertManager{10134, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempNilInsertBuffer{10135, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempNilSetRecNo{10136, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempNilGetRecNo{10137, ZDXTextNilPointer};
// A BLOB stream has nil checks (10140, 10144) and read (10142), write (10145) and seek (10141)
// failures.
inline constexpr TZDXError ZDXErrTempNilBlobStream{10140, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempBlobRead{10142, ZDXTextCannotReadFromStream};
inline constexpr TZDXError ZDXErrTempNilBlobFile{10144, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrTempBlobWrite{10145, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrTempBlobSeek{10141, ZDXTextCannotSetStreamPosition};
// BLOB data has its own write (10508), seek (10509) and read (10510) codes, apart from the BLOB
// stream codes above.
inline constexpr TZDXError ZDXErrTempBlobDataWrite{10508, ZDXTextCannotWriteToStream};
inline constexpr TZDXError ZDXErrTempBlobDataSeek{10509, ZDXTextCannotSetStreamPosition};
inline constexpr TZDXError ZDXErrTempBlobDataRead{10510, ZDXTextCannotReadFromStream};
// Page reads (10396) and writes (10397) are refused while a page allocation is still held.
inline constexpr TZDXError ZDXErrTempPageReadReleased{10396, ZDXTextPageAllocationNotReleased};
inline constexpr TZDXError ZDXErrTempPageWriteReleased{10397, ZDXTextPageAllocationNotReleased};
inline constexpr TZDXError ZDXErrTempNoPageFile{30482, ZDXTextInvalidPointer};

// --- ZDXDiskEngineJournal ------------------------------------------------------

// 20340 to 20345 are this system's own: a hot journal found by a read-only
// opener, a journal another connection writes, a journal used out of order, an
// atomic step of the database file that failed and was undone, and a hot journal
// that could not be rolled back.
inline constexpr TZDXError ZDXErrJournalHotReadOnly{
    20340,
    "The database file %s was left in the middle of a commit. Open it for writing once to "
    "restore its last committed state"};
// %s is the database file whose journal another connection holds.
inline constexpr TZDXError ZDXErrJournalInUse{
    20341, "The journal of the database file %s is in use by another connection"};
// %s is the database file whose journal was called out of order.
inline constexpr TZDXError ZDXErrJournalOrder{
    20342, "The journal of the database file %s is used out of order"};
// The file name first, then the reason as text. The text tells the user that the file keeps its
// last committed state.
inline constexpr TZDXError ZDXErrJournalStepFailed{
    20343,
    "Cannot write changes to the database file %s: %s. The file keeps its last committed "
    "state"};
// The file name first, then the reason the journal could not be replayed.
inline constexpr TZDXError ZDXErrJournalRecover{
    20344, "Cannot restore the last committed state of the database file %s from its journal: %s"};
// 20345, this system's own too: a hot journal beside a database file that is not in
// the state the journal was written against (a file replaced or renamed in).
inline constexpr TZDXError ZDXErrJournalForeign{
    20345,
    "The journal beside the database file %s belongs to another state of the file (%s). "
    "Neither file was changed: put back the database file the journal was written for, "
    "or move the journal away"};
// 20346, this system's own too: the pending-allocations file beside a database file
// (ZDXDiskEnginePendingAllocations.h) is some other file, which is never written.
inline constexpr TZDXError ZDXErrPendingForeign{
    20346,
    "The file %s beside the database file is not its record of pending page allocations. "
    "It was left as it is: move it away to open the database for several users"};
// 20347, this system's own too: an atomic step whose changes reached the file, after
// which its journal could be neither finished nor read back. Whether the step took
// effect is decided when the file is opened next; until then nothing is written.
inline constexpr TZDXError ZDXErrJournalStateUnknown{
    20347,
    "Cannot finish writing changes to the database file %s: %s. Whether they took effect "
    "is decided when the file is opened again: close it and open it again before any "
    "further change"};

// --- ZDXLocalCursor ------------------------------------------------------------

inline constexpr char ZDXTextTableNameNotFound[] = "Table '%s' not found";
// Has the same meaning as ZDXTextTableNameNotFound but different wording. The NotListed codes use
// the first text and the NoTable codes use this one.
inline constexpr char ZDXTextTableNotFoundName[] = "Table not found, table name = %s";
// Takes no arguments. It is raised when a table that was to be created yields no table object.
inline constexpr TZDXError ZDXErrLocalCreateNoTable{20151, ZDXTextPointerIsNil};
// Delete (20132), empty (20133) and rename (20134) refuse a name that is not in the list. Delete
// (10027), empty (10073), rename (10151) and open (10028) refuse a name with no table.
inline constexpr TZDXError ZDXErrLocalDeleteNotListed{20132, ZDXTextTableNameNotFound};
inline constexpr TZDXError ZDXErrLocalDeleteNoTable{10027, ZDXTextTableNotFoundName};
inline constexpr TZDXError ZDXErrLocalEmptyNotListed{20133, ZDXTextTableNameNotFound};
inline constexpr TZDXError ZDXErrLocalEmptyNoTable{10073, ZDXTextTableNotFoundName};
inline constexpr TZDXError ZDXErrLocalRenameNotListed{20134, ZDXTextTableNameNotFound};
// %s is the target name that is already taken. 30452 refuses renaming a table to its own name.
inline constexpr TZDXError ZDXErrLocalRenameExists{30451, "Table %s already exists"};
inline constexpr TZDXError ZDXErrLocalRenameItself{30452, "Cannot rename table '%s' into itself"};
inline constexpr TZDXError ZDXErrLocalRenameNoTable{10151, ZDXTextTableNotFoundName};
inline constexpr TZDXError ZDXErrLocalOpenNoTable{10028, ZDXTextTableNotFoundName};
// Locking and unlocking a table check its data (10260, 10261) and the table itself (20221, 20222)
// under separate codes.
inline constexpr TZDXError ZDXErrLocalLockTableDataNil{10260, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrLocalUnlockTableDataNil{10261, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrLocalLockTableNil{20221, ZDXTextPointerIsNil};
inline constexpr TZDXError ZDXErrLocalUnlockTableNil{20222, ZDXTextPointerIsNil};
// %s is the index name. Creating an index that exists raises 20022, and deleting one that does not
// raises 20021.
inline constexpr TZDXError ZDXErrLocalAddIndexExists{
    20022, "Cannot create index '%s'. Index already exists"};
inline constexpr TZDXError ZDXErrLocalDeleteIndexNotFound{
    20021, "Cannot delete index '%s'. Index not found"};
// A field copy checks the source number (10501) and the destination number (10502) separately.
inline constexpr TZDXError ZDXErrLocalCopySourceNo{10501, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrLocalCopyDestNo{10502, ZDXTextInvalidFieldNumber};
// Opening a BLOB field checks the number (10110), the list (10113) and the entry (10114).
inline constexpr TZDXError ZDXErrLocalBlobFieldNo{10110, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrLocalBlobNoList{10113, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrLocalBlobNilEntry{10114, ZDXTextNilPointer};
// %d is the field number and %s is the field name of the BLOB that is already open.
inline constexpr TZDXError ZDXErrLocalBlobAlreadyOpen{
    10115, "BLOB field already opened. FieldNo = %d, FieldName = %s"};
// Closing a BLOB field checks the number (10118), the list (10119) and the entry (10120). Clearing
// BLOBs checks each entry (10121).
inline constexpr TZDXError ZDXErrLocalCloseBlobFieldNo{10118, ZDXTextInvalidFieldNumber};
inline constexpr TZDXError ZDXErrLocalCloseBlobNoList{10119, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrLocalCloseBlobNilEntry{10120, ZDXTextNilPointer};
inline constexpr TZDXError ZDXErrLocalClearBlobsNilEntry{10121, ZDXTextNilPointer};
// 20360 and 20361 are this system's own: a cursor whose session has no database,
// and a table operation on a cursor that is not attached to a table.
inline constexpr TZDXError ZDXErrLocalNotConnected{
    20360, "The session of the cursor on table '%s' is not connected to a database"};
// %s is the table name that a table operation needed to be open.
inline constexpr TZDXError ZDXErrLocalNotOpen{20361, "Table '%s' is not open"};
// 30583 is this system's own: a table list keeps at most 255 bytes of a table's
// name, so a longer one is refused where it would be cut, and never stands for
// the table whose name is its first 255 bytes.
inline constexpr TZDXError ZDXErrLocalTableNameTooLong{
    30583, "Table name '%s' is too long: a table name holds at most %d bytes"};
// 20362 is this system's own: filters and searches by expression need the
// expression services of the SQL engine.
inline constexpr TZDXError ZDXErrLocalNoExpressionServices{
    20362, "No expression services are registered: filters and searches are not available"};
// 20363 is this system's own: an edit operation needs the record buffer it works on.
inline constexpr TZDXError ZDXErrLocalNoRecordBuffer{
    20363, "No record buffer is set for the edit of a record of table '%s'"};
// 20364 is this system's own: a walk over the records meets them in the order
// of an unrestricted view in physical order only.
inline constexpr TZDXError ZDXErrCursorWalkRestricted{
    20364, "The records of table '%s' cannot be walked: its view has an order or a restriction"};

// --- ZDXLocalBLOBStream --------------------------------------------------------

inline constexpr char ZDXTextReadOnlyStream[] = "Cannot write to read only stream";
// A read-only BLOB stream refuses writes (10115) and size changes (10116) with the same text.
inline constexpr TZDXError ZDXErrLocalBLOBStreamWriteReadOnly{10115, ZDXTextReadOnlyStream};
inline constexpr TZDXError ZDXErrLocalBLOBStreamSizeReadOnly{10116, ZDXTextReadOnlyStream};
