// Native error codes of the B-tree (key references, key paths, pages, record
// index and page indexes), each with its text. Raise by name; the numbers and
// texts are part of what callers and logs see and never change.
#pragma once

#include <cstdint>

namespace zdxbtree {

// A plain aggregate, so every constant below is a compile-time value with no construction at
// start-up. Text may hold printf-style placeholders (%s, %d), which take, in order, the values
// given when the error is raised.
struct TErrorCode {
  std::int32_t Code;
  const char* Text;
};

// Key references
inline constexpr TErrorCode ErrIndexFieldNotFound{20043, "Cannot find index field '%s'"};
// Several errors in this header share one text, as 20044 and 20045 do here. Only the code tells
// them apart in a log, so each error keeps its own number even where the words repeat.
inline constexpr TErrorCode ErrNoFieldManager{20044, "Pointer is nil"};
inline constexpr TErrorCode ErrNoFieldDefs{20045, "Pointer is nil"};
// The single %s takes the field name.
inline constexpr TErrorCode ErrIndexBlobField{
    20295,
    "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please "
    "use CAST(blob_field, string) function to convert BLOB field to a string expression before "
    "indexing."};
// Raised when the record behind an index key cannot be read.
inline constexpr TErrorCode ErrRecordForIndex{20170, "Cannot retrieve record for index"};
// Key paths
inline constexpr TErrorCode ErrKeyPathLength{20051, "Invalid index key path"};
inline constexpr TErrorCode ErrKeyPathPages{20052, "Invalid index key path"};
// %d takes the most levels a key path may hold.
inline constexpr TErrorCode ErrKeyPathDepth{20302,
                                            "Invalid index key path: more than %d levels"};
// The two %d values are the level count and the entries per level. Numbering positions multiplies
// them: 3 levels of 65536 entries need 48 bits and fit, while 5 levels of 65536 need 80 bits and
// raise this error.
inline constexpr TErrorCode ErrPositionNumberRange{
    20304, "Index position cannot be numbered: %d levels of %d entries pass 64 bits"};
// Pages and controllers
inline constexpr TErrorCode ErrKeyTooLong{
    20296,
    "Index key too long: entries of %d bytes leave room for fewer than 4 on a page of %d bytes"};
// 20020 and 20024 share this text, so the code is the only sign of which leaf operation was
// refused.
inline constexpr TErrorCode ErrInsertNodeEntryOnLeaf{20020, "Internal index error"};
inline constexpr TErrorCode ErrDeleteNodeEntryOnLeaf{20024, "Internal index error"};
inline constexpr TErrorCode ErrPageEmpty{20025, "Index error: page is empty"};
// These five integrity errors share one text with page and entry numbers. The code says which
// check failed: leaf order, node order, a child's last key, a child's first key, or the order of
// equal keys.
inline constexpr TErrorCode ErrLeafOrder{20028, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrNodeOrder{20029, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrChildLastKey{20030, "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrChildFirstKey{20031,
                                             "Index integrity error. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrEqualKeysOrder{20194,
                                              "Index integrity error. PageNo=%d EntryNo=%d"};
// 20032 is raised when a page number is met twice while walking the tree. 20033 and 20034 share a
// text, and their codes tell a broken left link from a broken right one.
inline constexpr TErrorCode ErrCircularLinks{
    20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrLeftLink{
    20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
inline constexpr TErrorCode ErrRightLink{
    20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"};
// Only one %d here, the page number, because the damage is not tied to an entry.
inline constexpr TErrorCode ErrDamagedPage{
    20306, "Index page damaged. Possible data corruption. PageNo=%d"};
inline constexpr TErrorCode ErrEmptyPageInTree{
    20305, "Index integrity error. Empty page. PageNo=%d EntryNo=%d"};

// Record index
inline constexpr TErrorCode ErrNilPosition1{10384, "Nil pointer occured"};
inline constexpr TErrorCode ErrNilPosition2{10385, "Nil pointer occured"};
inline constexpr TErrorCode ErrDeleteEntryNotFound{
    20027, "Index error: cannot delete entry. Entry not found"};
inline constexpr TErrorCode ErrUpdateEntryNotFound{
    20250, "Index error: cannot delete entry. Entry not found"};
// Raised when a record index is asked to navigate in the grmCurrent mode.
inline constexpr TErrorCode ErrNavigateCurrent{20053,
                                               "Invalid 'get record' mode for index: grmCurrent"};
inline constexpr TErrorCode ErrEmptyIndexRecNo{20074, "Cannot retrieve record from empty index"};
inline constexpr TErrorCode ErrRecNoBeyondEnd{20075, "Cannot set RecNo greater than RecordCount"};
inline constexpr TErrorCode ErrNoSearchInfo{20077, "Pointer is nil"};
inline constexpr TErrorCode ErrRestartStartedScan{20078, "Index error: invalid params"};
inline constexpr TErrorCode ErrNotImplemented{30058, "Not implemented yet"};
// These four codes, like the ErrNoTree and page-index runs below, are bare numbers. No text is
// paired with them in this header.
inline constexpr std::int32_t ErrRecordReadEmptyPath = 20068;
inline constexpr std::int32_t ErrRecordNextEmptyPath = 20069;
inline constexpr std::int32_t ErrRecordNextNoPage = 20070;
inline constexpr std::int32_t ErrRecordPriorNoPage = 20071;
// Record index operations without a tree ("Invalid page number").
inline constexpr const char* TextInvalidPageNumber = "Invalid page number";
// 20119 to 20127 form an unbroken run of nine codes, one per record-index operation. 20293 sits
// apart from it.
inline constexpr std::int32_t ErrNoTreeDrop = 20119;
inline constexpr std::int32_t ErrNoTreeEmpty = 20120;
inline constexpr std::int32_t ErrNoTreeFirst = 20121;
inline constexpr std::int32_t ErrNoTreeLast = 20122;
inline constexpr std::int32_t ErrNoTreeNavigate = 20123;
inline constexpr std::int32_t ErrNoTreePosition = 20124;
inline constexpr std::int32_t ErrNoTreeRange = 20125;
inline constexpr std::int32_t ErrNoTreeCanInsert = 20126;
inline constexpr std::int32_t ErrNoTreeInsert = 20127;
inline constexpr std::int32_t ErrNoTreeClosest = 20293;

// Page indexes
inline constexpr std::int32_t ErrPageIndexNextEmptyPath = 20099;
inline constexpr std::int32_t ErrPageIndexNextNoPage = 20100;
inline constexpr std::int32_t ErrPageIndexPriorEmptyPath = 20101;
inline constexpr std::int32_t ErrPageIndexPriorNoPage = 20102;
// 20103, 20107 and 20108 share "invalid position", and many codes below share "Invalid page
// number". Their code is the only distinction.
inline constexpr TErrorCode ErrPageIndexKeyEmptyPath{20103, "Index error: invalid position"};
inline constexpr TErrorCode ErrPageIndexNextPage{20104, "Invalid page number"};
inline constexpr TErrorCode ErrPageIndexPriorPage{20105, "Invalid page number"};
inline constexpr TErrorCode ErrPageFull{20106, "Cannot add data item to page. Page is full"};
inline constexpr TErrorCode ErrPageIndexFillEmptyPath{20107, "Index error: invalid position"};
inline constexpr TErrorCode ErrPageIndexSetFillEmptyPath{20108, "Index error: invalid position"};
inline constexpr TErrorCode ErrSubtractNoTree{20110, "Invalid page number"};
inline constexpr TErrorCode ErrSubtractPageMissing{20111, "Invalid page number"};
inline constexpr TErrorCode ErrSubtractEmptyPage{20112, "Index error: page is empty"};
// Same text as 20075, but this one comes from the page index, not the record index.
inline constexpr TErrorCode ErrRecNoBeyondTotal{20113, "Cannot set RecNo greater than RecordCount"};
inline constexpr TErrorCode ErrRecNoPageMissing{20114, "Invalid page number"};
inline constexpr TErrorCode ErrPageIndexNoTreeFirst{20115, "Index error: invalid page number"};
inline constexpr TErrorCode ErrPageIndexNoTreeLast{20116, "Index error: invalid page number"};
inline constexpr TErrorCode ErrPageIndexNoTreeFind{20117, "Index error: invalid page number"};
inline constexpr TErrorCode ErrPageIndexNoTreeAdd{20118, "Index error: invalid page number"};
// The two %d values are the record counts of the record page index and of the most-updated
// structure, so a log shows both figures side by side.
inline constexpr TErrorCode ErrValidateRecordCount{
    20292,
    "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
    "MostUpdated.RecordCount=%d"};

}  // namespace zdxbtree
