// Creating catalogue files: the settings of an encrypted and an unencrypted file,
// the four base tables, and how an existing file is treated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/CatalogueCreation.h"
#include "app/core/CatalogueList.h"
#include "app/core/CatalogueSchema.h"
#include "app/core/FileOperations.h"
#include "app/core/datamodul.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempCatalogue.h"
#include "app/support/TempFolder.h"
#include "engine/access/components/ZDXTable.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The files in Folder, by name, without the side files the engine keeps beside a
// database file.
std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".zdx-journal") || name.ends_with(".zdx-pending")) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A component on Path that never asks for anything.
std::unique_ptr<TZDXDatabase> Reader(const std::string& Path, const std::string& Password) {
  auto db = std::make_unique<TZDXDatabase>();
  db->SetDatabaseName("CreationTestReader");
  db->SetDatabaseFileName(Path);
  db->SetPassword(Password);
  db->SetSilentMode(true);
  return db;
}

class CatalogueCreationTest : public ::testing::Test {
 protected:
  void SetUp() override { open_.SetDatabaseName("CreationTestOpen"); }
  std::string Path(const std::string& Name) const { return dir_ / Name; }

  apptest::TTempFolder dir_;
  TZDXDatabase open_;  // stands for the open catalogue's component
};

// An encrypted file has the fixed settings and the password. An unencrypted one
// has no password and the connection limit the creator holds: the designed 500
// at first, the 10 of an encrypted file made before it in the same run.
TEST_F(CatalogueCreationTest, EncryptedAndUnencryptedSettings) {
  TCatalogueCreator creator;
  creator.Create(Path("Zuerst.zdx"), {true, ""}, open_, false);
  EXPECT_EQ(open_.Password(), "");
  creator.Create(Path("Geheim.zdx"), {false, "Schlüssel 1"}, open_, false);
  EXPECT_EQ(open_.Password(), "Schlüssel 1");
  creator.Create(Path("Offen.zdx"), {true, ""}, open_, false);
  // The open catalogue's component carries no password into the unencrypted one.
  EXPECT_EQ(open_.Password(), "");

  struct Case {
    const char* File;
    const char* Password;
    std::int32_t MaxConnections;
  };
  const Case cases[] = {
      {"Zuerst.zdx", "", 500},
      {"Geheim.zdx", "Schlüssel 1", 10},
      {"Offen.zdx", "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    auto db = Reader(Path(c.File), c.Password);
    db->Open();
    EXPECT_EQ(db->PageSize(), 4096);
    EXPECT_EQ(db->PageCountInExtent(), 8);
    EXPECT_EQ(db->MaxConnections(), c.MaxConnections);
    if (*c.Password) {
      EXPECT_EQ(db->CryptoAlgorithm(), craRijndael_256);
    }
    db->Close();
  }
  // Only the encrypted file refuses a component without its password.
  EXPECT_ANY_THROW(Reader(Path("Geheim.zdx"), "")->Open());
  EXPECT_ANY_THROW(Reader(Path("Geheim.zdx"), "falsch")->Open());
  EXPECT_NO_THROW(Reader(Path("Offen.zdx"), "")->Open());
  // Nothing but the three catalogues is left in the folder.
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"Geheim.zdx", "Offen.zdx", "Zuerst.zdx"}));
}

// The four base tables with their creation columns and the primary index
// "idxPrimary" on the first column; no version table yet.
TEST_F(CatalogueCreationTest, BaseTables) {
  TCatalogueCreator creator;
  creator.Create(Path("Dokumente.zdx"), {true, ""}, open_, false);
  auto db = Reader(Path("Dokumente.zdx"), "");
  db->Open();
  for (const TCatalogueTable& table : CatalogueBaseTables()) {
    SCOPED_TRACE(table.Name);
    TZDXTable t;
    t.SetDatabaseName("CreationTestReader");
    t.SetTableName(table.Name);
    ASSERT_TRUE(t.Exists());
    t.FieldDefs().Update();
    ASSERT_EQ(t.FieldDefs().Count(), static_cast<int>(table.Columns.size()));
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      const data::TFieldDef& def = t.FieldDefs()[static_cast<int>(i)];
      EXPECT_EQ(def.Name(), table.Columns[i].Name);
      EXPECT_EQ(def.DataType(), table.Columns[i].Type) << def.Name();
      if (table.Columns[i].Size > 0) {
        EXPECT_EQ(def.Size(), table.Columns[i].Size) << def.Name();
      }
    }
    t.IndexDefs().Update();
    ASSERT_EQ(t.IndexDefs().Count(), 1);
    EXPECT_EQ(t.IndexDefs()[0].Name(), CataloguePrimaryIndex);
    EXPECT_EQ(t.IndexDefs()[0].Fields(), table.Columns.front().Name);
    EXPECT_TRUE(t.IndexDefs()[0].Options() & data::ixPrimary);
  }
  TZDXTable version;
  version.SetDatabaseName("CreationTestReader");
  version.SetTableName("VersionDB");
  EXPECT_FALSE(version.Exists());
}

