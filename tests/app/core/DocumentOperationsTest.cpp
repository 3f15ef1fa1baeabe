// The document operations on a real catalogue and real temporary folders: the
// categories "Rechnungen" (7) and "Briefe" (8) under a document folder of their
// own, sources in a folder beside it. Faults come from the file seam (a write
// that fails, a rename across file systems) and from a row change that throws;
// after each, the files and the entries must be as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/DocumentOperations.h"
#include "app/core/FaultInjectingFileOperations.h"
#include "app/core/datamodul.h"
#include "app/support/CrossDeviceFiles.h"
#include "app/support/DocumentListCatalogue.h"
#include "app/support/FailingDocumentRows.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempFolder.h"
#include "engine/access/components/ZDXQuery.h"
#include "engine/access/components/ZDXTable.h"
#include "platform/rtl/DateTime.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;
using apptest::TCrossDeviceFiles;
using apptest::TFailingRows;

// Every file below Root with its bytes, by path relative to Root.
std::map<std::string, std::string> Tree(const std::string& Root) {
  // Keys are paths relative to Root so that two snapshots of one folder compare equal. Directories
  // are skipped, so an empty category folder left behind changes nothing.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Root)) {
    if (!entry.is_regular_file()) continue;
    // Read in binary so the bytes are compared exactly.
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), Root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class DocumentOperationsTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test. Every test therefore starts with categories 7 and 8,
  // an empty document folder and an empty source folder.
  DocumentOperationsTest() {
    Catalogue.AddCategory("Rechnungen", 7, 255);
    Catalogue.AddCategory("Briefe", 8, 65280);
  }

  // Writes the source file into the folder beside the document folder and returns its path.
  std::string Source(const std::string& Name, const std::string& Bytes = "Inhalt") {
    return Outside.Write(Name, Bytes);
  }
  // A document of category 7 or 8 with its file in the category folder.
  int AddStored(int Category, const std::string& Name, const std::string& Bytes = "alt") {
    // The file is written first, then the entry: dated 2.1.2023, not a favourite and without a
    // linked path. The ID is read back by category and name. Any category other than 7 is written
    // under Briefe.
    Docs.Write((Category == 7 ? "Rechnungen/" : "Briefe/") + Name, Bytes);
    Catalogue.AddDocument({Category, 2023, 1, 2, Name.c_str(), false, nullptr});
    return Rows.StoredDocumentNamed(Category, Name)->ID;
  }
  // Every import defaults to category 7 and the date 15.3.2024. Link and DeleteSource keep the
  // defaults of TImportRequest unless a case sets them.
  TImportRequest Request(const std::string& Path, const std::string& Name, const std::string& Extension) {
    TImportRequest r;
    r.Source = Path;
    r.Name = Name;
    r.Extension = Extension;
    r.Kategorie_id = 7;
    r.Datum = rtl::EncodeDate(2024, 3, 15);
    return r;
  }
  // Reads every entry in ID order through Rows, so the entry added last comes last and
  // Entries().back() gives it.
  std::vector<TDocumentRow> Entries() {
    std::vector<TDocumentRow> rows;
    auto q = Catalogue.Query();
    q->SQL().SetText("select ID from Dokumententabelle order by ID");
    q->Open();
    for (; !q->Eof(); q->Next()) rows.push_back(*Rows.Document(q->FieldByName("ID").AsInteger()));
    return rows;
  }
  // The files and entries, to see that a refused or failed step changed nothing.
  struct TState {
    std::map<std::string, std::string> Docs, Outside;
    std::vector<std::string> Names;
    bool operator==(const TState&) const = default;
  };
  TState State() {
    TState s{Tree(Docs.Path()), Tree(Outside.Path()), {}};
    for (const TDocumentRow& row : Entries())
      s.Names.push_back(row.Dokumentname + "@" + std::to_string(row.Kat_tab_ID));
    return s;
  }

  // Members are initialised in declaration order. Rows needs the catalogue's module, and Ops needs
  // Rows, Files, Prompter, Launcher and the document folder, so all of those must stay declared
  // above it.
  apptest::DocumentListCatalogue Catalogue;
  apptest::TTempFolder Docs;
  apptest::TTempFolder Outside;
  apptest::TFakePrompter Prompter;
  apptest::TFakeLauncher Launcher;
  // Files.Inner arms a failing write by its number through FailWrite, and CrossDevice makes a
  // rename behave as one across file systems.
  TCrossDeviceFiles Files;
  TFailingRows Rows{Catalogue.Module()};
  TDocumentOperations Ops{Rows, Files, Prompter, Launcher, Docs.Path()};
};

