/*
 * Gives each stored page type code a readable display name; an entry's position in the array is
 * the code it names.
 */
#include "engine/storage/values/ZDXConst.h"

const std::array<std::string_view, 13> PageTypeNames = {
    "Unknown Page",
    "Empty Page",
    "EAM Page",
    "PFS Page",
    "FileSystemDirectory Page",
    "ActiveSessionList Page",
    "TableList Page",
    "TableLocks Page",
    "TableMetaData Page",
    "TableMostUpdated Page",
    "TableRecord Page",
    "TableBlob Page",
    "TableIndex Page",
};
