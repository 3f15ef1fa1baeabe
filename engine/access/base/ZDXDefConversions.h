// Conversions between the three kinds of table definitions: the data-access
// framework's TFieldDefs / TIndexDefs, the advanced definitions, and the engine's
// TZDXFieldDefs / TZDXIndexDefs / TZDXConstraintDefs. Types are mapped through the
// engine's SQL field type table.
//
// Every routine that fills a list clears it first and keeps the order of its
// source; when it fails the list may be partly filled. Names written into engine
// definitions are cut to 255 bytes. Name lists are ';'-separated (',' is read as
// ';'), with blanks around a name ignored.
//
// AddConstraintForIndexDef (the key constraint an index implies) lives with the
// storage engine, which calls it when it adds an index; it is re-exported here.
//
// Not thread-safe: the lists belong to the caller.
#pragma once

#include <string>
#include <vector>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/foundation/ZDXCompression.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"

// A GUID field's size becomes 38, the length of its text form.
void SetGuidSizes(data::TFieldDefs& FieldDefs);
// Name, declared type, size and Required of each framework definition.
void FieldDefsToAdvFieldDefs(const data::TFieldDefs& FieldDefs, TZDXAdvFieldDefs& AdvFieldDefs);
void AdvFieldDefsToFieldDefs(const TZDXAdvFieldDefs& AdvFieldDefs, data::TFieldDefs& FieldDefs);
// Name, declared type and size (30289 unknown framework type, 30007 no storage type).
void FieldDefsToZDXFieldDefs(const data::TFieldDefs& FieldDefs, TZDXFieldDefs& ZDXFieldDefs);
// The columns with their settings, then the constraints: per column NOT NULL and
// CHECK (not for a Temporary table), then one key constraint per primary or unique
// index of ZDXIndexDefs.
void AdvFieldDefsToZDXFieldDefs(const TZDXAdvFieldDefs& AdvFieldDefs, TZDXFieldDefs& ZDXFieldDefs,
                                const TZDXIndexDefs& ZDXIndexDefs, TZDXConstraintDefs& ConstraintDefs,
                                bool Temporary);
// An open cursor's visible columns with Required, MinValue and MaxValue taken from
// its NOT NULL and CHECK constraints (FieldDefs: all its columns). 30032 / 30031 a
// constraint on an unknown column object id, 30039 a constraint of another kind.
void ZDXFieldDefsToAdvFieldDefs(const TZDXFieldDefs& VisibleFieldDefs, const TZDXFieldDefs& FieldDefs,
                                const TZDXConstraintDefs& ConstraintDefs, TZDXAdvFieldDefs& AdvFieldDefs);
// What ZDXFieldDefsToAdvFieldDefs refuses in the constraints, refused alike (before
// anything is converted).
void CheckConstraintsForAdvFieldDefs(const TZDXFieldDefs& FieldDefs,
                                     const TZDXConstraintDefs& ConstraintDefs);
// The advanced size of a column: a GUID column's is 0.
std::int32_t AdvFieldSizeOf(const TZDXFieldDef& Def);
// The visible columns as framework definitions; Required from NOT NULL constraints
// on visible columns, never for an autoincrement column.
void ZDXFieldDefsToFieldDefs(const TZDXFieldDefs& VisibleFieldDefs, const TZDXConstraintDefs& ConstraintDefs,
                             data::TFieldDefs& FieldDefs);

// The trimmed items of a name list; an empty item between two separators is kept,
// an empty last item (a separator at the end) is not.
std::vector<std::string> FieldListToStrings(const std::string& Text);
// FieldListToStrings with every name upper-cased by the locale's rules, and the
// test whether Name, so upper-cased, is among such names: how a column is looked
// up in an index's lists of descending and case-insensitive columns.
std::vector<std::string> UpperCaseFieldList(const std::string& Text);
bool InUpperCaseFieldList(const std::vector<std::string>& UpperNames, const std::string& Name);

// 20048 empty Name, 20049 empty Fields, 20050 a field FieldDefs lacks (case
// ignored); a size item that is no integer raises rtl::EConvertError. A column is
// descending when named in DescFields, or when ixDescending is set and DescFields
// is empty; likewise case-insensitive; its indexed size is its size item, else 20.
void FillZDXIndexDef(TZDXIndexDef& IndexDef, const std::string& Name, const std::string& Fields,
                     data::TIndexOptions Options, bool Temporary, const std::string& DescFields,
                     const std::string& CaseInsFields, const std::string& MaxIndexedSizes,
                     const TZDXFieldDefs& FieldDefs);
void AdvIndexDefToZDXIndexDef(const TZDXAdvIndexDef& AdvIndexDef, TZDXIndexDef& IndexDef,
                              const TZDXFieldDefs& FieldDefs);
void AdvIndexDefsToZDXIndexDefs(const TZDXAdvIndexDefs& AdvIndexDefs, TZDXIndexDefs& ZDXIndexDefs,
                                const TZDXFieldDefs& FieldDefs);
// ixDescending / ixCaseInsensitive are added when the whole field list is
// descending / case-insensitive.
void AdvIndexDefsToIndexDefs(const TZDXAdvIndexDefs& AdvIndexDefs, data::TIndexDefs& IndexDefs);
void IndexDefsToAdvIndexDefs(const data::TIndexDefs& IndexDefs, TZDXAdvIndexDefs& AdvIndexDefs);
// The column lists carry descending and case rules: Options get only ixUnique and
// ixPrimary.
void ZDXIndexDefToAdvIndexDef(const TZDXIndexDef& IndexDef, TZDXAdvIndexDef& AdvIndexDef);
void ZDXIndexDefsToAdvIndexDefs(const TZDXIndexDefs& ZDXIndexDefs, TZDXAdvIndexDefs& AdvIndexDefs);

// Whether a framework definition bears Name (upper-cased with full case mapping).
bool FieldDefExists(const data::TFieldDefs& FieldDefs, const std::string& Name);
// acaZLIB, acaBZIP, acaPPM map to their own; every other value to caNone.
TCompressionAlgorithm ZDXToCompressionAlgorithm(TZDXCompressionAlgorithm Value);
