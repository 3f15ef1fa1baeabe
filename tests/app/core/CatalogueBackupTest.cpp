// Backing up and repairing real catalogues: a backup is in place only when it is
// a verified copy, an earlier backup survives every failure, the catalogue never
// becomes its own target; a repair shows its log and frees the file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/CatalogueBackup.h"
#include "app/core/CatalogueView.h"
#include "app/core/FaultInjectingFileOperations.h"
#include "app/core/FileOperations.h"
#include "app/core/Statement.h"
#include "app/core/datamodul.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempCatalogue.h"
#include "app/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;

// Records the refreshes a backup or repair asks of the window.
class BackupView : public ICatalogueView {
 public:
  void ShowCategories(bool Favourites) override { Steps.push_back(Favourites ? "favourites" : "categories"); }
  void ShowDocuments() override { Steps.push_back("documents"); }
  std::vector<std::string> Steps;
};

// File operations whose copies come out with one byte changed, as a disk that
// returns other bytes than it was given.
class CorruptingFileOperations final : public TFileOperations {
 public:
  TCopyResult Copy(const std::string& Source, const std::string& Target, bool Replace,
                   const TCopyProgress& Progress) override {
    const TCopyResult result = TFileOperations::Copy(Source, Target, Replace, Progress);
    if (result.Copied()) {
      std::fstream f(Target, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(100);
      f.put('\x5A');
    }
    return result;
  }
};

// File operations whose copy (after it wrote its target) or rename throws, as a
// seam that runs out of memory or meets an unexpected error half-way.
class ThrowingFileOperations final : public TFileOperations {
 public:
  enum class TAt { Copy, Rename };
  explicit ThrowingFileOperations(TAt At) : FAt(At) {}
  TCopyResult Copy(const std::string& Source, const std::string& Target, bool Replace,
                   const TCopyProgress& Progress) override {
    const TCopyResult result = TFileOperations::Copy(Source, Target, Replace, Progress);
    if (FAt == TAt::Copy) throw std::runtime_error("Kopierfehler");  // after the part was written
    return result;
  }
  std::error_code Rename(const std::string& From, const std::string& To) override {
    if (FAt == TAt::Rename) throw std::runtime_error("Umbenennungsfehler");
    return TFileOperations::Rename(From, To);
  }
  std::error_code RenameReplacing(const std::string& From, const std::string& To) override {
    if (FAt == TAt::Rename) throw std::runtime_error("Umbenennungsfehler");
    return TFileOperations::RenameReplacing(From, To);
  }

 private:
  TAt FAt;
};

// The names in Folder, side files of the engine left out.
std::vector<std::string> FileNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-journal") && !name.ends_with("-pending")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CatalogueBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_.OpenIn(module_);
  }
  TBackupResult Backup(const std::string& Folder, IFileOperations& Files) {
    return DatenbankSichern(catalogue_.Path(), Folder, {module_, prompter_, Files}, view_);
  }
  std::string Bytes() const { return programFolder_.Read(catalogue_.Path()); }

  apptest::TTempFolder programFolder_;
  apptest::TTempFolder documents_;
  TFileOperations files_;
  apptest::TempCatalogue catalogue_;
  apptest::TFakePrompter prompter_;
  TDataModule1 module_;
  BackupView view_;
};

