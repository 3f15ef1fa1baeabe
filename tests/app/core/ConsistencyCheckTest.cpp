// Both checks of a catalogue against its document folder, their report lines and
// both repairs, on a real catalogue and a real document folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/ConsistencyCheck.h"
#include "app/core/ConsistencyRepair.h"
#include "app/core/ConsistencyReport.h"
#include "app/core/NamingRules.h"
#include "app/support/DocumentFolderCatalogue.h"
#include "platform/rtl/DateTime.h"

namespace {

namespace fs = std::filesystem;
using apptest::DocumentFolderCatalogue;
using apptest::TCatalogueDocument;

// "Steuer" (2) with two documents, "Briefe" (3) with one and one whose file is
// missing, and a linked document.
void LayOut(DocumentFolderCatalogue& Catalogue) {
  // Five document entries result: two in "Steuer", three in "Briefe". Only "Briefe"'s unlinked
  // Vertrag.pdf has no file behind it.
  Catalogue.AddCategory("Steuer", 2, 255);
  Catalogue.AddCategory("Briefe", 3, 255);
  Catalogue.AddDocument({2, 2024, 1, 2, "Bescheid.pdf", false, nullptr});
  Catalogue.AddDocument({2, 2024, 1, 3, "Antrag.pdf", false, nullptr});
  Catalogue.AddDocument({3, 2024, 1, 4, "Brief.txt", false, nullptr});
  Catalogue.AddFile("Steuer", "Bescheid.pdf");
  Catalogue.AddFile("Steuer", "Antrag.pdf");
  Catalogue.AddFile("Briefe", "Brief.txt");
  const std::string linked = Catalogue.Documents().Write("anderswo/Vertrag.pdf", "x");
  // This entry has no linked path, so it points at Briefe/Vertrag.pdf, which no file backs. The
  // next entry points at the file written under "anderswo".
  Catalogue.AddDocument({3, 2024, 1, 5, "Vertrag.pdf", false, nullptr});
  TCatalogueDocument document{3, 2024, 1, 6, "Vertrag.pdf", false, nullptr};
  // LinkedPath points into linked, so linked must stay alive until AddDocument has taken the
  // entry.
  document.LinkedPath = linked.c_str();
  Catalogue.AddDocument(document);
}

// Once Briefe/Vertrag.pdf is added, every entry has its file, so both counts are 0 and the report
// ends in the box. The layout is a separator of 101 stars between blank lines, the two counts, the
// info line, eight blank lines, and a three-line box of 24 stars indented 76 spaces.
TEST(ConsistencyCheckTest, AllPresentReportsTheBox) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  catalogue.AddFile("Briefe", "Vertrag.pdf");
  const app::TMissingFilesCheck check =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  EXPECT_EQ(check.Status, app::TCheckStatus::Done);
  EXPECT_TRUE(check.Findings.empty());
  const std::string box = std::string(76, ' ');
  std::vector<std::string> expected = {"  ",
                                       std::string(101, '*'),
                                       "  ",
                                       " Auswertung:  0 Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!",
                                       " Auswertung(Fremdpfad):  0 Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!",
                                       "  ",
                                       " (Info:  Alle Verknüpfungen in der Datenbannk sind korrekt)"};
  for (int i = 0; i < 8; ++i) expected.emplace_back("  ");
  expected.push_back(box + std::string(24, '*'));
  expected.push_back(box + "**   Keine Fehler festgestellt!  **");
  expected.push_back(box + std::string(24, '*'));
  EXPECT_EQ(app::MissingFilesReport(check), expected);
}

