/*
 * Upper-cases the ASCII letters of a type name and answers the declared type of the first
 * SQLFieldTypes row whose name matches.
 */
#include "engine/sql/expr/ZDXExprRoutines.h"

#include <string>

TZDXAdvancedFieldType AdvancedFieldTypeByName(std::string_view TypeName) {
  std::string upper(TypeName);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (upper == row.SqlName) return row.AdvancedFieldType;
  return aftUnknown;
}