TEST_F(DocumentOperationsTest, ImportCopiesMovesOrLinks) {
  const struct {
    const char* Case;
    bool Link, DeleteSource;
    bool Copied, SourceStays;
  } cases[] = {
      {"copy", false, false, true, true},
      {"copy and delete", false, true, true, false},
      {"link", true, true, false, true},
  };
  // Each case takes a new name so that the entries add up, giving three at the end.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string name = "Scan" + std::to_string(++n);
    const std::string source = Source(name + ".pdf", "Seite " + std::to_string(n));
    TImportRequest r = Request(source, name, ".pdf");
    r.Link = c.Link;
    r.DeleteSource = c.DeleteSource;
    // The category folder is removed before each import, so the import itself must create it.
    fs::remove_all(Docs / "Rechnungen");
    EXPECT_EQ(Ops.Import(r), TDocumentResult::Done);
    EXPECT_TRUE(fs::is_directory(Docs / "Rechnungen"));
    EXPECT_EQ(fs::exists(Docs / ("Rechnungen/" + name + ".pdf")), c.Copied);
    if (c.Copied) {
      EXPECT_EQ(Docs.Read("Rechnungen/" + name + ".pdf"), "Seite " + std::to_string(n));
    }
    EXPECT_EQ(fs::exists(source), c.SourceStays);
    const std::optional<TDocumentRow> row = Rows.DocumentNamed(7, name + ".pdf");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Datum, rtl::EncodeDate(2024, 3, 15));
    EXPECT_FALSE(row->Favorit);
    EXPECT_EQ(row->hataltenpfad, c.Link);
    EXPECT_EQ(row->Fremdpfad, c.Link ? source : "");
    // A linked entry resolves to its foreign path, a stored one to its file in the category
    // folder.
    EXPECT_EQ(Ops.DocumentFile(*row), c.Link ? source : Docs / ("Rechnungen/" + name + ".pdf"));
    // Only a copy puts a file below the document folder. Any other count would mean a temporary
    // file of the copy was left behind.
    EXPECT_EQ(Tree(Docs.Path()).size(), c.Copied ? 1u : 0u) << "no part file stays behind";
  }
  EXPECT_EQ(Entries().size(), 3u);
}