// Every way a backup over an earlier one can go: only a verified copy replaces
// it, and only after the user agreed.
TEST_F(CatalogueBackupTest, EarlierBackupReplacedOnlyByVerifiedCopy) {
  struct Case {
    const char* What;
    bool Earlier;                     // an earlier backup is there
    bool Agree;                       // the answer to the overwrite question
    std::optional<os::TFault> Fault;  // the copy's first write fails so
    bool Corrupt;                     // the copy comes out different
    TBackupResult Expected;
  };
  const Case cases[] = {
      {"first backup", false, true, {}, false, TBackupResult::Saved},
      {"earlier one replaced", true, true, {}, false, TBackupResult::Saved},
      {"earlier one kept", true, false, {}, false, TBackupResult::Declined},
      {"disk full", true, true, os::TFault::NoSpace, false, TBackupResult::Failed},
      {"write error", true, true, os::TFault::IOError, false, TBackupResult::Failed},
      {"short write, first backup", false, true, os::TFault::ShortWrite, false, TBackupResult::Failed},
      {"copy differs", true, true, {}, true, TBackupResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    apptest::TTempFolder documents;
    const std::string target = documents / "Dokumente.zdx";
    if (c.Earlier) {
      documents.Write("Dokumente.zdx", "frühere Sicherung");
      prompter_.Expect(TBox::Confirmation, c.Agree, "Datei \" " + target + " \" ist bereits vorhanden, überschreiben ?");
    }
    const bool saved = c.Expected == TBackupResult::Saved;
    // Keeping the earlier backup is the user's choice, not a failure: no message.
    if (c.Expected != TBackupResult::Declined) {
      prompter_.Expect(saved ? TBox::Information : TBox::Warning, true,
                       saved ? "Datenbank gesichert!" : "Unbekannter Fehler, Datenbank nicht gesichert!");
    }
    TFaultInjectingFileOperations faulty;
    CorruptingFileOperations corrupting;
    IFileOperations* files = &faulty;
    if (c.Fault) faulty.FailWrite(1, *c.Fault, true);
    if (c.Corrupt) files = &corrupting;
    view_.Steps.clear();
    EXPECT_EQ(Backup(documents.Path(), *files), c.Expected);
    EXPECT_TRUE(prompter_.Done());
    EXPECT_EQ(prompter_.Shown.size(), (c.Earlier ? 1u : 0u) + (c.Expected == TBackupResult::Declined ? 0u : 1u));
    prompter_.Shown.clear();
    EXPECT_EQ(FileNames(documents.Path()),
              (c.Earlier || saved ? std::vector<std::string>{"Dokumente.zdx"}
                                  : std::vector<std::string>{}));
    if (saved) {
      EXPECT_EQ(documents.Read(target), Bytes());
    } else if (c.Earlier) {
      EXPECT_EQ(documents.Read(target), "frühere Sicherung");
    }
    // The catalogue is open again and the lists are shown anew.
    EXPECT_TRUE(module_.ZDXDatabase1.Connected());
    EXPECT_EQ(view_.Steps, (std::vector<std::string>{"categories", "documents"}));
  }
}

// A copy of several chunks cut at any of its writes leaves the earlier backup as
// it was and no part of the copy beside it.
TEST_F(CatalogueBackupTest, CopyCutAtItsKthWriteKeepsEarlierBackup) {
  module_.ZDXDatabase1.Close();
  std::string big(5 << 19, '\0');  // two and a half copy chunks
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  const std::string source = programFolder_.Write("Gross/Gross.zdx", big);
  for (const std::uint64_t k : {1u, 2u, 3u}) {
    SCOPED_TRACE(k);
    apptest::TTempFolder documents;
    documents.Write("Gross.zdx", "frühere Sicherung");
    prompter_.Expect(TBox::Confirmation, true, "ist bereits vorhanden")
        .Expect(TBox::Warning, true, "Unbekannter Fehler, Datenbank nicht gesichert!");
    TFaultInjectingFileOperations faulty;
    faulty.FailWrite(k, os::TFault::NoSpace);
    EXPECT_EQ(DatenbankSichern(source, documents.Path(), {module_, prompter_, faulty}, view_),
              TBackupResult::Failed);
    EXPECT_EQ(documents.Read("Gross.zdx"), "frühere Sicherung");
    EXPECT_EQ(FileNames(documents.Path()), std::vector<std::string>{"Gross.zdx"});
    EXPECT_FALSE(module_.ZDXDatabase1.Connected());
  }
  apptest::TTempFolder documents;
  prompter_.Expect(TBox::Information, true, "Datenbank gesichert!");
  TFaultInjectingFileOperations counting;
  EXPECT_EQ(DatenbankSichern(source, documents.Path(), {module_, prompter_, counting}, view_),
            TBackupResult::Saved);
  EXPECT_EQ(counting.Writes(), 3u);
  EXPECT_EQ(documents.Read("Gross.zdx"), big);
}

// A document folder that is the catalogue's own folder would make the catalogue
// its own backup: refused, the catalogue left byte for byte as it was.
TEST_F(CatalogueBackupTest, BackupOntoItselfRefused) {
  module_.ZDXDatabase1.Close();
  const std::string before = Bytes();
  const std::vector<std::string> names = FileNames(catalogue_.Folder());
  prompter_.Expect(TBox::Warning, true, "Der Sicherungsordner ist der Ordner der Datenbank, Datenbank nicht gesichert!");
  EXPECT_EQ(Backup(catalogue_.Folder(), files_), TBackupResult::SameFile);
  // The same folder through another path is the same file too.
  prompter_.Expect(TBox::Warning, true, "Datenbank nicht gesichert!");
  EXPECT_EQ(Backup(catalogue_.Folder() + "/.", files_), TBackupResult::SameFile);
  module_.ZDXDatabase1.Close();
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(FileNames(catalogue_.Folder()), names);
}

// A backup whose file work throws after the catalogue was closed opens it again
// and shows the lists before the error goes on; an earlier backup stays, and no
// part of the copy is left in the document folder.
TEST_F(CatalogueBackupTest, AThrowingCopyLeavesTheCatalogueOpen) {
  for (const auto at : {ThrowingFileOperations::TAt::Copy, ThrowingFileOperations::TAt::Rename}) {
    SCOPED_TRACE(at == ThrowingFileOperations::TAt::Copy ? "copy" : "rename");
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(earlier ? "over an earlier backup" : "first backup");
      apptest::TTempFolder documents;
      if (earlier) {
        documents.Write("Dokumente.zdx", "frühere Sicherung");
        prompter_.Expect(TBox::Confirmation, true, "ist bereits vorhanden");
      }
      ThrowingFileOperations throwing(at);
      view_.Steps.clear();
      EXPECT_THROW(Backup(documents.Path(), throwing), std::runtime_error);
      EXPECT_TRUE(prompter_.Done());
      EXPECT_TRUE(module_.ZDXDatabase1.Connected());
      EXPECT_EQ(view_.Steps, (std::vector<std::string>{"categories", "documents"}));
      if (earlier) {
        EXPECT_EQ(documents.Read("Dokumente.zdx"), "frühere Sicherung");
      }
      EXPECT_EQ(FileNames(documents.Path()),
                earlier ? std::vector<std::string>{"Dokumente.zdx"} : std::vector<std::string>{});
      // The catalogue still answers.
      EXPECT_NO_THROW(ExecStatement(module_.Tempquery, "select * from Kategorietabelle"));
    }
  }
}

