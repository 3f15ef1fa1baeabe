// Small routines that the SQL engine's parsers share with the expression services:
// the declared type of an SQL type name.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

#include "engine/storage/values/ZDXTypes.h"

// The declared type of the first row of the SQL field type table whose name equals
// TypeName with its ASCII letters upper-cased; aftUnknown when no row has it.
TZDXAdvancedFieldType AdvancedFieldTypeByName(std::string_view TypeName);
