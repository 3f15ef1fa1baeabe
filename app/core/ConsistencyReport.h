// The report of the consistency check as the dialog's list shows it: the lines
// of the findings and the summaries of both checks and both repairs. The lines
// are for reading only; the repairs work from the findings.
#pragma once

#include <string>
#include <vector>

#include "app/core/ConsistencyCheck.h"

namespace app {

using TReportLines = std::vector<std::string>;

inline constexpr const char* BlankLine = "  ";
// 101 asterisks.
std::string SeparatorLine();
// 76 blanks and 24 asterisks.
std::string BoxLine();
// 76 blanks and "**   Keine Fehler festgestellt!  **".
std::string BoxText();

// " " + the file for a copied document, " FREMDPFAD - " + the path for a linked one.
std::string MissingFileLine(const TMissingFile& Finding);
// " ID:" + number + " Keine Verknüpfung:  " + path.
std::string UnlinkedFileLine(const TUnlinkedFile& Finding);

// The whole report of a check: the findings, then the summary.
TReportLines MissingFilesReport(const TMissingFilesCheck& Check);
TReportLines UnlinkedFilesReport(const TUnlinkedFilesCheck& Check);

// What the repairs add to the report, and their closing information.
TReportLines DeletedReport(int Deleted, bool Cancelled);
std::string DeletedText(int Deleted);
// TooLong: the files not entered since their name does not fit the column.
TReportLines CreatedReport(int Created, const std::vector<TUnlinkedFile>& TooLong, bool Cancelled);
std::string CreatedText(int Created);

inline constexpr const char* DeleteQuestion = "Sollen aller fehlerhaften Verknüpfungen gelöscht werden ?";
inline constexpr const char* CreateQuestion = "Sollen aller fehlenden Verknüpfungen hinzugefügt werden?";

}  // namespace app
