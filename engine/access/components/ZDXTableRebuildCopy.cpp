/*
 * Copies one table into a rebuilt database file: a local table component is pointed at the
 * request's table, then its CopyTable writes the rows to the new file under the request's password
 * and progress range.
 */
#include "engine/access/components/ZDXTableRebuildCopy.h"

#include "engine/access/components/ZDXTable.h"

void ZDXCopyTableForRebuild(const TZDXRebuildTableCopy& Copy, std::string& Log, bool& Continue) {
  TZDXTable table;
  table.SetSessionName(Copy.SessionName);
  table.SetDatabaseName(Copy.DatabaseName);
  table.SetTableName(Copy.TableName);
  if (Copy.IgnoreErrors) table.OpenCursorForRepair();
  table.Open();
  table.Close();
  table.OnCopyProgress = Copy.Progress;
  // The rebuild shows its own progress: no wait form of the table's.
  table.BeforeCopy = [](rtl::TComponent&) {};
  table.AfterCopy = [](rtl::TComponent&) {};
  // The fixed arguments are OverwriteExistingTable false and CopyIndexes true.
  table.CopyTable(Copy.TableName, Log, Continue, Copy.NewDatabaseFileName, Copy.Password, Copy.IgnoreErrors,
                  false, true, Copy.ProgressFrom, Copy.ProgressTo);
}