// An existing file is replaced only when the caller allows it; refused, the file
// keeps its bytes and no half-made file is left beside it.
TEST_F(CatalogueCreationTest, ExistingFileReplacedOnlyWhenAllowed) {
  const std::string target = Path("Dokumente.zdx");
  std::ofstream(target, std::ios::binary) << "not a catalogue";
  TCatalogueCreator creator;
  EXPECT_ANY_THROW(creator.Create(target, {true, ""}, open_, false));
  EXPECT_EQ(ReadFile(target), "not a catalogue");
  EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"Dokumente.zdx"});

  creator.Create(target, {true, ""}, open_, true);
  EXPECT_NO_THROW(Reader(target, "")->Open());
  EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"Dokumente.zdx"});
}

// A creation that fails after the open catalogue was closed opens it again, with
// the password it had: the program is never left without its catalogue, and the
// new file's key goes nowhere.
TEST_F(CatalogueCreationTest, FailedCreationReopensTheOpenCatalogue) {
  std::ofstream(Path("Belegt.zdx"), std::ios::binary) << "not a catalogue";
  struct Case {
    const char* What;
    const char* OpenPassword;  // of the catalogue open before
    std::string Target;
    TCatalogueKey Key;
  };
  const Case cases[] = {
      {"missing folder, unencrypted", "", Path("Fehlt/Neu.zdx"), {true, ""}},
      {"missing folder, encrypted", "alt", Path("Fehlt/Neu.zdx"), {false, "neu"}},
      {"target taken, encrypted", "", Path("Belegt.zdx"), {false, "neu"}},
      {"target taken, unencrypted", "alt", Path("Belegt.zdx"), {true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    apptest::TempCatalogue before("Vorher.zdx", c.OpenPassword);
    open_.Close();
    open_.SetDatabaseFileName(before.Path());
    open_.SetPassword(c.OpenPassword);
    open_.SetSilentMode(true);
    open_.Open();
    TCatalogueCreator creator;
    EXPECT_ANY_THROW(creator.Create(c.Target, c.Key, open_, false));
    EXPECT_TRUE(open_.Connected());
    EXPECT_EQ(open_.DatabaseFileName(), before.Path());
    EXPECT_EQ(open_.Password(), c.OpenPassword);
    EXPECT_EQ(ReadFile(Path("Belegt.zdx")), "not a catalogue");
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"Belegt.zdx"});
    open_.Close();
  }
}

// Which targets a creation may take: the open and the registered catalogues never,
// whatever path names them.
TEST_F(CatalogueCreationTest, CreationTarget) {
  apptest::TempCatalogue open("Offen.zdx"), registered("Liste.zdx");
  std::ofstream(Path("Fremd.zdx")) << "x";
  const std::string link = Path("Verweis.zdx");
  ASSERT_EQ(symlink(registered.Path().c_str(), link.c_str()), 0);
  const std::string viaDots = open.Folder() + "/./Offen.zdx";
  const std::vector<std::string> list = {registered.Path()};
  struct Case {
    std::string Path;
    TCreationTarget Expected;
  };
  const Case cases[] = {
      {open.Path(), TCreationTarget::Open},
      {viaDots, TCreationTarget::Open},
      {registered.Path(), TCreationTarget::Registered},
      {link, TCreationTarget::Registered},
      {Path("Fremd.zdx"), TCreationTarget::Existing},
      {Path("Neu.zdx"), TCreationTarget::Free},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CatalogueCreationTarget(c.Path, open.Path(), list), c.Expected) << c.Path;
  }
  EXPECT_EQ(CatalogueCreationTarget(Path("Neu.zdx"), "", {}), TCreationTarget::Free);
}