// Each refusal must show exactly the expected box, answered no, and leave files and entries as
// they were. DeleteSource is on so that a wrong success would also remove the source.
TEST_F(DocumentOperationsTest, ImportRefusalsTouchNothing) {
  const std::string source = Source("a.b.pdf");
  fs::create_directories(Docs / "Briefe");
  Docs.Write("Rechnungen/Selbst.pdf", "selbst");
  // The link Verweis leads to the document folder and Hart.pdf is a hard link to Selbst.pdf. Three
  // cases thus reach the target by another path: through the link, through .., and through the
  // hard link.
  fs::create_symlink(Docs.Path(), Outside / "Verweis");
  ASSERT_EQ(::link((Docs / "Rechnungen/Selbst.pdf").c_str(), (Outside / "Hart.pdf").c_str()), 0);
  // 99 bytes plus .pdf is 103. The umlaut name is 48 + 26 + 14 × 2 = 102 bytes but only 88
  // characters, so the limit counts bytes.
  const std::string longName(99, 'x');  // 99 + ".pdf" bytes
  // 1 + 200 + 4 = 205 bytes, over the 200-byte limit for a linked path.
  const std::string longPath = "/" + std::string(200, 'p') + ".pdf";
  const struct {
    const char* Case;
    std::string Source, Name, Extension;
    int Category;
    bool Link;
    TBox Box;
    const char* Text;
    TDocumentResult Result;
  } cases[] = {
      {"two dots", source, "a.b", ".pdf", 7, false, TBox::Information,
       "Bitte  noch \"1\"  Punkte aus dem Dateinamen entfernen!", TDocumentResult::RefusedName},
      {"no dot", source, "", "", 7, false, TBox::Information, "Der Punkt vor der Extension  (z.B: .txt) fehlt",
       TDocumentResult::RefusedName},
      {"empty name", source, "", ".pdf", 7, false, TBox::Information, "Es wurde noch keine Datei ausgewählt!",
       TDocumentResult::Refused},
      {"name over 100 bytes", source, longName, ".pdf", 7, false, TBox::Information, "höchstens 100 Byte",
       TDocumentResult::RefusedName},
      {"umlaut over 100 bytes", source, std::string(48, 'x') + std::string(26, 'a') + "ääääääääääääää", ".pdf",
       7, false, TBox::Information, "höchstens 100 Byte", TDocumentResult::RefusedName},
      {"pasted slash", source, "a/b", ".pdf", 7, false, TBox::Information, "keines der Zeichen",
       TDocumentResult::RefusedName},
      {"linked path over 200 bytes", longPath, "p", ".pdf", 7, true, TBox::Information, "höchstens 200 Byte",
       TDocumentResult::Refused},
      {"category gone", source, "a", ".pdf", 99, false, TBox::Information,
       "Die ausgewählte Kategorie ist nicht mehr vorhanden", TDocumentResult::Refused},
      {"built-in category", source, "a", ".pdf", 1, false, TBox::Information,
       "Die ausgewählte Kategorie ist nicht mehr vorhanden", TDocumentResult::Refused},
      {"same path", Docs / "Rechnungen/Selbst.pdf", "Selbst", ".pdf", 7, false, TBox::Information,
       "Import nicht möglich (gleicher Ordner/Pfad)", TDocumentResult::Refused},
      {"through a linked folder", Outside / "Verweis/Rechnungen/Selbst.pdf", "Selbst", ".pdf", 7, false,
       TBox::Information, "Import nicht möglich", TDocumentResult::Refused},
      {"through ..", Docs / "Briefe/../Rechnungen/Selbst.pdf", "Selbst", ".pdf", 7, false, TBox::Information,
       "Import nicht möglich", TDocumentResult::Refused},
      {"hard link", Outside / "Hart.pdf", "Selbst", ".pdf", 7, false, TBox::Information, "Import nicht möglich",
       TDocumentResult::Refused},
      {"existing target, Abbrechen", source, "Selbst", ".pdf", 7, false, TBox::Warning,
       "Diese Datei existiert bereits, soll die Datei überschrieben werden?", TDocumentResult::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const TState before = State();
    // The prompter answers no here; several cases give only part of the message text.
    Prompter.Expect(c.Box, false, c.Text);
    TImportRequest r = Request(c.Source, c.Name, c.Extension);
    r.Kategorie_id = c.Category;
    r.Link = c.Link;
    r.DeleteSource = true;
    EXPECT_EQ(Ops.Import(r), c.Result);
    EXPECT_TRUE(State() == before);
    EXPECT_TRUE(Prompter.Done());
  }
  // Selbst.pdf keeps its own content, so none of the cases that reach it by another path copied
  // the file onto itself.
  EXPECT_EQ(Docs.Read("Rechnungen/Selbst.pdf"), "selbst");
}

// A confirmed overwrite keeps the existing entry with its ID and gives it the new date. It also
// replaces the bytes, removes the source because DeleteSource is set, and leaves one file.
TEST_F(DocumentOperationsTest, ConfirmedOverwriteReplacesContentAndKeepsOneEntry) {
  const int id = AddStored(7, "Scan.pdf", "alt");
  const std::string source = Source("Scan.pdf", "neu");
  Prompter.Expect(TBox::Warning, true, "soll die Datei überschrieben werden?");
  TImportRequest r = Request(source, "Scan", ".pdf");
  r.DeleteSource = true;
  EXPECT_EQ(Ops.Import(r), TDocumentResult::Done);
  EXPECT_EQ(Docs.Read("Rechnungen/Scan.pdf"), "neu");
  EXPECT_FALSE(fs::exists(source));
  const std::vector<TDocumentRow> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ID, id);
  EXPECT_EQ(entries[0].Datum, rtl::EncodeDate(2024, 3, 15));
  EXPECT_EQ(Tree(Docs.Path()).size(), 1u);
}

