// Making and changing document categories with their folders on a real catalogue
// and a real document folder, and making categories from existing folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/Categories.h"
#include "app/core/CategoryColours.h"
#include "app/core/FolderCategories.h"
#include "app/core/NamingRules.h"
#include "app/support/DocumentFolderCatalogue.h"

namespace {

namespace fs = std::filesystem;
using apptest::DocumentFolderCatalogue;
using apptest::TCategoryRowText;

// Drops the category table right after a folder step, so the statement that
// follows it fails with an engine error.
class TFailAfterFolderStep final : public TFileOperations {
 public:
  explicit TFailAfterFolderStep(TDataModule1& Module) : module_(Module) {}
  std::error_code CreateFolder(const std::string& Path) override {
    const std::error_code error = TFileOperations::CreateFolder(Path);
    DropTable();
    return error;
  }
  std::error_code Rename(const std::string& From, const std::string& To) override {
    const std::error_code error = TFileOperations::Rename(From, To);
    DropTable();
    return error;
  }

 private:
  void DropTable() {
    module_.Tempquery2.Close();
    module_.Tempquery2.SQL().SetText("drop table Kategorietabelle");
    module_.Tempquery2.ExecSQL();
  }
  TDataModule1& module_;
};

// Checks that max_ID_ermitteln gives one above the highest number present and that NeueKategorie
// stores the colour neuefarbeist picks for that number. With "Vorher" at 32 the next number is 33,
// whose colour is 16776960, the same as for 2. Numbers 63 and 100 both give 8421376.
TEST(CategoriesTest, NewNumbersTakeTheirDefaultColour) {
  const struct {
    int Highest;  // the highest number before; 1: only the built-in categories
    std::int32_t Number;
    std::int32_t Colour;
  } cases[] = {{1, 2, 16776960}, {32, 33, 16776960}, {62, 63, 8421376}, {99, 100, 8421376}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Highest);
    DocumentFolderCatalogue catalogue;
    // One extra row is enough to raise the highest number. Its colour 0 plays no part, since only
    // the number is read.
    if (c.Highest > 1) catalogue.AddCategory("Vorher", c.Highest, 0);
    // Nothing is inserted between the two calls, so the second call must give the same number the
    // first one was checked against.
    EXPECT_EQ(app::max_ID_ermitteln(catalogue.Module()), c.Number);
    const std::int32_t colour = neuefarbeist(app::max_ID_ermitteln(catalogue.Module()));
    EXPECT_EQ(colour, c.Colour);
    // nullopt means accepted. The new row must then come last in Categories(), and a folder of the
    // same name must exist in the document folder.
    EXPECT_EQ(app::NeueKategorie(catalogue.Module(), catalogue.Files(), catalogue.Folder(), "Neu", colour),
              std::nullopt);
    EXPECT_EQ(catalogue.Categories().back(), (TCategoryRowText{"Neu", c.Number, c.Colour}));
    EXPECT_TRUE(catalogue.FolderExists("Neu"));
  }
}