// Creation through the dialogs: a cancel anywhere, the open or a registered
// catalogue as target, or an existing file kept, change nothing (the open
// catalogue stays open); otherwise the file is made under the normalised name.
TEST(CatalogueCreationDialogTest, TargetsAndCancels) {
  using apptest::TBox;
  apptest::TTempFolder program;
  apptest::TFakeAppPaths paths(program.Path());
  TFileOperations files;
  TCatalogueList list(program / "DB.txt", files);
  apptest::TempCatalogue open("Offen.zdx"), registered("Liste.zdx");
  list.DBRegistrieren(registered.Path());
  const std::string foreign = program.Write("Datenbank/Fremd.zdx", "fremde Datei");
  TCatalogueCreator creator;
  TDataModule1 module;

  struct Case {
    const char* What;
    std::optional<std::string> Chosen;  // the save dialog's answer
    std::string Created;                // the path made, or empty
    std::function<void(apptest::TFakePrompter&)> Boxes;  // after the save dialog
    std::optional<TCatalogueKey> Key;   // the password dialog's answer
  };
  const std::string fresh = program / "Datenbank/Buecher.zdx";
  const Case cases[] = {
      {"save dialog cancelled", std::nullopt, "", [](apptest::TFakePrompter&) {}, TCatalogueKey{true, ""}},
      {"password dialog cancelled", program / "Datenbank/Neu.zdx", "", [](apptest::TFakePrompter&) {},
       std::nullopt},
      {"the open catalogue", open.Path(), "",
       [&](apptest::TFakePrompter& p) {
         p.Expect(TBox::Warning, true,
                  "Die Datenbank  \"" + open.Path() + "\"  ist geöffnet und kann nicht neu erstellt werden!");
       },
       TCatalogueKey{true, ""}},
      {"a registered catalogue, named as the rule names it", registered.Folder() + "/Liste.alt.zdx", "",
       [&](apptest::TFakePrompter& p) {
         p.Expect(TBox::Warning, true,
                  "Die Datenbank  \"" + registered.Path() + "\"  ist registriert und kann nicht neu erstellt werden!");
       },
       TCatalogueKey{true, ""}},
      {"another file kept", foreign, "",
       [&](apptest::TFakePrompter& p) {
         p.Expect(TBox::Confirmation, false, "Datei \" " + foreign + " \" ist bereits vorhanden, überschreiben ?");
       },
       TCatalogueKey{true, ""}},
      {"another file replaced", foreign, foreign,
       [&](apptest::TFakePrompter& p) { p.Expect(TBox::Confirmation, true, "ist bereits vorhanden"); },
       TCatalogueKey{true, ""}},
      {"a new name", program / "Datenbank/Bücher.Archiv.zdx", fresh, [](apptest::TFakePrompter&) {},
       TCatalogueKey{false, "geheim"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    open.OpenIn(module);
    const std::string openBytes = program.Read(open.Path());
    apptest::TFakePrompter prompter;
    prompter.ExpectPath(TBox::SaveFile, c.Chosen);
    c.Boxes(prompter);
    bool asked = false;
    const auto created = DatenbankErstellen({creator, module, prompter, list, paths}, [&] {
      asked = true;
      return c.Key;
    });
    ASSERT_EQ(prompter.Shown.front().Folder, program / "Datenbank");
    EXPECT_EQ(prompter.Shown.front().FileName, "Dokumente.zdx");
    EXPECT_EQ(created.value_or(""), c.Created);
    if (c.Created.empty()) {
      EXPECT_TRUE(module.ZDXDatabase1.Connected());
      EXPECT_EQ(module.ZDXDatabase1.DatabaseFileName(), open.Path());
      EXPECT_FALSE(fs::exists(program / "Datenbank/Neu.zdx"));
      EXPECT_EQ(program.Read(foreign), "fremde Datei");
    } else {
      EXPECT_FALSE(module.ZDXDatabase1.Connected());
      EXPECT_EQ(module.ZDXDatabase1.Password(), c.Key->Unencrypted ? "" : c.Key->Password);
      EXPECT_NO_THROW(Reader(c.Created, c.Key->Password)->Open());
    }
    EXPECT_EQ(asked, c.Chosen && (c.What == std::string("password dialog cancelled") || !c.Created.empty()));
    module.ZDXDatabase1.Close();
    EXPECT_EQ(program.Read(open.Path()), openBytes);
    module.ZDXDatabase1.SetPassword("");
  }
  // Registered catalogues are refused, not overwritten: the list is as it was.
  EXPECT_EQ(list.Groups().size(), 1u);
}

}  // namespace