TEST_F(CatalogueBackupTest, BackupNeedsADocumentFolder) {
  prompter_.Expect(TBox::Information, true, "Der Pfad für die Datenbank Sicherung fehlt, Sicherung nicht möglich!");
  EXPECT_EQ(Backup("", files_), TBackupResult::NoFolder);
  EXPECT_TRUE(view_.Steps.empty());
  EXPECT_TRUE(module_.ZDXDatabase1.Connected());
}

// The bytes of Path with the page that holds Marker (past its 64-byte head)
// overwritten.
void DamagePageOf(const std::string& Path, const std::string& Marker) {
  std::ifstream in(Path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::size_t at = bytes.find(Marker);
  ASSERT_NE(at, std::string::npos);
  const std::size_t page = at / 4096 * 4096;
  for (std::size_t i = page + 64; i < page + 4096 && i < bytes.size(); ++i) bytes[i] = '\xA5';
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes;
}

// A repair of a damaged catalogue shows what it could not copy, opens the
// catalogue again and leaves it free for other users; a sound one shows no log;
// Cancel does nothing.
TEST_F(CatalogueBackupTest, RepairShowsItsLogAndFreesTheFile) {
  prompter_.Expect(TBox::Warning, false, "Diese Funktion sollte nur im Fehlerfall genutzt werden!");
  EXPECT_FALSE(DatenbankReparieren(module_, prompter_, view_));
  EXPECT_TRUE(view_.Steps.empty());

  prompter_.Expect(TBox::Warning, true, "mit  \"Ok\"  Reparieren").Expect(TBox::Information, true, "Reparatur beendet!");
  EXPECT_TRUE(DatenbankReparieren(module_, prompter_, view_));
  EXPECT_TRUE(prompter_.Done());

  ExecStatement(module_.Tempquery, "insert into Dokumententabelle (Dokumentname) values (:n)",
                {{"n", "ZERSTOERT1"}});
  module_.ZDXDatabase1.Close();
  DamagePageOf(catalogue_.Path(), "ZERSTOERT1");
  prompter_.Expect(TBox::Warning, true, "Reparieren")
      .Expect(TBox::Warning, true, "Dokumententabelle")
      .Expect(TBox::Information, true, "Reparatur beendet!");
  EXPECT_TRUE(DatenbankReparieren(module_, prompter_, view_));
  EXPECT_TRUE(prompter_.Done());
  EXPECT_TRUE(module_.ZDXDatabase1.Connected());
  EXPECT_FALSE(module_.ZDXDatabase1.Exclusive());
  // Another user gets in while the program holds the catalogue.
  TZDXDatabase other;
  other.SetDatabaseName("RepairTestOther");
  other.SetDatabaseFileName(catalogue_.Path());
  other.SetMultiUser(true);
  other.SetSilentMode(true);
  EXPECT_NO_THROW(other.Open());
  EXPECT_EQ(view_.Steps, (std::vector<std::string>{"categories", "documents", "categories", "documents"}));
}

// Forwards to a scripted prompter, but a box whose text holds Part throws, as a
// box that cannot be shown (out of memory).
class ThrowingPrompter final : public IPrompter {
 public:
  ThrowingPrompter(IPrompter& To, std::string Part) : FTo(To), FPart(std::move(Part)) {}
  bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) override {
    if (Text.find(FPart) != std::string::npos) throw std::runtime_error("Anzeigefehler");
    return FTo.Message(Kind, Text, Buttons);
  }
  int MyDLG(const TMyDLGRequest& Request) override { return FTo.MyDLG(Request); }
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override { return FTo.SaveFile(Request); }
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override { return FTo.OpenFile(Request); }
  std::optional<std::string> ChooseFolder(const std::string& Caption, const std::string& Root) override {
    return FTo.ChooseFolder(Caption, Root);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) override { return FTo.ChooseColour(Initial); }

 private:
  IPrompter& FTo;
  std::string FPart;
};