// Each name is tried on a fresh catalogue holding "Rechnung" (2) and "Ärzte" (3), so an accepted
// name always gets number 4. The expected results show that the existing-name check ignores the
// case of ASCII letters only, and that "meine favoriten" clashes with a built-in category. A
// refused name must leave both the table and the folder untouched.
TEST(CategoriesTest, NamesRefusedAndAccepted) {
  // This is one byte more than the name column holds. ASCII 'x' makes characters and bytes the
  // same count.
  const std::string tooLong(NameColumnBytes + 1, 'x');
  const struct {
    std::string Name;
    std::string Refusal;  // empty: accepted
  } cases[] = {
      {"rechnung", app::CategoryExistsText},
      {"RECHNUNG", app::CategoryExistsText},
      {"meine favoriten", app::CategoryExistsText},
      {"ärzte", ""},  // "Ärzte" exists; umlauts keep their case
      {"Rechnungen", ""},
      {".", NameFaultText(TNameFault::DotName)},
      {"..", NameFaultText(TNameFault::DotName)},
      {"a/b", NameFaultText(TNameFault::Forbidden)},
      {"a:b", NameFaultText(TNameFault::Forbidden)},
      {"Steuer\x01", NameFaultText(TNameFault::Control)},
      {"Zeile\nZwei", NameFaultText(TNameFault::Control)},
      {tooLong, NameFaultText(TNameFault::TooLong)},
      {"", app::NoCategoryText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DocumentFolderCatalogue catalogue;
    catalogue.AddCategory("Rechnung", 2, 255);
    catalogue.AddCategory("Ärzte", 3, 255);
    // This snapshot lets a refusal prove that the table is exactly as it was.
    const auto before = catalogue.Categories();
    const app::TCategoryRefusal refusal =
        app::NeueKategorie(catalogue.Module(), catalogue.Files(), catalogue.Folder(), c.Name, 255);
    // value_or("") turns an accepted result into the empty string the table uses for "accepted".
    EXPECT_EQ(refusal.value_or(""), c.Refusal);
    if (c.Refusal.empty()) {
      EXPECT_EQ(catalogue.Categories().back(), (TCategoryRowText{c.Name, 4, 255}));
      EXPECT_TRUE(catalogue.FolderExists(c.Name));
    } else {
      EXPECT_EQ(catalogue.Categories(), before);
      // Being equal to the end iterator means the document folder has no entry at all, so no
      // folder was made.
      EXPECT_EQ(fs::directory_iterator(catalogue.Folder()), fs::directory_iterator());
    }
  }
}

// A plain file already has the name the folder would take, so the folder can't be made. The
// refusal text carries the full path, and no row may be inserted.
TEST(CategoriesTest, NewCategoryWithoutItsFolderIsNotInserted) {
  DocumentFolderCatalogue catalogue;
  const auto before = catalogue.Categories();
  catalogue.Documents().Write("Steuer", "a file where the folder should go");
  EXPECT_EQ(app::NeueKategorie(catalogue.Module(), catalogue.Files(), catalogue.Folder(), "Steuer", 255),
            app::FolderNotMadeText(catalogue.Folder() + "/Steuer"));
  EXPECT_EQ(catalogue.Categories(), before);
}

// With no folder there beforehand, the folder step runs and the table is dropped, so the insert
// throws. The folder just made must then be gone again. A folder that was already there, with its
// file, must survive.
TEST(CategoriesTest, FailedInsertRemovesOnlyTheFolderItMade) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    DocumentFolderCatalogue catalogue;
    if (existed) catalogue.AddFile("Steuer", "Bescheid.pdf");
    // This object replaces catalogue.Files() for these calls only. It drops the table through the
    // catalogue's own module, so the failing statement hits the same catalogue.
    TFailAfterFolderStep files(catalogue.Module());
    if (existed) {
      // The folder exists: no folder step, so the table stays.
      EXPECT_EQ(app::NeueKategorie(catalogue.Module(), files, catalogue.Folder(), "Steuer", 255), std::nullopt);
      EXPECT_TRUE(fs::exists(catalogue.Documents() / "Steuer/Bescheid.pdf"));
    } else {
      // The engine error is expected to leave the call as an exception, not as a refusal text.
      EXPECT_ANY_THROW(app::NeueKategorie(catalogue.Module(), files, catalogue.Folder(), "Steuer", 255));
      EXPECT_FALSE(catalogue.FolderExists("Steuer"));
    }
  }
}

