// The message texts of the data-access framework, one named constant per text, so
// that every raise site and every test refers to the same words. Patterns are
// rtl::Format patterns.
#pragma once

namespace data {

// Fields
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
// The first %s is the field's name and the second the name of a type; DBConsts only holds texts,
// so the caller must pass C strings in that order.
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
// Two %d follow the field's name, so the expected and actual sizes must be passed as integers, not
// as text.
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
// All four placeholders are %s: the value and both bounds of the range are passed as text, with
// the field's name second.
inline constexpr const char* SFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// Raised by a dataset's Post for a required data field that is null.
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateTimeValue = "'%s' is not a valid date and time for field '%s'";
inline constexpr const char* SInvalidGuidValue = "'%s' is not a valid GUID value for field '%s'";
// The field's name sits between two %d: the value's length comes first and the field's size last.
inline constexpr const char* SInvalidBinaryValue = "Value of %d bytes is too long for field '%s' of %d bytes";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SInvalidFieldKind = "Invalid FieldKind";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SFieldIndexError = "Field index out of range";
// Raised by TDataSet::UpdateRecord outside its editing and calculation states, and by ClearFields
// outside dsEdit and dsInsert.
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
// Raised by SetBlockReadSize when a positive size is set outside dsBrowse or dsBlockRead.
inline constexpr const char* SNotBrowsing = "Dataset not in browse mode";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
// Raised by Resync when the dataset has no record buffers at all.
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SBlobReadOnly = "Cannot write to a BLOB opened for reading";
inline constexpr const char* STextTrue = "True";
inline constexpr const char* STextFalse = "False";

// Definitions
inline constexpr const char* SDuplicateName = "Duplicate name '%s' in %s";
inline constexpr const char* SFieldDefNotFound = "Field '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";

// Parameters
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";


// Datasets and data links
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
// Raised by TDataSet::CheckCanModify when CanModify answers false.
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
// Raised by Resync in rmExact mode when the cursor's record can no longer be read.
inline constexpr const char* SRecordNotFound = "Record not found";
// Raised by GotoBookmark when the bookmark's length differs from the dataset's bookmark size.
inline constexpr const char* SInvalidBookmark = "Invalid bookmark";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
// Raised by TDataLink::SetDataSource while DataSourceFixed is set.
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
// The one %s receives the statement text passed to PSExecuteStatement.
inline constexpr const char* SProviderSQLNotSupported = "SQL not supported: %s";
// The one %s receives the dataset's Name.
inline constexpr const char* SProviderExecuteNotSupported = "Execute not supported: %s";

}  // namespace data