// Removing the two "Steuer" files and the linked file leaves three entries missing in the document
// folder and one linked entry missing, four findings in all. The report lists the findings first,
// then the summary, which now recommends the delete button.
TEST(ConsistencyCheckTest, MissingFilesAreFoundAndCounted) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  fs::remove(catalogue.Documents() / "Steuer/Bescheid.pdf");
  fs::remove(catalogue.Documents() / "Steuer/Antrag.pdf");
  fs::remove(catalogue.Documents() / "anderswo/Vertrag.pdf");
  const app::TMissingFilesCheck check =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  EXPECT_EQ(check.Missing, 2 + 1);  // Briefe/Vertrag.pdf was never there
  EXPECT_EQ(check.LinkedMissing, 1);
  const std::string steuer = catalogue.Folder() + "/Steuer/";
  const std::vector<std::string> findings = {" " + steuer + "Bescheid.pdf", " " + steuer + "Antrag.pdf",
                                             " " + catalogue.Folder() + "/Briefe/Vertrag.pdf",
                                             " FREMDPFAD - " + catalogue.Folder() + "/anderswo/Vertrag.pdf"};
  const app::TReportLines report = app::MissingFilesReport(check);
  // This guards the slice at begin() + 4. The finding lines are compared sorted, since their order
  // is not fixed here.
  ASSERT_GE(report.size(), 8u);
  std::vector<std::string> lines(report.begin(), report.begin() + 4);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> sorted = findings;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(lines, sorted);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end()),
            (std::vector<std::string>{
                "  ", std::string(101, '*'), "  ",
                " Auswertung:  3 Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!",
                " Auswertung(Fremdpfad):  1 Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!", "  ",
                " empfohlene Fehlerbehebung: Taste         >>>  \"Fehlerhafte Verknüpungen Löschen\"  <<< ", "  ",
                " (Info:  gefahrlose Bereinigung der Datanbank, es werden keine Dokumente gelöscht)"}));
  // Ordered by category: both of "Steuer" before those of "Briefe".
  EXPECT_EQ(check.Findings[0].Kategorie_id, 2);
  EXPECT_EQ(check.Findings[1].Kategorie_id, 2);

  // The repair deletes all four found entries, the linked one included, so Changed is 3 + 1 = 4.
  // Only Brief.txt of "Briefe", whose file is there, stays.
  const app::TRepair repair = app::FehlerhafteVerknuepfungenLoeschen(catalogue.Module(), catalogue.Files(),
                                                                      catalogue.Folder(), check.Findings);
  EXPECT_EQ(repair.Changed, 4);
  EXPECT_EQ(catalogue.StoredNames(), (std::vector<std::string>{"Brief.txt"}));
  // With false, the deletion report is just the separator block and the count line.
  EXPECT_EQ(app::DeletedReport(4, false),
            (std::vector<std::string>{"  ", std::string(101, '*'), "  ",
                                      " Auswertung:  4 Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!"}));
  // DeletedText is the same count sentence without the leading space.
  EXPECT_EQ(app::DeletedText(4), "4 Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!");
}

// The repair checks each finding again before deleting. Briefe/Vertrag.pdf came back after the
// check, so only the "Steuer" entry of Brief.txt goes. Deletion goes by entry and not by name, so
// the "Briefe" entry of the same name keeps its id.
TEST(ConsistencyCheckTest, DeletingTakesOnlyTheEntriesStillMissing) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  // "Brief.txt" also in "Steuer", where its file is missing; the one of "Briefe" is there.
  catalogue.AddDocument({2, 2024, 2, 1, "Brief.txt", false, nullptr});
  const app::TMissingFilesCheck check =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  ASSERT_EQ(check.Missing, 2);  // Steuer/Brief.txt, Briefe/Vertrag.pdf
  // Between check and repair Briefe/Vertrag.pdf comes back.
  catalogue.AddFile("Briefe", "Vertrag.pdf");
  // This id, taken before the repair, proves that the same row survives. DocumentId gives -1 when
  // no entry matches.
  const std::int32_t kept = catalogue.DocumentId("Brief.txt", 3);
  const app::TRepair repair = app::FehlerhafteVerknuepfungenLoeschen(catalogue.Module(), catalogue.Files(),
                                                                      catalogue.Folder(), check.Findings);
  EXPECT_EQ(repair.Changed, 1);
  EXPECT_EQ(catalogue.DocumentId("Brief.txt", 2), -1);
  EXPECT_EQ(catalogue.DocumentId("Brief.txt", 3), kept);
  // The entry whose file returned must still be there.
  EXPECT_NE(catalogue.DocumentId("Vertrag.pdf", 3), -1);
}

// The drive goes away after the first deletion: the entries still to come are
// kept, although their files now look missing too.
TEST(ConsistencyCheckTest, DeletingStopsWhenTheDocumentFolderGoesAway) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  catalogue.AddDocument({2, 2024, 2, 1, "Brief.txt", false, nullptr});
  const app::TMissingFilesCheck check =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  ASSERT_EQ(check.Missing, 2);
  const std::size_t before = catalogue.StoredNames().size();
  const std::string away = catalogue.Folder() + "-weg";
  const app::TRepair repair = app::FehlerhafteVerknuepfungenLoeschen(
      catalogue.Module(), catalogue.Files(), catalogue.Folder(), check.Findings, [&](int Position, int) {
        // The folder is moved away after the first deletion. Returning true keeps the repair
        // going, so it must notice the missing folder by itself.
        if (Position == 1) fs::rename(catalogue.Folder(), away);
        return true;
      });
  // The folder is moved back before the checks, so it is again where the catalogue expects it.
  fs::rename(away, catalogue.Folder());
  // The repair ends with FolderMissing, not Done, and counts only the one deletion it made before
  // the folder vanished.
  EXPECT_EQ(repair.Status, app::TCheckStatus::FolderMissing);
  EXPECT_EQ(repair.Changed, 1);
  EXPECT_EQ(catalogue.StoredNames().size(), before - 1);
}

