// The two repairs of the consistency check, working from the findings of the
// check that showed them, never from report text.
//
// Deleting takes exactly the entries the check found, by their id, and each only
// when its file is still missing as the row stands now: an entry of the same name
// in another category, a file that came back, or a document folder that went away
// meanwhile leaves the entry alone. Creating enters each file only when it still
// lies there and still has no entry of its name in its category; a name longer
// than the column is left out and reported. Only entries change; no file is
// touched.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <vector>

#include "app/core/ConsistencyCheck.h"
#include "platform/rtl/DateTime.h"

namespace app {

struct TRepair {
  TCheckStatus Status = TCheckStatus::Done;
  int Changed = 0;                    // entries deleted or made
  std::vector<TUnlinkedFile> TooLong;  // creating: names that do not fit
};

// Deletes the entries of Findings whose file is still missing. Progress runs over
// the findings.
TRepair FehlerhafteVerknuepfungenLoeschen(TDataModule1& Module, IFileOperations& Files,
                                          const std::string& DocumentFolder, const std::vector<TMissingFile>& Findings,
                                          const TCheckProgress& Progress = {});

// The date a new entry gets: the file's last-write date (Today when it cannot be
// read) with FileDates, else Chosen.
struct TEntryDate {
  bool FileDates = true;
  rtl::TDateTime Chosen = 0;
  rtl::TDateTime Today = 0;
};

// Makes a copied, not favourite entry for each file of Findings that still lies
// there without one. Progress runs over the findings.
TRepair FehlendeVerknuepfungenErstellen(TDataModule1& Module, IFileOperations& Files,
                                        const std::vector<TUnlinkedFile>& Findings, const TEntryDate& Date,
                                        const TCheckProgress& Progress = {});

}  // namespace app
