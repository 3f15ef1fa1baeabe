// Completing and upgrading real catalogues: a new file, files at older versions,
// an upgrade cut short by a write fault, and built-in rows that went missing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/CatalogueSchema.h"
#include "app/core/CatalogueUpgrade.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "app/support/TempCatalogue.h"
#include "platform/os/FaultInjectingFileSystem.h"

namespace {

using Lines = std::vector<std::string>;

// Runs Text on the module's scratch query.
void Exec(TDataModule1& Module, const std::string& Text) { ExecStatement(Module.Tempquery2, Text); }

// The values of Column in the rows of Text, as text.
Lines Column(TDataModule1& Module, const std::string& Text, const std::string& Name) {
  TZDXQuery& q = Module.Tempquery2;
  OpenStatement(q, Text);
  Lines values;
  for (q.First(); !q.Eof(); q.Next()) values.push_back(q.FieldByName(Name).AsString());
  q.Close();
  return values;
}

// Connects the module to Catalogue without completing anything.
void Connect(TDataModule1& Module, const apptest::TempCatalogue& Catalogue) {
  Module.ZDXDatabase1.Close();
  Module.ZDXDatabase1.SetDatabaseFileName(Catalogue.Path());
  Module.ZDXDatabase1.SetSilentMode(true);
  Module.ZDXDatabase1.Open();
}

// The completion and upgrade steps of an opening; answers the messages shown.
Lines OpenCatalogue(TDataModule1& Module, const apptest::TempCatalogue& Catalogue) {
  Connect(Module, Catalogue);
  Lines shown;
  const TInformEvent inform = [&](const std::string& Text) { shown.push_back(Text); };
  VersionTableAnlegen(Module, inform);
  const std::string version = DatenbankErweitern(Module, VersionDBLesen(Module), inform);
  EXPECT_EQ(version, VersionDBLesen(Module));
  return shown;
}

// A document and a bookmark, written with the columns a new file has.
void AddFirstRows(TDataModule1& Module) {
  Exec(Module, "insert into Dokumententabelle (Dokumentname, Kat_tab_ID, Favorit) values ('Brief.pdf', 0, false)");
  Exec(Module,
      "insert into Inetadressentabelle (Inetadressename, Inetadresse, IKat_tab_ID) values ('Wetter', "
      "'https://wetter.example', 1)");
}

// Runs the statements of the upgrade steps before Version by hand: their ALTER
// TABLE, and with Update their UPDATE too.
void UpgradeByHand(TDataModule1& Module, const std::string& Version, bool Update) {
  for (const TUpgradeStep& step : CatalogueUpgradeSteps()) {
    if (step.Source == Version) break;
    Exec(Module, step.AlterSQL);
    if (Update) ExecStatement(Module.Tempquery2, step.UpdateSQL, step.UpdateValues);
  }
}

// Every message of a first opening from Source on.
Lines UpgradeMessages(const std::string& Source) {
  Lines messages;
  bool from = false;
  for (const TUpgradeStep& step : CatalogueUpgradeSteps()) {
    from = from || step.Source == Source;
    if (from) messages.push_back(step.Message);
  }
  return messages;
}

const Lines AllVersions = {"1.0", "1.1", "1.2", "1.3", "1.4"};

// The state of a catalogue at "1.4": every upgrade's column, the upgrades' values
// on rows that were there before, and the built-in rows.
void ExpectComplete(TDataModule1& Module) {
  EXPECT_EQ(Column(Module, "select hataltenpfad from Dokumententabelle", "hataltenpfad"), Lines{"False"});
  EXPECT_EQ(Column(Module, "select Brow from Inetadressentabelle", "Brow"), Lines{"1"});
  EXPECT_EQ(Column(Module, "select istprogramm from Inetadressentabelle", "istprogramm"), Lines{"False"});
  EXPECT_EQ(Column(Module, "select mitpwstarten from Inetadressentabelle", "mitpwstarten"), Lines{"False"});
  EXPECT_EQ(Column(Module, "select geoeffnet from InetKategorietabelle", "geoeffnet"), Lines{"False"});
  EXPECT_EQ(Column(Module, "select Kategorie from Kategorietabelle order by Kategorie_id", "Kategorie"),
            (Lines{"Alle Dokumente", "Meine Favoriten"}));
  EXPECT_EQ(Column(Module, "select Farbe from Kategorietabelle order by Kategorie_id", "Farbe"),
            (Lines{"16777215", "3513087"}));
  EXPECT_EQ(Column(Module,
                   "select IKategorie_id, IFarbe, versteckt, Ordnungkat, KatInetFavorit from InetKategorietabelle",
                   "IKategorie_id"),
            Lines{"1"});
  EXPECT_EQ(Column(Module, "select IKategorie from InetKategorietabelle", "IKategorie"),
            Lines{"Neu Adressen, noch nicht zugeordnet"});
  EXPECT_EQ(Column(Module, "select IFarbe from InetKategorietabelle", "IFarbe"), Lines{"3513087"});
}

// Openings of files in different states: the messages, the version history and
// the complete schema; a second opening shows nothing and changes nothing.
TEST(CatalogueUpgradeTest, OpeningsBringEveryFileToTheLastVersion) {
  struct Case {
    const char* What;
    std::function<void(TDataModule1&)> Prepare;  // on the new file, connected
    Lines Messages;
    Lines History;
  };
  const Lines allSteps = UpgradeMessages("1.0");
  Lines fromNew = {"Datenbank erfolgreich erstellt, Version 1.0"};
  fromNew.insert(fromNew.end(), allSteps.begin(), allSteps.end());
  const Case cases[] = {
      {"new file", [](TDataModule1&) {}, fromNew, AllVersions},
      {"file at 1.2 only",
       [](TDataModule1& m) {
         VersionTableAnlegen(m, [](const std::string&) {});
         UpgradeByHand(m, "1.2", true);
         Exec(m, "delete from VersionDB");
         Exec(m, "insert into VersionDB (Version) values ('1.2')");
       },
       UpgradeMessages("1.2"), Lines{"1.2", "1.3", "1.4"}},
      {"empty version table",
       [](TDataModule1& m) {
         VersionTableAnlegen(m, [](const std::string&) {});
         Exec(m, "delete from VersionDB");
       },
       allSteps, AllVersions},
      {"columns of 1.1 added, version still 1.0",
       [](TDataModule1& m) {
         VersionTableAnlegen(m, [](const std::string&) {});
         UpgradeByHand(m, "1.1", false);
       },
       allSteps, AllVersions},
      {"one column of a step already there",
       [](TDataModule1& m) {
         VersionTableAnlegen(m, [](const std::string&) {});
         Exec(m, "alter table Inetadressentabelle add(Password string(100))");
       },
       allSteps, AllVersions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto catalogue = apptest::TempCatalogue::Created();
    {
      TDataModule1 module;
      Connect(module, catalogue);
      AddFirstRows(module);
      c.Prepare(module);
    }
    TDataModule1 module;
    EXPECT_EQ(OpenCatalogue(module, catalogue), c.Messages);
    EXPECT_EQ(Column(module, "select * from VersionDB order by ID", "Version"), c.History);
    ExpectComplete(module);
    EXPECT_EQ(OpenCatalogue(module, catalogue), Lines{});
    EXPECT_EQ(Column(module, "select * from VersionDB order by ID", "Version"), c.History);
  }
}

// One module opening two new files in turn (a catalogue made while another is
// open) completes both: what the module read in the first file does not shape
// the tables it makes in the second.
TEST(CatalogueUpgradeTest, ASecondNewFileInTheSameModuleIsCompletedToo) {
  Lines fromNew = {"Datenbank erfolgreich erstellt, Version 1.0"};
  const Lines allSteps = UpgradeMessages("1.0");
  fromNew.insert(fromNew.end(), allSteps.begin(), allSteps.end());
  auto first = apptest::TempCatalogue::Created("Dokumente.zdx");
  auto second = apptest::TempCatalogue::Created("Archiv.zdx");
  TDataModule1 module;
  for (const apptest::TempCatalogue* catalogue : {&first, &second}) {
    SCOPED_TRACE(catalogue->Path());
    EXPECT_EQ(OpenCatalogue(module, *catalogue), fromNew);
    EXPECT_EQ(Column(module, "select * from VersionDB order by ID", "Version"), AllVersions);
  }
}

// Built-in rows deleted by hand come back at the next opening, without a message
// and without doubling the rows still there.
TEST(CatalogueUpgradeTest, MissingBuiltInRowsComeBack) {
  const char* const deletions[] = {
      "delete from Kategorietabelle",
      "delete from Kategorietabelle where Kategorie_id = 1",
      "delete from InetKategorietabelle",
  };
  for (const char* deletion : deletions) {
    SCOPED_TRACE(deletion);
    apptest::TempCatalogue catalogue;
    TDataModule1 module;
    catalogue.OpenIn(module);
    AddFirstRows(module);
    Exec(module, "update Dokumententabelle set hataltenpfad = false");
    Exec(module, "update Inetadressentabelle set Brow = 1, istprogramm = false, mitpwstarten = false");
    Exec(module, deletion);
    EXPECT_EQ(OpenCatalogue(module, catalogue), Lines{});
    ExpectComplete(module);
  }
}

// A first opening whose version table cannot be written says so and goes on;
// the next opening completes the catalogue as if nothing had happened.
TEST(CatalogueUpgradeTest, FailedCompletionReportedThenDoneNextTime) {
  auto catalogue = apptest::TempCatalogue::Created();
  {
    os::TFaultInjectingFileSystem faulty;
    os::ScopedFileSystem scope(faulty);
    TDataModule1 module;
    Connect(module, catalogue);
    faulty.Plan().Arm(os::TFileOperation::Write, 1, os::TFault::IOError, true);
    Lines shown;
    EXPECT_NO_THROW(VersionTableAnlegen(module, [&](const std::string& Text) { shown.push_back(Text); }));
    EXPECT_EQ(shown, Lines{"Erweitert fehlgeschlagen, Version 1.0"});
    faulty.Plan().Disarm();
    module.ZDXDatabase1.Close();
  }
  TDataModule1 module;
  Lines expected = {"Datenbank erfolgreich erstellt, Version 1.0"};
  const Lines steps = UpgradeMessages("1.0");
  expected.insert(expected.end(), steps.begin(), steps.end());
  EXPECT_EQ(OpenCatalogue(module, catalogue), expected);
  EXPECT_EQ(Column(module, "select * from VersionDB order by ID", "Version"), AllVersions);
}

// A catalogue at "1.0" with a document and a bookmark, as a first opening of an
// older program left it.
void MakeOldCatalogue(const apptest::TempCatalogue& Catalogue) {
  TDataModule1 module;
  Connect(module, Catalogue);
  AddFirstRows(module);
  VersionTableAnlegen(module, [](const std::string&) {});
}

// The writes Action makes on Catalogue (at "1.0"), connected through a counting
// file seam.
std::uint64_t WritesOf(const std::function<void(TDataModule1&)>& Action) {
  auto catalogue = apptest::TempCatalogue::Created();
  MakeOldCatalogue(catalogue);
  os::TFaultInjectingFileSystem counting;
  os::ScopedFileSystem scope(counting);
  TDataModule1 module;
  Connect(module, catalogue);
  const std::uint64_t before = counting.Plan().Count(os::TFileOperation::Write);
  Action(module);
  return counting.Plan().Count(os::TFileOperation::Write) - before;
}

// An upgrade cut short by a failed write leaves a file that the next opening
// brings to "1.4" with every value in place. The cut points include the first
// writes of the first UPDATE, which leave the first ALTER TABLE done and the
// version still at "1.0".
TEST(CatalogueUpgradeTest, UpgradeCutShortResumesAtNextOpening) {
  const std::uint64_t alter = WritesOf([](TDataModule1& m) { Exec(m, CatalogueUpgradeSteps().front().AlterSQL); });
  const std::uint64_t all = WritesOf([](TDataModule1& m) { DatenbankErweitern(m, "1.0", [](const std::string&) {}); });
  ASSERT_GT(all, alter + 2);
  std::vector<std::uint64_t> cuts = {1, alter / 2, alter + 1, alter + 2};
  for (std::uint64_t k = alter + 3; k < all; k += all / 4) cuts.push_back(k);
  bool sawAlterWithoutVersion = false;
  for (const std::uint64_t k : cuts) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(all));
    auto catalogue = apptest::TempCatalogue::Created();
    MakeOldCatalogue(catalogue);
    {
      os::TFaultInjectingFileSystem faulty;
      os::ScopedFileSystem scope(faulty);
      TDataModule1 module;
      Connect(module, catalogue);
      faulty.Plan().Arm(os::TFileOperation::Write, k, os::TFault::IOError);
      try {
        DatenbankErweitern(module, VersionDBLesen(module), [](const std::string&) {});
      } catch (const std::exception&) {
      }
      faulty.Plan().Disarm();
      module.ZDXDatabase1.Close();
    }
    TDataModule1 module;
    Connect(module, catalogue);
    const Lines history = Column(module, "select * from VersionDB order by ID", "Version");
    module.ZDXTable1.SetTableName("Inetadressentabelle");
    module.ZDXTable1.FieldDefs().Update();
    const bool altered = module.ZDXTable1.FieldDefs().IndexOf("Benutzer") >= 0;
    sawAlterWithoutVersion = sawAlterWithoutVersion || (history == Lines{"1.0"} && altered);
    module.ZDXTable1.Close();
    Lines shown;
    const TInformEvent inform = [&](const std::string& Text) { shown.push_back(Text); };
    VersionTableAnlegen(module, inform);
    EXPECT_EQ(DatenbankErweitern(module, VersionDBLesen(module), inform), "1.4");
    EXPECT_EQ(Column(module, "select * from VersionDB order by ID", "Version"), AllVersions);
    ExpectComplete(module);
  }
  EXPECT_TRUE(sawAlterWithoutVersion);
}

}  // namespace