// A repair that fails after the catalogue was closed (here the box with its log
// throws) opens the catalogue again, shared, and shows its lists before the
// error goes on.
TEST_F(CatalogueBackupTest, AFailedRepairLeavesTheCatalogueOpen) {
  ExecStatement(module_.Tempquery, "insert into Dokumententabelle (Dokumentname) values (:n)",
                {{"n", "ZERSTOERT1"}});
  module_.ZDXDatabase1.Close();
  DamagePageOf(catalogue_.Path(), "ZERSTOERT1");
  module_.ZDXDatabase1.Open();
  ThrowingPrompter throwing(prompter_, "Dokumententabelle");
  prompter_.Expect(TBox::Warning, true, "mit  \"Ok\"  Reparieren");
  EXPECT_THROW(DatenbankReparieren(module_, throwing, view_), std::runtime_error);
  EXPECT_TRUE(prompter_.Done());
  EXPECT_TRUE(module_.ZDXDatabase1.Connected());
  EXPECT_FALSE(module_.ZDXDatabase1.Exclusive());
  EXPECT_EQ(view_.Steps, (std::vector<std::string>{"categories", "documents"}));
  EXPECT_NO_THROW(ExecStatement(module_.Tempquery, "select * from Kategorietabelle"));
}

}  // namespace
