/*
 * Turns check and repair results into report lines. Each check report lists its findings first,
 * then the head and the summary counts, then one closing block: a cancel note, a recommendation to
 * run the matching repair, or the no-errors box. The repair reports carry the head and a count,
 * with a cancel note when the run stopped.
 */
#include "app/core/ConsistencyReport.h"

#include "app/core/NamingRules.h"

namespace app {

namespace {

// The summary's head: a blank line, the separator, a blank line.
void Head(TReportLines& Lines) {
  Lines.emplace_back(BlankLine);
  Lines.push_back(SeparatorLine());
  Lines.emplace_back(BlankLine);
}

void Box(TReportLines& Lines) {
  // Eight blank lines push the box below the summary before the framed message.
  for (int i = 0; i < 8; ++i) Lines.emplace_back(BlankLine);
  Lines.push_back(BoxLine());
  Lines.push_back(BoxText());
  Lines.push_back(BoxLine());
}

void CheckCancelled(TReportLines& Lines) {
  Lines.emplace_back(BlankLine);
  Lines.emplace_back(" (Info:  Prüfung abgebrochen, die Liste ist nicht vollständig)");
}

}  // namespace

// Fixed widths: the separator is 101 asterisks, and the box lines are indented by 76 spaces so the
// frame and the text start in the same column.
std::string SeparatorLine() { return std::string(101, '*'); }
std::string BoxLine() { return std::string(76, ' ') + std::string(24, '*'); }
std::string BoxText() {
  // Appended, not `std::string(76, ' ') + "..."`: GCC 12 at -O2 takes that for an
  // out-of-bounds copy (-Warray-bounds), and warnings are errors in the build.
  std::string text(76, ' ');
  text += "**   Keine Fehler festgestellt!  **";
  return text;
}

std::string MissingFileLine(const TMissingFile& Finding) {
  // A linked document is marked FREMDPFAD so it can be told apart from a copied one in the list.
  return Finding.Linked ? " FREMDPFAD - " + Finding.Path : " " + Finding.Path;
}

std::string UnlinkedFileLine(const TUnlinkedFile& Finding) {
  // The ID printed is the category number, not the entry's id.
  return " ID:" + std::to_string(Finding.Kategorie_id) + " Keine Verknüpfung:  " + Finding.Path();
}

TReportLines MissingFilesReport(const TMissingFilesCheck& Check) {
  TReportLines lines;
  for (const TMissingFile& finding : Check.Findings) lines.push_back(MissingFileLine(finding));
  Head(lines);
  // Copied and linked documents are counted on separate lines from Missing and LinkedMissing, not
  // from the findings' size.
  lines.push_back(" Auswertung:  " + std::to_string(Check.Missing) +
                  " Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!");
  lines.push_back(" Auswertung(Fremdpfad):  " + std::to_string(Check.LinkedMissing) +
                  " Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!");
  // A cancelled check gets only the note, even with findings, since the list may be incomplete;
  // with no findings and no cancel the box follows.
  if (Check.Status == TCheckStatus::Cancelled) {
    CheckCancelled(lines);
  } else if (!Check.Findings.empty()) {
    lines.emplace_back(BlankLine);
    lines.emplace_back(" empfohlene Fehlerbehebung: Taste         >>>  \"Fehlerhafte Verknüpungen Löschen\"  <<< ");
    lines.emplace_back(BlankLine);
    lines.emplace_back(" (Info:  gefahrlose Bereinigung der Datanbank, es werden keine Dokumente gelöscht)");
  } else {
    lines.emplace_back(BlankLine);
    lines.emplace_back(" (Info:  Alle Verknüpfungen in der Datenbannk sind korrekt)");
    Box(lines);
  }
  return lines;
}

TReportLines UnlinkedFilesReport(const TUnlinkedFilesCheck& Check) {
  TReportLines lines;
  for (const TUnlinkedFile& finding : Check.Findings) lines.push_back(UnlinkedFileLine(finding));
  Head(lines);
  // The total here is the findings' count, as check 2 keeps no separate counter.
  lines.push_back(" Auswertung:  " + std::to_string(Check.Findings.size()) +
                  " Dateien ohne Verknüpfung in der Datenbank gefunden!");
  if (Check.Status == TCheckStatus::Cancelled) {
    CheckCancelled(lines);
  } else if (Check.Findings.empty()) {
    lines.emplace_back(BlankLine);
    lines.emplace_back(" (Info:  Alle Dateien sind korrekt in der Datenbank Verknüpft)");
    Box(lines);
  } else {
    lines.emplace_back(BlankLine);
    lines.emplace_back(" empfohlene Fehlerbehebung: Taste         >>>  \"Fehlende Verknüpungen Erstellen\"  <<< ");
    lines.emplace_back(BlankLine);
    lines.emplace_back(" (Info:  gefahrlose Bereinigung der Datanbank, fehlende Verknüpungen werden erstellt)");
  }
  return lines;
}

std::string DeletedText(int Deleted) {
  return std::to_string(Deleted) + " Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!";
}

std::string CreatedText(int Created) {
  return std::to_string(Created) + " Fehler bereinigt, fehlende Verknüpungen hinzugefügt!";
}

TReportLines DeletedReport(int Deleted, bool Cancelled) {
  TReportLines lines;
  Head(lines);
  lines.push_back(" Auswertung:  " + DeletedText(Deleted));
  if (Cancelled) lines.emplace_back(" (Info:  Bereinigung abgebrochen, nicht alle Fehler bereinigt)");
  return lines;
}

TReportLines CreatedReport(int Created, const std::vector<TUnlinkedFile>& TooLong, bool Cancelled) {
  TReportLines lines;
  // Names left out as too long come first, one line each with the column's byte limit, before the
  // blank line and the head.
  for (const TUnlinkedFile& file : TooLong)
    lines.push_back(" Dateiname zu lang (höchstens " + std::to_string(NameColumnBytes) +
                    " Byte), keine Verknüpfung erstellt:  " + file.Path());
  lines.emplace_back(BlankLine);
  Head(lines);
  lines.push_back(" Auswertung:  " + CreatedText(Created));
  if (Cancelled) lines.emplace_back(" (Info:  Bereinigung abgebrochen, nicht alle Fehler bereinigt)");
  return lines;
}

}  // namespace app