// The findings are taken while the folder is there, then the folder is moved. Both checks and the
// repair must refuse with FolderMissing, for the moved path and for an empty path alike. The
// repair must delete nothing, so all five entries of LayOut stay.
TEST(ConsistencyCheckTest, MissingDocumentFolderIsRefused) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  const app::TMissingFilesCheck found =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  const std::string away = catalogue.Folder() + "-weg";
  fs::rename(catalogue.Folder(), away);
  for (const std::string& folder : {catalogue.Folder(), std::string()}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), folder).Status,
              app::TCheckStatus::FolderMissing);
    EXPECT_EQ(app::DateienOhneEintragPruefen(catalogue.Module(), catalogue.Files(), folder).Status,
              app::TCheckStatus::FolderMissing);
    EXPECT_EQ(app::FehlerhafteVerknuepfungenLoeschen(catalogue.Module(), catalogue.Files(), folder, found.Findings)
                  .Status,
              app::TCheckStatus::FolderMissing);
  }
  EXPECT_EQ(catalogue.StoredNames().size(), 5u);
  // The folder is moved back so that the rest of the test sees the folder as it was.
  fs::rename(away, catalogue.Folder());
}

// Only files directly in a category's folder and without an entry in that category are reported,
// ordered by category number, which the "ID:" shows. A hidden dot file and a file in a subfolder
// are skipped. Bescheid.pdf in "Briefe" counts, since its entry is in "Steuer". "Alle Dokumente"
// (0) is not looked at, but "Meine Favoriten" (1) is.
TEST(ConsistencyCheckTest, UnlinkedFilesAreFoundPerCategory) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  catalogue.AddFile("Meine Favoriten", "Lieblings.pdf");
  catalogue.AddFile("Steuer", "Neu.pdf");
  catalogue.AddFile("Steuer", ".versteckt");
  catalogue.AddFile("Steuer/Unterordner", "tief.pdf");
  catalogue.AddFile("Briefe", "Bescheid.pdf");  // has an entry, but in "Steuer"
  catalogue.AddFile("Alle Dokumente", "nie.pdf");
  const app::TUnlinkedFilesCheck check =
      app::DateienOhneEintragPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  EXPECT_EQ(check.Status, app::TCheckStatus::Done);
  const std::string folder = catalogue.Folder();
  EXPECT_EQ(app::UnlinkedFilesReport(check),
            (std::vector<std::string>{
                " ID:1 Keine Verknüpfung:  " + folder + "/Meine Favoriten/Lieblings.pdf",
                " ID:2 Keine Verknüpfung:  " + folder + "/Steuer/Neu.pdf",
                " ID:3 Keine Verknüpfung:  " + folder + "/Briefe/Bescheid.pdf", "  ", std::string(101, '*'), "  ",
                " Auswertung:  3 Dateien ohne Verknüpfung in der Datenbank gefunden!", "  ",
                " empfohlene Fehlerbehebung: Taste         >>>  \"Fehlende Verknüpungen Erstellen\"  <<< ", "  ",
                " (Info:  gefahrlose Bereinigung der Datanbank, fehlende Verknüpungen werden erstellt)"}));
}

// Without unlinked files the report has 17 lines, with the count at index 3, the info line at 5
// and BoxText at 15.
TEST(ConsistencyCheckTest, NoUnlinkedFileReportsTheBox) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  const app::TUnlinkedFilesCheck check =
      app::DateienOhneEintragPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
  const app::TReportLines report = app::UnlinkedFilesReport(check);
  ASSERT_EQ(report.size(), 17u);
  EXPECT_EQ(report[3], " Auswertung:  0 Dateien ohne Verknüpfung in der Datenbank gefunden!");
  EXPECT_EQ(report[5], " (Info:  Alle Dateien sind korrekt in der Datenbank Verknüpft)");
  EXPECT_EQ(report[15], app::BoxText());
}

