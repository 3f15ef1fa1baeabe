// What the storage engine uses of the database access components besides the
// process-wide list of database objects (ZDXDatabaseDataList.h): whether any
// component has been seen in design mode, and the constraint that a unique or
// primary index implies.
//
// There is no form designer in this program, so nothing ever sets
// ZDXDesignModeSeen: it stays False and the design-time paths of the engine are
// never taken.
//
// Thread safety: the flag is atomic; AddConstraintForIndexDef works on the
// caller's lists (held under their database's lock).
#pragma once

#include <atomic>

class TZDXConstraintDefs;
class TZDXConstraintDefUnique;
class TZDXIndexDef;

// False at start-up; set True (never back) when a database or dataset component is
// created while its owner is being designed.
extern std::atomic<bool> ZDXDesignModeSeen;

// Appends to ConstraintDefs the constraint an index implies and answers it: a
// primary key "C_PK$<column>$<column>..." for a primary index, a unique
// constraint "C_Unique$<column>..." for a unique one, nothing (nullptr) for any
// other index. The constraint names the index by name and object id and lists its
// columns by name (column object ids 0); names are cut to 255 bytes.
TZDXConstraintDefUnique* AddConstraintForIndexDef(const TZDXIndexDef& IndexDef,
                                                  TZDXConstraintDefs& ConstraintDefs);
