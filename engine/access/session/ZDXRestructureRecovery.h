// Finishing restructures that a crash cut short.
//
// RestructureTable (ZDXTableTransfer.cpp) renames the table aside as
// "OLD_<name>_<GUID>", creates the new table under the name, copies the records
// (in one commit where it can, else record by record) and deletes the aside copy,
// each step committed on its own. A process that ends between those steps leaves
// the data whole only under the aside name: the table of the name is missing,
// empty or holds part of the records. Connecting to a
// database therefore looks for aside copies and settles each one:
// - the table of the name is missing, or holds fewer records than the aside copy:
//   the copy was not finished, so the aside copy becomes the table again (a
//   partial table of the name is deleted first);
// - otherwise the copy was finished and only the aside copy was left: it is
//   deleted.
// While another process is connected nothing is settled: it may be the one
// running the restructure, between two of its steps. A step that cannot be done
// (a damaged table, a failing disk) is left for a later connect and only logged;
// the data stays where it is.
//
// Thread safety: runs on the thread that connects the database component.
#pragma once

#include <string>

class TZDXDatabase;

// The name the aside copy of TableName has while a restructure runs.
std::string RestructureAsideName(const std::string& TableName);
// True when Name is such an aside name; OriginalName receives the table's name.
bool IsRestructureAsideName(const std::string& Name, std::string& OriginalName);
// Settles every aside copy of Database's file (connected, writable, no other
// process connected); answers one line per table restored, copy deleted or step
// left undone, each ending in CR LF.
std::string RecoverInterruptedRestructures(TZDXDatabase& Database);
