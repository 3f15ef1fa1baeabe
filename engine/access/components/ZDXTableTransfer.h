// CopyRecords: the record copy shared by the table's import, export, copy and
// restructure (ZDXTableTransfer.cpp) and by the batch move.
#pragma once

#include <string>

#include "engine/access/base/ZDXEvents.h"

class TZDXCopyTransaction;
namespace data {
class TDataSet;
}

// Copies every record of Source into Dest, field by field: the columns are
// matched by object id (MatchByObjectID, both TZDXTable: Source's restructure
// definitions give Dest's positions), then by name. Table only names the table in
// messages (nullptr: "unknown"). With IgnoreErrors a field that cannot be copied
// stays NULL and a record that cannot be posted is left out, each with a log line;
// without it the first such failure raises after its log line. OnProgress is told
// MinProgress .. MaxProgress after the first record and then at least every 30
// records; Continue False from it ends the copy with "Terminated by User.". A
// record the source cannot move to is skipped with a log line; when no later
// record can be reached the copy ends. Source is left on the record it was on.
// Answers False when anything was logged or the copy was stopped.
// Transaction, when given, is the one Dest's records are written in: a record whose
// failure broke it is lost alone (see TZDXCopyTransaction), the source rewound to
// where the transaction began.
bool CopyRecords(data::TDataSet* Table, data::TDataSet& Source, data::TDataSet& Dest, std::string& Log,
                 bool& Continue, bool IgnoreErrors, bool MatchByObjectID, const TZDXProgressEvent& OnProgress,
                 int MinProgress, int MaxProgress, TZDXCopyTransaction* Transaction = nullptr);
