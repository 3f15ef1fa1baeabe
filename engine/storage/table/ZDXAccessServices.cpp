/*
 * Defines the design-mode flag and builds the unique or primary-key constraint that an index
 * definition implies. The constraint is named from a prefix followed by the index's column names.
 */
#include "engine/storage/table/ZDXAccessServices.h"

#include "engine/storage/values/ZDXBaseDefs.h"

std::atomic<bool> ZDXDesignModeSeen{false};

TZDXConstraintDefUnique* AddConstraintForIndexDef(const TZDXIndexDef& IndexDef,
                                                  TZDXConstraintDefs& ConstraintDefs) {
  TZDXConstraintDefUnique* c = nullptr;
  std::string name;
  // A primary index gives a primary key even when it is also unique.
  if (IndexDef.Primary()) {
    c = ConstraintDefs.AddPK();
    name = "C_PK";
  } else if (IndexDef.Unique()) {
    c = ConstraintDefs.AddUnique();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  c->IndexName = IndexDef.Name();
  c->IndexObjectID = IndexDef.ObjectID();
  for (std::int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
    const std::string& field = IndexDef.GetIndexColumn(i)->FieldName;
    // Only the column entry passes through CutName; the constraint name gets the full field name.
    c->Columns.push_back({CutName(field), 0});
    name += "$" + field;
  }
  c->SetName(name);
  return c;
}