// Each case changes "Steuer" (2) on a fresh catalogue that also holds "Briefe" (3) and sets colour
// 128. A change renames the category's folder, so its file moves with it. Renaming onto an
// existing folder is refused rather than merged or replaced. A missing source folder is refused
// the same way, and both refusals keep the table unchanged.
TEST(CategoriesTest, ChangeRenamesTheFolderWithoutReplacing) {
  enum class TSetUp { Plain, FolderMissing, TargetFolderExists, NameTaken };
  const struct {
    TSetUp SetUp;
    std::string Name;
    std::string Refusal;  // empty: changed
  } cases[] = {
      {TSetUp::Plain, "Steuern", ""},
      {TSetUp::Plain, "STEUER", ""},  // its own name in other capitals
      {TSetUp::Plain, "Steuer", ""},  // colour only
      {TSetUp::Plain, "..", NameFaultText(TNameFault::DotName)},
      {TSetUp::NameTaken, "briefe", app::CategoryExistsText},
      {TSetUp::FolderMissing, "Steuern", "Steuer"},
      {TSetUp::TargetFolderExists, "Steuern", "Steuer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DocumentFolderCatalogue catalogue;
    catalogue.AddCategory("Steuer", 2, 255);
    catalogue.AddCategory("Briefe", 3, 65280);
    // FolderMissing leaves "Steuer" with no folder at all. Every other set-up puts Bescheid.pdf in
    // it, so the move can be checked.
    if (c.SetUp != TSetUp::FolderMissing) catalogue.AddFile("Steuer", "Bescheid.pdf");
    if (c.SetUp == TSetUp::TargetFolderExists) catalogue.AddFile("Steuern", "Fremd.pdf");
    // The change works on a row read back from the catalogue, as the application would pass it.
    const std::optional<app::TCategoryRow> row = app::KategorieLesen(catalogue.Module(), 2);
    ASSERT_TRUE(row);
    const auto before = catalogue.Categories();
    const app::TCategoryRefusal refusal =
        app::KategorieAendern(catalogue.Module(), catalogue.Files(), catalogue.Folder(), *row, c.Name, 128);
    std::string expected = c.Refusal;
    // "Steuer" in the table is a marker: the refusal text can only be built here, since it needs
    // the catalogue's folder path.
    if (c.Refusal == "Steuer") expected = app::RenameFailedText(catalogue.Folder() + "/Steuer");
    EXPECT_EQ(refusal.value_or(""), expected);
    if (expected.empty()) {
      // Index 2 comes after the two built-in rows. The number stays 2 while the name and colour
      // change.
      EXPECT_EQ(catalogue.Categories()[2], (TCategoryRowText{c.Name, 2, 128}));
      EXPECT_TRUE(fs::exists(catalogue.Documents() / (c.Name + "/Bescheid.pdf")));
    } else {
      EXPECT_EQ(catalogue.Categories(), before);
    }
    // The refused rename must leave both folders as they were: nothing moved out of "Steuer", and
    // the foreign file is still alone in "Steuern".
    if (c.SetUp == TSetUp::TargetFolderExists) {
      EXPECT_TRUE(fs::exists(catalogue.Documents() / "Steuer/Bescheid.pdf"));
      EXPECT_FALSE(fs::exists(catalogue.Documents() / "Steuern/Bescheid.pdf"));
      EXPECT_TRUE(fs::exists(catalogue.Documents() / "Steuern/Fremd.pdf"));
    }
  }
}

// The rename runs first, then the table drop makes the update throw. The folder must be renamed
// back, so Bescheid.pdf is again under "Steuer" and "Steuern" is gone.
TEST(CategoriesTest, FailedUpdateRenamesTheFolderBack) {
  DocumentFolderCatalogue catalogue;
  catalogue.AddCategory("Steuer", 2, 255);
  catalogue.AddFile("Steuer", "Bescheid.pdf");
  const std::optional<app::TCategoryRow> row = app::KategorieLesen(catalogue.Module(), 2);
  ASSERT_TRUE(row);
  TFailAfterFolderStep files(catalogue.Module());
  EXPECT_ANY_THROW(app::KategorieAendern(catalogue.Module(), files, catalogue.Folder(), *row, "Steuern", 128));
  EXPECT_TRUE(fs::exists(catalogue.Documents() / "Steuer/Bescheid.pdf"));
  EXPECT_FALSE(catalogue.FolderExists("Steuern"));
}

// Numbers 0 and 1 are the built-in categories. Renaming them to "Anders" is still accepted, but
// only colour 42 is stored and the name stays row->Kategorie. No folder is made for them, so the
// document folder stays empty.
TEST(CategoriesTest, BuiltInCategoriesChangeOnlyTheirColour) {
  DocumentFolderCatalogue catalogue;
  for (const std::int32_t number : {0, 1}) {
    const std::optional<app::TCategoryRow> row = app::KategorieLesen(catalogue.Module(), number);
    ASSERT_TRUE(row);
    EXPECT_EQ(app::KategorieAendern(catalogue.Module(), catalogue.Files(), catalogue.Folder(), *row, "Anders", 42),
              std::nullopt);
    EXPECT_EQ(catalogue.Categories()[static_cast<std::size_t>(number)], (TCategoryRowText{row->Kategorie, number, 42}));
  }
  EXPECT_EQ(fs::directory_iterator(catalogue.Folder()), fs::directory_iterator());
}

// Only folders are listed, in name order. Names with a dot are left out, whether the dot comes
// first or in the middle. The plain file is skipped even though it has no dot. A folder that
// doesn't exist yields an empty list, not an error.
TEST(FolderCategoriesTest, ListsFoldersWithoutDotsOnly) {
  DocumentFolderCatalogue catalogue;
  catalogue.AddFile("Steuer", "a.pdf");
  catalogue.AddFile("Briefe", "b.pdf");
  catalogue.AddFile("Fotos.2024", "c.jpg");
  catalogue.AddFile(".versteckt", "d.txt");
  catalogue.Documents().Write("Ohneendung", "a plain file");
  EXPECT_EQ(app::KategorieOrdnerListe(catalogue.Files(), catalogue.Folder()),
            (std::vector<std::string>{"Briefe", "Steuer"}));
  EXPECT_TRUE(app::KategorieOrdnerListe(catalogue.Files(), catalogue.Folder() + "/fehlt").empty());
}

// Only the names passed in are compared; no folder is read here. "STEUER" matches "Steuer" and is
// skipped. The other two get the next numbers, 3 and 4, in the order given, each with neuefarbeist
// of its number. That makes five rows with the two built-ins.
TEST(FolderCategoriesTest, ExistingNamesAreSkipped) {
  DocumentFolderCatalogue catalogue;
  catalogue.AddCategory("Steuer", 2, 255);
  const app::TFolderImport import = app::KategorienAusOrdnern(catalogue.Module(), {"Briefe", "STEUER", "Fotos"});
  EXPECT_EQ(import.Imported, 2);
  EXPECT_EQ(import.Skipped, 1);
  const auto rows = catalogue.Categories();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3], (TCategoryRowText{"Briefe", 3, neuefarbeist(3)}));
  EXPECT_EQ(rows[4], (TCategoryRowText{"Fotos", 4, neuefarbeist(4)}));
  // FolderImportText takes the imported and skipped counts. Its double spaces and "\n\r" breaks
  // must match exactly.
  EXPECT_EQ(app::FolderImportText({1, 1}),
            "1 Ordner importiert,  1 Ordner nicht importiert (schon vorhanden)!\n\r\n\r"
            "                Mit   \"OK\" weiter zum Import der Dokumente");
}

}  // namespace