// Of the three unlinked files, only Neu.pdf gets an entry. The name one byte over the column goes
// to TooLong, and Weg.pdf is skipped since it is gone by the time of the repair. With fileDates
// true the entry takes the file's day, 2021-07-14, with the time dropped. With false it takes the
// first date of TEntryDate, 2024-12-24.
TEST(ConsistencyCheckTest, CreatingEntriesTakesTheChosenDate) {
  for (const bool fileDates : {true, false}) {
    SCOPED_TRACE(fileDates);
    DocumentFolderCatalogue catalogue;
    LayOut(catalogue);
    const std::string path = catalogue.AddFile("Steuer", "Neu.pdf");
    apptest::TTempFolder::SetLastWrite(path, 2021, 7, 14, 23, 30, 0);
    catalogue.AddFile("Steuer", std::string(NameColumnBytes + 1, 'n'));
    catalogue.AddFile("Briefe", "Weg.pdf");
    const app::TUnlinkedFilesCheck check =
        app::DateienOhneEintragPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder());
    ASSERT_EQ(check.Findings.size(), 3u);
    fs::remove(catalogue.Documents() / "Briefe/Weg.pdf");  // gone before the repair
    const app::TEntryDate date{fileDates, rtl::EncodeDate(2024, 12, 24), rtl::EncodeDate(2026, 1, 1)};
    const app::TRepair repair =
        app::FehlendeVerknuepfungenErstellen(catalogue.Module(), catalogue.Files(), check.Findings, date);
    EXPECT_EQ(repair.Changed, 1);
    ASSERT_EQ(repair.TooLong.size(), 1u);
    EXPECT_EQ(repair.TooLong[0].Name.size(), NameColumnBytes + 1);
    auto q = catalogue.Query();
    q->SQL().SetText("select * from Dokumententabelle where Dokumentname = 'Neu.pdf'");
    q->Open();
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("Datum").AsDateTime(),
              fileDates ? rtl::EncodeDate(2021, 7, 14) : rtl::EncodeDate(2024, 12, 24));
    // The entry lands in the category of its folder, 2 for "Steuer", and is not a favourite.
    EXPECT_EQ(q->FieldByName("Kat_tab_ID").AsInteger(), 2);
    EXPECT_FALSE(q->FieldByName("Favorit").AsBoolean());
    // A second run finds nothing more to make.
    EXPECT_EQ(app::FehlendeVerknuepfungenErstellen(catalogue.Module(), catalogue.Files(), check.Findings, date)
                  .Changed,
              0);
    // Each too-long name is reported with its full path before the summary line.
    const app::TReportLines report = app::CreatedReport(1, repair.TooLong, false);
    EXPECT_EQ(report.front(), " Dateiname zu lang (höchstens 100 Byte), keine Verknüpfung erstellt:  " +
                                  repair.TooLong[0].Path());
    EXPECT_EQ(report.back(), " Auswertung:  1 Fehler bereinigt, fehlende Verknüpungen hinzugefügt!");
  }
}

// The "Steuer" folder is removed and "Briefe" gets five extra files. stopAt(N) makes the callback
// answer false at its N-th call. Stopped at call 3, the first check has looked at two rows, the
// two "Steuer" entries, and its report says the list is incomplete.
TEST(ConsistencyCheckTest, ProgressStopsBetweenRowsAndFiles) {
  DocumentFolderCatalogue catalogue;
  LayOut(catalogue);
  fs::remove_all(catalogue.Documents() / "Steuer");
  for (int i = 0; i < 5; ++i) catalogue.AddFile("Briefe", "f" + std::to_string(i));
  int calls = 0;
  // Answers stop at the N-th call.
  const auto stopAt = [&calls](int N) -> app::TCheckProgress {
    // calls is reset on each use, so the count checked afterwards belongs to that run alone. The
    // returned callback holds calls by reference and must not outlive this test.
    calls = 0;
    return [&calls, N](int, int) { return ++calls < N; };
  };
  // The first call comes before the first row, then one after each row.
  const app::TMissingFilesCheck check1 =
      app::FehlendeDateienPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder(), stopAt(3));
  EXPECT_EQ(check1.Status, app::TCheckStatus::Cancelled);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(check1.Findings.size(), 2u);  // the two of "Steuer", looked at first
  EXPECT_EQ(app::MissingFilesReport(check1).back(), " (Info:  Prüfung abgebrochen, die Liste ist nicht vollständig)");
  // Two categories done (one without a folder), then "Brief.txt" and "f0" of "Briefe".
  const app::TUnlinkedFilesCheck check2 =
      app::DateienOhneEintragPruefen(catalogue.Module(), catalogue.Files(), catalogue.Folder(), stopAt(4));
  // Only "f0" is reported: Brief.txt has its entry.
  EXPECT_EQ(check2.Status, app::TCheckStatus::Cancelled);
  EXPECT_EQ(check2.Findings.size(), 1u);
  const app::TRepair repair = app::FehlerhafteVerknuepfungenLoeschen(catalogue.Module(), catalogue.Files(),
                                                                      catalogue.Folder(), check1.Findings, stopAt(2));
  // Both findings are deleted although the callback answers false at its second call. That answer
  // comes after the last finding, so nothing is cancelled.
  EXPECT_EQ(repair.Status, app::TCheckStatus::Done);  // the last answer comes after the last row
  EXPECT_EQ(repair.Changed, 2);
}

}  // namespace
