// Native error codes of the B-tree (key references, key paths, pages, record
// index and page indexes), each with its text. Raise by name; the numbers and
// texts are part of what callers and logs see and never change.
#pragma once

#include <cstdint>

namespace zdxbtree {

struct TErrorCode {
  std::int32_t Code;
  const char* Text;
};

// Key references
inline constexpr TErrorCode ErrIndexFieldNotFound{20043, "Cannot find index field '%s'"};
inline constexpr TErrorCode ErrNoFieldManager{20044, "Pointer is nil"};
inline constexpr TErrorCode ErrNoFieldDefs{20045, "Pointer is nil"};
inline constexpr TErrorCode ErrIndexBlobField{
    20295,
    "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please "
    "use CAST(blob_field, string) function to convert BLOB field to a string expression before "
    "indexing."};
inline constexpr TErrorCode ErrRecordForIndex{20170, "Cannot retrieve record for index"};
// Key paths
inline constexpr TErrorCode ErrKeyPathLength{20051, "Invalid index key path"};
inline constexpr TErrorCode ErrKeyPathPages{20052, "Invalid index key path"};
inline constexpr TErrorCode ErrKeyPathDepth{20302,
                                            "Invalid index key path: more than %d levels"};
inline constexpr TErrorCode ErrPositionNumberRange{
    20304, "Index position cannot be numbered: %d levels of %d entries pass 64 bits"};
// Pages and controllers
inline constexpr TErrorCode ErrKeyTooLong{
    20296,
    "Index key too long: entries of %d bytes leave room for fewer than 4 on a page of %d bytes"};
inline constexpr TErrorCode ErrInsertNodeEntryOnLeaf{20020, "Internal index error"};
inline constexpr TErrorCode ErrDeleteNodeEntryOnLeaf{20024, "Internal index error"};
inline constexpr TErrorCode ErrPageEmpty{20025, "Index error: page is empty"};
inline constexpr TErrorCode ErrLeafOrder{20028, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrNodeOrder{20029, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrChildLastKey{20030, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrChildFirstKey{20031,
                                             "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrEqualKeysOrder{20194,
                                              "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrCircularLinks{
    20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrLeftLink{
    20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrRightLink{
    20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrDamagedPage{
    20306, "Index page damaged. Possible data corruption. PageNo=%d"};
inline constexpr TErrorCode ErrEmptyPageInTree{
    20305, "Index integrity error. Empty page. PageNo=%d EntryNo=%d"};

}  // namespace zdxbtree
