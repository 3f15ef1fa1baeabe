// TZDXDatabase: the repair of a database file.
#include "engine/access/ZDXDatabase.h"
#include "platform/data/DatabaseError.h"

// Rebuilding a file copies it table by table through the table component, which
// the maintenance operations bring; until then a repair refuses, and Open turns
// that into its "cannot convert" error instead of opening a file it was told to
// repair.
std::string TZDXDatabase::RepairDatabase() {
  data::DatabaseError("Cannot repair database: the rebuild of database files is not available", this);
}