// A linked entry of the same name points elsewhere: the overwrite takes the
// entry of the file in the category folder and leaves the link alone.
TEST_F(DocumentOperationsTest, ConfirmedOverwriteLeavesALinkedNamesakeAlone) {
  // The linked namesake is added first, so it has the lower ID and comes first in Entries().
  Catalogue.AddDocument({7, 2022, 5, 6, "Scan.pdf", false, "/anderswo/Scan.pdf"});
  const int stored = AddStored(7, "Scan.pdf", "alt");
  const std::string source = Source("Scan.pdf", "neu");
  Prompter.Expect(TBox::Warning, true, "soll die Datei überschrieben werden?");
  EXPECT_EQ(Ops.Import(Request(source, "Scan", ".pdf")), TDocumentResult::Done);
  EXPECT_EQ(Docs.Read("Rechnungen/Scan.pdf"), "neu");
  const std::vector<TDocumentRow> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].hataltenpfad);
  EXPECT_EQ(entries[0].Fremdpfad, "/anderswo/Scan.pdf");
  EXPECT_EQ(entries[1].ID, stored);
  EXPECT_FALSE(entries[1].hataltenpfad);
  EXPECT_EQ(entries[1].Datum, rtl::EncodeDate(2024, 3, 15));
}

TEST_F(DocumentOperationsTest, ImportFailuresLeaveSourceAndCatalogueAsTheyWere) {
  const std::string big(3 << 20, 'b');  // three writes of the copy
  const struct {
    const char* Case;
    bool Existing;  // the target exists and the overwrite is confirmed
    // Writes are numbered from 1, and 0 arms no write fault. FailingRow names the row change of
    // Rows that throws, empty for none.
    std::uint64_t FailingWrite;
    const char* FailingRow;
    bool Throws;
  } cases[] = {
      {"first write ENOSPC", false, 1, "", false},
      {"third write ENOSPC", false, 3, "", false},
      {"insert fails", false, 0, "Insert", true},
      {"overwrite, second write ENOSPC", true, 2, "", false},
      {"overwrite, update fails", true, 0, "UpdateImported", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // The existing file is stored before the snapshot, so an overwrite that fails must leave the
    // old content alt in place.
    if (c.Existing) AddStored(7, "Gross.pdf", "alt");
    const std::string source = Source("Gross.pdf", big);
    const TState before = State();
    if (c.Existing) Prompter.Expect(TBox::Warning, true, "überschrieben");
    if (c.FailingWrite != 0) {
      Files.Inner.FailWrite(c.FailingWrite, os::TFault::NoSpace);
      // A failing write shows an error box with the system's message for ENOSPC.
      Prompter.Expect(TBox::Error, true, std::error_code(ENOSPC, std::generic_category()).message());
    }
    Rows.FailOn = c.FailingRow;
    TImportRequest r = Request(source, "Gross", ".pdf");
    r.DeleteSource = true;
    // A throwing row change lets the exception out of Import; the state check that follows still
    // requires files and entries as before.
    if (c.Throws)
      EXPECT_THROW(Ops.Import(r), std::runtime_error);
    else
      EXPECT_EQ(Ops.Import(r), TDocumentResult::Failed);
    Rows.FailOn.clear();
    Files.Inner.FailWrite(1000000, os::TFault::NoSpace);  // moves the armed fault out of reach
    EXPECT_TRUE(State() == before);
    EXPECT_TRUE(Prompter.Done());
    // Cleanup, so that the next case starts without entries and without the category folder.
    for (const TDocumentRow& row : Entries()) Rows.Delete(row.ID);
    fs::remove_all(Docs / "Rechnungen");
  }
}

// One byte more than 1 MiB makes the copy report progress twice, first at 0 and then after the
// first chunk. At that second call the callback returns false, and the import ends as Cancelled.
TEST_F(DocumentOperationsTest, CancelledCopyRemovesThePartialFile) {
  const std::string source = Source("Lang.pdf", std::string((1 << 20) + 1, 'l'));
  const TState before = State();
  std::vector<std::int64_t> seen;
  const TCopyProgress stopAfterFirstChunk = [&](std::int64_t Copied, std::int64_t) {
    seen.push_back(Copied);
    return Copied == 0;
  };
  EXPECT_EQ(Ops.Import(Request(source, "Lang", ".pdf"), stopAfterFirstChunk), TDocumentResult::Cancelled);
  EXPECT_EQ(seen.size(), 2u);
  fs::remove_all(Docs / "Rechnungen");  // the folder is made before the copy; no file may be in it
  EXPECT_TRUE(State() == before);
}

// Each case moves Brief.pdf from category 7 to 8, by rename or, with CrossDevice set, by copy. A
// failed copy gives Failed with an error box. A SetCategory that throws must leave file and entry
// where they were.
TEST_F(DocumentOperationsTest, MoveKeepsOneFileAndOneEntry) {
  const struct {
    const char* Case;
    bool CrossDevice;
    std::uint64_t FailingWrite;
    bool RowFails;
    bool Moved;
  } cases[] = {
      {"rename", false, 0, false, true},
      {"copy across file systems", true, 0, false, true},
      {"copy fails", true, 1, false, false},
      {"row fails after rename", false, 0, true, false},
      {"row fails after copy", true, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const int id = AddStored(7, "Brief.pdf", "brief");
    const TState before = State();
    Files.CrossDevice = c.CrossDevice;
    if (c.FailingWrite != 0) {
      Files.Inner.FailWrite(c.FailingWrite, os::TFault::NoSpace);
      Prompter.Expect(TBox::Error, true);
    }
    Rows.FailOn = c.RowFails ? "SetCategory" : "";
    if (c.RowFails)
      EXPECT_THROW(Ops.Verschieben(id, 8), std::runtime_error);
    else
      EXPECT_EQ(Ops.Verschieben(id, 8), c.Moved ? TDocumentResult::Done : TDocumentResult::Failed);
    Rows.FailOn.clear();
    Files.CrossDevice = false;
    // Moves any armed fault out of reach before the checks, as in the import failures.
    Files.Inner.FailWrite(1000000, os::TFault::NoSpace);
    if (c.Moved) {
      EXPECT_FALSE(fs::exists(Docs / "Rechnungen/Brief.pdf"));
      EXPECT_EQ(Docs.Read("Briefe/Brief.pdf"), "brief");
      EXPECT_EQ(Rows.Document(id)->Kat_tab_ID, 8);
      EXPECT_EQ(Tree(Docs.Path()).size(), 1u);
    } else {
      EXPECT_TRUE(State() == before);
    }
    // Cleanup, so that each case starts with one entry in Rechnungen and no Briefe folder.
    Rows.Delete(id);
    fs::remove_all(Docs / "Rechnungen");
    fs::remove_all(Docs / "Briefe");
  }
}

// Brief.pdf already exists in Briefe, so the move is refused. Category 42 does not exist and is
// refused too, and neither refusal changes anything.
TEST_F(DocumentOperationsTest, MoveOntoAnExistingNameIsRefused) {
  const int id = AddStored(7, "Brief.pdf", "rechnungen");
  AddStored(8, "Brief.pdf", "briefe");
  const TState before = State();
  Prompter.Expect(TBox::Information, true, "Diese Datei existiert bereits, verschieben nicht möglich");
  EXPECT_EQ(Ops.Verschieben(id, 8), TDocumentResult::Refused);
  EXPECT_TRUE(State() == before);
  Prompter.Expect(TBox::Information, true, "Die ausgewählte Kategorie ist nicht mehr vorhanden");
  EXPECT_EQ(Ops.Verschieben(id, 42), TDocumentResult::Refused);
  EXPECT_TRUE(State() == before);
}

// A linked entry's file lies elsewhere; the category folder may hold another
// entry's file of the same name, which a move or a rename would take.
TEST_F(DocumentOperationsTest, LinkedEntriesAreNeitherMovedNorRenamed) {
  // A stored and a linked entry share name and category; the linked one is added last, so
  // Entries().back() is it.
  AddStored(7, "Brief.pdf", "gespeichert");
  const std::string linked = Source("Brief.pdf", "verlinkt");
  Catalogue.AddDocument({7, 2023, 1, 2, "Brief.pdf", false, linked.c_str()});
  const int id = Entries().back().ID;
  ASSERT_TRUE(Rows.Document(id)->hataltenpfad);
  const TState before = State();
  const struct {
    const char* Case;
    std::function<TDocumentResult()> Run;
  } cases[] = {
      {"move", [&] { return Ops.Verschieben(id, 8); }},
      {"rename", [&] { return Ops.Umbenennen(id, "Neu.pdf"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Prompter.Expect(TBox::Information, true, "Ein verlinktes Dokument kann nicht verschoben oder umbenannt werden!");
    EXPECT_EQ(c.Run(), TDocumentResult::Refused);
    EXPECT_TRUE(Prompter.Done());
    EXPECT_TRUE(State() == before);
    // The refusal also leaves the linked path untouched.
    EXPECT_EQ(Rows.Document(id)->Fremdpfad, linked);
  }
}

// An entry whose file is missing still owns its name in its category: a move
// or rename onto that name would leave two entries for one file, and deleting
// either with its file would take the other's.
TEST_F(DocumentOperationsTest, MoveOrRenameOntoAnEntryWithoutFileIsRefused) {
  // Briefe/scan.pdf and Rechnungen/belegt.pdf keep their entries but lose their files, so only the
  // entries can make the move and the rename refuse.
  const int id = AddStored(7, "scan.pdf", "scan");
  AddStored(8, "scan.pdf", "briefe");
  AddStored(7, "belegt.pdf", "belegt");
  fs::remove(Docs / "Briefe/scan.pdf");
  fs::remove(Docs / "Rechnungen/belegt.pdf");
  const TState before = State();
  const struct {
    const char* Case;
    std::function<TDocumentResult()> Run;
    TBox Box;
    const char* Text;
  } cases[] = {
      {"move", [&] { return Ops.Verschieben(id, 8); }, TBox::Information,
       "Diese Datei existiert bereits, verschieben nicht möglich"},
      {"rename", [&] { return Ops.Umbenennen(id, "belegt.pdf"); }, TBox::Warning, "konnte nicht umbenannt werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Prompter.Expect(c.Box, true, c.Text);
    EXPECT_EQ(c.Run(), TDocumentResult::Refused);
    EXPECT_TRUE(Prompter.Done());
    EXPECT_TRUE(State() == before);
    EXPECT_EQ(Rows.Document(id)->Kat_tab_ID, 7);
  }
}

// Every change of an entry closes ZDXTable1, as every change of the program
// does, so that nothing reads the table as it was before.
TEST_F(DocumentOperationsTest, EveryRowChangeClosesTheTable) {
  // The table is opened on Dokumententabelle right before each change and must be closed after it.
  // The cases run on one entry in order, with the delete last.
  const int id = AddStored(7, "Brief.pdf");
  TDocumentRow row = *Rows.Document(id);
  const struct {
    const char* Case;
    std::function<void()> Change;
  } cases[] = {
      {"insert", [&] { Rows.Insert(row); }},
      {"update of an import", [&] { Rows.UpdateImported(row); }},
      {"category", [&] { Rows.SetCategory(id, 8); }},
      {"name", [&] { Rows.SetName(id, "Neu.pdf"); }},
      {"favourite", [&] { Rows.SetFavourite(id, true); }},
      {"delete", [&] { Rows.Delete(id); }},
  };
  TZDXTable& table = Catalogue.Module().ZDXTable1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    table.SetTableName("Dokumententabelle");
    table.Open();
    c.Change();
    EXPECT_FALSE(table.Active());
  }
  // The delete, run last, removed the entry.
  EXPECT_FALSE(Rows.Document(id));
}

// scan.pdf is the one renamed; belegt.pdf already exists beside it.
TEST_F(DocumentOperationsTest, RenameChangesFileAndEntryTogether) {
  const int id = AddStored(7, "scan.pdf", "scan");
  AddStored(7, "belegt.pdf", "belegt");
  const struct {
    const char* Case;
    const char* NewName;
    bool RowFails;
    TBox Box;
    const char* Text;
    TDocumentResult Result;
  } refused[] = {
      {"extension case", "scan.PDF", false, TBox::Information,
       "Die Extension des neuen Dateinamens ist nicht korrekt", TDocumentResult::Refused},
      {"two dots", "sc.an.pdf", false, TBox::Information, "Bitte  noch \"1\"  Punkte",
       TDocumentResult::RefusedName},
      {"existing file", "belegt.pdf", false, TBox::Warning,
       "konnte nicht umbenannt werden", TDocumentResult::Refused},
  };
  // One snapshot serves all refusals, and each must leave it unchanged.
  const TState before = State();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Case);
    Prompter.Expect(c.Box, true, c.Text);
    EXPECT_EQ(Ops.Umbenennen(id, c.NewName), c.Result);
    EXPECT_TRUE(State() == before);
  }
  // The warning names the full path of the file that kept its name.
  EXPECT_EQ(Prompter.Shown.back().Text,
            "Die Datei  \"" + Docs / "Rechnungen/scan.pdf" + "\"  konnte nicht umbenannt werden");

  // When SetName throws, the exception leaves Umbenennen and the file must still bear its old
  // name.
  Rows.FailOn = "SetName";
  EXPECT_THROW(Ops.Umbenennen(id, "neu.pdf"), std::runtime_error);
  Rows.FailOn.clear();
  EXPECT_TRUE(State() == before);

  // With the file gone the rename is refused and the entry keeps its name. Once the file is back,
  // the rename changes file and entry together.
  fs::remove(Docs / "Rechnungen/scan.pdf");
  Prompter.Expect(TBox::Warning, true, "konnte nicht umbenannt werden");
  EXPECT_EQ(Ops.Umbenennen(id, "neu.pdf"), TDocumentResult::Refused);
  EXPECT_EQ(Rows.Document(id)->Dokumentname, "scan.pdf");
  Docs.Write("Rechnungen/scan.pdf", "scan");

  EXPECT_EQ(Ops.Umbenennen(id, "neu.pdf"), TDocumentResult::Done);
  EXPECT_EQ(Rows.Document(id)->Dokumentname, "neu.pdf");
  EXPECT_EQ(Docs.Read("Rechnungen/neu.pdf"), "scan");
  EXPECT_FALSE(fs::exists(Docs / "Rechnungen/scan.pdf"));
}

// DateiLoeschen removes file and entry, VerknuepfungLoeschen the entry alone, and the result tells
// whether the entry went. Each case stores a fresh Weg.pdf. A missing file changes the box:
// information when only the entry goes, a confirmation when the file was to go too.
TEST_F(DocumentOperationsTest, DeletingEntryOrFile) {
  const struct {
    const char* Case;
    bool FileFile;  // DateiLoeschen, else VerknuepfungLoeschen
    bool Present;
    bool Yes;
    TBox Box;
    const char* Text;
    bool EntryGoes, FileGoes;
  } cases[] = {
      {"entry, file present, OK", false, true, true, TBox::Warning, " vorhanden!, soll die Verknüpfung trotzdem", true,
       false},
      {"entry, file present, Abbrechen", false, true, false, TBox::Warning, "trotzdem gelöscht", false, false},
      {"entry, file missing", false, false, true, TBox::Information, " nicht vorhanden!, die Verknüpfung wird gelöscht!",
       true, false},
      {"file, present, OK", true, true, true, TBox::Warning, "  und die Verknüpfung wirklich gelöscht werden?", true,
       true},
      {"file, present, Abbrechen", true, true, false, TBox::Warning, "wirklich gelöscht", false, false},
      {"file, missing, OK", true, false, true, TBox::Confirmation,
       " nicht mehr vorhanden!, die Verknüpfung löschen?", true, false},
      {"file, missing, Abbrechen", true, false, false, TBox::Confirmation, "nicht mehr vorhanden", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const int id = AddStored(7, "Weg.pdf", "weg");
    if (!c.Present) fs::remove(Docs / "Rechnungen/Weg.pdf");
    Prompter.Expect(c.Box, c.Yes, c.Text);
    const TDocumentRow row = *Rows.Document(id);
    EXPECT_EQ(c.FileFile ? Ops.DateiLoeschen(row) : Ops.VerknuepfungLoeschen(row), c.EntryGoes);
    EXPECT_EQ(Rows.Document(id).has_value(), !c.EntryGoes);
    EXPECT_EQ(fs::exists(Docs / "Rechnungen/Weg.pdf"), c.Present && !c.FileGoes);
    // An entry kept by Abbrechen is removed so that the next case can store Weg.pdf again.
    if (!c.EntryGoes) Rows.Delete(id);
  }
}

// A linked entry's file lies elsewhere; the file of its name in the category
// folder belongs to another entry and must survive.
TEST_F(DocumentOperationsTest, DeletingTheFileOfALinkedEntryIsRefused) {
  // The linked entry's name matches a stored file in the category folder, so deleting its file is
  // refused with a false result and nothing changes.
  AddStored(7, "Brief.pdf", "gespeichert");
  const std::string linked = Source("Brief.pdf", "verlinkt");
  Catalogue.AddDocument({7, 2023, 1, 2, "Brief.pdf", false, linked.c_str()});
  const TDocumentRow row = Entries().back();
  ASSERT_TRUE(row.hataltenpfad);
  const TState before = State();
  Prompter.Expect(TBox::Information, true, "Die Datei eines verlinkten Dokuments kann nicht gelöscht werden!");
  EXPECT_FALSE(Ops.DateiLoeschen(row));
  EXPECT_TRUE(Prompter.Done());
  EXPECT_TRUE(State() == before);
}

// The question depends on the current flag, and each call reads the entry anew. Answering no
// returns false and keeps the flag.
TEST_F(DocumentOperationsTest, FavouriteToggleAsksAndFlips) {
  const int id = AddStored(7, "Fav.pdf");
  Prompter.Expect(TBox::Confirmation, false, "Soll das Dokument zu den Favoriten hinzugefügt werden ?");
  EXPECT_FALSE(Ops.FavoritUmschalten(*Rows.Document(id)));
  EXPECT_FALSE(Rows.Document(id)->Favorit);
  Prompter.Expect(TBox::Confirmation, true, "zu den Favoriten hinzugefügt");
  EXPECT_TRUE(Ops.FavoritUmschalten(*Rows.Document(id)));
  EXPECT_TRUE(Rows.Document(id)->Favorit);
  Prompter.Expect(TBox::Confirmation, true, "Soll das Dokument aus den Favoriten wirklich entfernt werden ?");
  EXPECT_TRUE(Ops.FavoritUmschalten(*Rows.Document(id)));
  EXPECT_FALSE(Rows.Document(id)->Favorit);
}

TEST_F(DocumentOperationsTest, OpeningDocuments) {
  const int stored = AddStored(7, "Da.pdf");
  const std::string linkedPath = Source("Fremd.pdf");
  Catalogue.AddDocument({8, 2024, 1, 1, "Fremd.pdf", false, linkedPath.c_str()});
  const int linked = Rows.DocumentNamed(8, "Fremd.pdf")->ID;

  // Both open without prompts and return false: the stored one at its category folder path, the
  // linked one at its foreign path.
  EXPECT_FALSE(Ops.startdok(*Rows.Document(stored)));
  EXPECT_FALSE(Ops.startdok(*Rows.Document(linked)));
  ASSERT_EQ(Launcher.Calls.size(), 2u);
  EXPECT_EQ(Launcher.Calls[0].Target, Docs / "Rechnungen/Da.pdf");
  EXPECT_EQ(Launcher.Calls[1].Target, linkedPath);

  // A missing linked file gives an information box and keeps the entry.
  fs::remove(linkedPath);
  Prompter.Expect(TBox::Information, true, "Das Dokument \"" + linkedPath + "\" wurde nicht gefunden!");
  EXPECT_FALSE(Ops.startdok(*Rows.Document(linked)));
  EXPECT_TRUE(Rows.Document(linked));

  // A missing stored file asks whether to delete the entry: no keeps it, yes deletes it and
  // returns true. The launcher is called for neither.
  fs::remove(Docs / "Rechnungen/Da.pdf");
  Prompter.Expect(TBox::Warning, false, "Das Dokument wurde nicht im Ordner \"" + Docs / "Rechnungen/Da.pdf" +
                                            "\" gefunden!, soll die Verknüpfung gelöscht werden?");
  EXPECT_FALSE(Ops.startdok(*Rows.Document(stored)));
  Prompter.Expect(TBox::Warning, true, "soll die Verknüpfung gelöscht werden?");
  EXPECT_TRUE(Ops.startdok(*Rows.Document(stored)));
  EXPECT_FALSE(Rows.Document(stored));
  EXPECT_EQ(Launcher.Calls.size(), 2u);

  // A linked entry's folder is that of its foreign path, and an unknown category gives the
  // document folder with a trailing slash.
  EXPECT_EQ(Ops.DocumentFolderOf(*Rows.Document(linked)), Outside.Path());
  EXPECT_EQ(Ops.Pfad_ermitteln(8), Docs / "Briefe");
  EXPECT_EQ(Ops.Pfad_ermitteln(99), Docs.Path() + "/");
}

// Import targets are the categories without the built-in ones, sorted by name. Move targets also
// leave out the category passed, here 8, giving ids 9 and 7 as Akten9 and Rechnungen7.
TEST_F(DocumentOperationsTest, CategoryListsLeaveOutBuiltInsAndOwnCategory) {
  Catalogue.AddCategory("Akten", 9, 1);
  std::vector<std::string> names;
  for (const TCategoryRow& row : ImportCategories(Rows)) names.push_back(row.Kategorie);
  EXPECT_EQ(names, (std::vector<std::string>{"Akten", "Briefe", "Rechnungen"}));
  names.clear();
  for (const TCategoryRow& row : MoveTargets(Rows, 8)) names.push_back(row.Kategorie + std::to_string(row.Kategorie_id));
  EXPECT_EQ(names, (std::vector<std::string>{"Akten9", "Rechnungen7"}));
}

}  // namespace
