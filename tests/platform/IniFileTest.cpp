/*
 * Tests rtl::TIniFile on real files in a fresh temporary folder made for each test. On reads,
 * section and key names match without regard to case, blanks around keys and values are dropped,
 * and quotes keep inner blanks. Only the first key and the first section of a name count. On
 * writes, the file is created only when first written, keys are replaced where they stand, and new
 * keys are added to their section. Names that would break the format are refused, and a failed
 * write leaves the file as it was. Failures come from file systems installed with
 * ScopedFileSystem.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/rtl/IniFile.h"
#include "support/TempPattern.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the pattern's placeholder characters in place, so after success pattern
    // holds the folder's name.
    std::string pattern = testsupport::TempPattern("papyrant-ini-");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/Einstellungen.ini";
  }
  // Removes the folder with whatever a test left in it.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode, so that \r\n line endings reach the file unchanged.
  void Write(const std::string& Bytes) { std::ofstream(path_, std::ios::binary) << Bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string folder_;
  std::string path_;
};

TEST_F(IniFileTest, ReadsKeysWhateverTheirCaseAndBlanks) {
  // Mixes \r\n and bare \n endings and adds a comment line, a repeated key (autoselect) and a
  // second [Optionen] section.
  Write("; Kommentar\r\n"
        "[Optionen]\r\n"
        "MAINTOP=2500\r\n"
        "  Mit Favoriten Starten + Internet = 1 \r\n"
        "autoselect=0\r\n"
        "ontop=7\r\n"
        "linien=abc\r\n"
        "minus=-12\r\n"
        "hex=$FF\r\n"
        "zu gross=99999999999\r\n"
        "fdefaultStyleName=Aqua Light Slate\r\n"
        "quoted=\"  x  \"\r\n"
        "leer=\r\n"
        "autoselect=1\r\n"
        "\n"
        "[favoriten]\n"
        "Fav1name=Büro\n"
        "[Optionen]\r\n"
        "spaet=1\r\n");
  const rtl::TIniFile ini(path_);
  struct Case {
    const char* Section;
    const char* Key;
    std::int32_t Default;
    std::int32_t Want;
  };
  // 99999999999 does not fit in 32 bits and abc is not a number, so both give the default. $FF is
  // read as hexadecimal 255.
  const Case integers[] = {
      {"Optionen", "maintop", 100, 2500},
      {"OPTIONEN", "mit favoriten starten + internet", 0, 1},
      {"Optionen", "minus", 0, -12},
      {"Optionen", "hex", 0, 255},
      {"Optionen", "zu gross", 5, 5},   // out of range: the default
      {"Optionen", "linien", 5, 5},     // not a number: the default
      {"Optionen", "mainleft", 100, 100},
      {"Datenbank", "maintop", 42, 42},
      {"Optionen", "spaet", 3, 3},      // a second section of a name is not read
  };
  for (const Case& c : integers)
    EXPECT_EQ(ini.ReadInteger(c.Section, c.Key, c.Default), c.Want) << c.Section << "/" << c.Key;

  struct BoolCase {
    const char* Key;
    bool Default;
    bool Want;
  };
  // An empty value (leer) is not a number either, so it gives the default.
  const BoolCase booleans[] = {
      {"autoselect", true, false},  // the first key of a name counts
      {"ontop", false, true},       // any non-zero number is true
      {"linien", true, true},       // not a number: the default
      {"linien", false, false},
      {"minus", false, true},
      {"leer", true, true},
      {"fehlt", true, true},
      {"fehlt", false, false},
  };
  for (const BoolCase& c : booleans)
    EXPECT_EQ(ini.ReadBool("Optionen", c.Key, c.Default), c.Want) << c.Key << " " << c.Default;

  EXPECT_EQ(ini.ReadString("Optionen", "fdefaultstylename", "Auric"), "Aqua Light Slate");
  // The quotes are removed and the blanks inside them are kept.
  EXPECT_EQ(ini.ReadString("Optionen", "quoted", ""), "  x  ");
  EXPECT_EQ(ini.ReadString("Optionen", "leer", "Vorgabe"), "");
  EXPECT_EQ(ini.ReadString("Favoriten", "FAV1NAME", "Fav.1"), "Büro");
  EXPECT_TRUE(ini.ValueExists("optionen", "LEER"));
  EXPECT_FALSE(ini.ValueExists("Optionen", "fehlt"));
  EXPECT_TRUE(ini.SectionExists("FAVORITEN"));
  EXPECT_FALSE(ini.SectionExists("Sortierung"));
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
  rtl::TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Optionen", "maintop", 100), 100);
  EXPECT_TRUE(ini.ReadBool("Optionen", "ontop", true));
  EXPECT_EQ(ini.ReadString("Favoriten", "Fav1name", "Fav.1"), "Fav.1");
  // Reads of a missing file do not create it.
  EXPECT_FALSE(std::filesystem::exists(path_));

  ini.WriteBool("Optionen", "ontop", false);
  ini.WriteInteger("Optionen", "maintop", 200);
  ini.WriteString("Datenbank", "letzte Datenbank", "Dokumente.zdx");
  ini.WriteBool("OPTIONEN", "ONTOP", true);
  ini.WriteString("Favoriten", "Fav1name", " mit Blanks ");
  // Sections appear in the order they were first written, separated by a blank line. The header
  // keeps its first spelling, while the replaced key takes the new one (ONTOP). A value with outer
  // blanks is written in quotes.
  EXPECT_EQ(Read(),
            "[Optionen]\r\nONTOP=1\r\nmaintop=200\r\n\r\n"
            "[Datenbank]\r\nletzte Datenbank=Dokumente.zdx\r\n\r\n"
            "[Favoriten]\r\nFav1name=\" mit Blanks \"\r\n");
  EXPECT_EQ(ini.ReadString("favoriten", "fav1name", ""), " mit Blanks ");
  // No cache: a change by another writer shows at the next read.
  Write("[Optionen]\r\nmaintop=300\r\n");
  EXPECT_EQ(ini.ReadInteger("Optionen", "maintop", 100), 300);
  // Only the partial file's name would be left over; nothing is.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(IniFileTest, KeysAreReplacedWhereTheyStandAndAddedToTheirSection) {
  Write("[Optionen]\r\nmainleft=1\r\n\r\n; Notiz\r\n[Sortierung]\r\nSortColumn=Datum\r\n");
  rtl::TIniFile ini(path_);
  // The key is replaced in its own line and takes the new spelling. maintop goes after the last
  // key of Optionen, before the blank line and the comment that lead into the next section.
  ini.WriteInteger("optionen", "MainLeft", 300);
  ini.WriteInteger("Optionen", "maintop", 200);
  ini.WriteString("Sortierung", "SortColumn", "Dokumentname");
  EXPECT_EQ(Read(),
            "[Optionen]\r\nMainLeft=300\r\nmaintop=200\r\n\r\n; Notiz\r\n"
            "[Sortierung]\r\nSortColumn=Dokumentname\r\n");
}

TEST_F(IniFileTest, RefusesWhatCannotStandInTheFile) {
  rtl::TIniFile ini(path_);
  const std::pair<const char*, const char*> names[] = {
      {"Optionen", "a=b"}, {"Optionen", ""}, {"Optionen", "[x"}, {"Opt]ionen", "k"},
      {"Optionen", "a\nb"}, {"", "k"}};
  for (const auto& [section, key] : names)
    EXPECT_THROW(ini.WriteString(section, key, "v"), rtl::EIniFileError) << section << "/" << key;
  // A value with line breaks would add lines, here a second [Optionen] section, so it is refused.
  EXPECT_THROW(ini.WriteString("Optionen", "letstesDok", "a\r\n[Optionen]\r\nontop=0"),
               rtl::EIniFileError);
  // A refused write does not create the file.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(IniFileTest, FailedWriteLeavesTheFileAsItWas) {
  Write("[Optionen]\r\nmaintop=100\r\n");
  // Each fault is armed on a write operation. Both the file's content and the folder's single
  // entry must survive.
  for (const os::TFault fault : {os::TFault::NoSpace, os::TFault::IOError}) {
    os::TFaultInjectingFileSystem faulty;
    // Installed before ini is constructed, and removed at the end of each loop pass.
    os::ScopedFileSystem installed(faulty);
    faulty.Plan().Arm(os::TFileOperation::Write, 1, fault);
    rtl::TIniFile ini(path_);
    EXPECT_THROW(ini.WriteInteger("Optionen", "maintop", 200), os::EOSError);
    EXPECT_EQ(Read(), "[Optionen]\r\nmaintop=100\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// The real file system, except that opening a file for reading fails with EIO.
class TUnreadableFileSystem final : public os::IFileSystem {
 public:
  std::unique_ptr<os::IFile> Open(const std::string& Path, os::TFileAccess Access,
                                  os::TFileCreation Creation, std::uint32_t Permissions,
                                  const os::TFileOwnership* Like) override {
    // Only read access fails with EIO. Every other call goes to the POSIX file system.
    if (Access == os::TFileAccess::Read) throw os::EOSError(EIO, "read refused");
    return inner_.Open(Path, Access, Creation, Permissions, Like);
  }
  std::string CreateTemporary(const std::string& Prefix) override { return inner_.CreateTemporary(Prefix); }
  std::unique_ptr<os::IFile> OpenTemporary(const std::string& Name) override {
    return inner_.OpenTemporary(Name);
  }
  std::unique_ptr<os::IFile> NewTemporary(const std::string& Prefix) override {
    return inner_.NewTemporary(Prefix);
  }
  void Remove(const std::string& Path) override { inner_.Remove(Path); }
  void Rename(const std::string& From, const std::string& To, os::TRenameMode Mode) override {
    inner_.Rename(From, To, Mode);
  }
  void SyncDirectory(const std::string& Path) override { inner_.SyncDirectory(Path); }
  bool Exists(const std::string& Path) override { return inner_.Exists(Path); }
  bool SameFile(const std::string& A, const std::string& B) override { return inner_.SameFile(A, B); }

 private:
  os::IFileSystem& inner_ = os::PosixFileSystem();
};

// A file that exists but cannot be read gives defaults to readers; a write must
// not replace it with the written key alone.
TEST_F(IniFileTest, UnreadableFileIsNeverReplacedByAWrite) {
  Write("[Optionen]\r\nmaintop=100\r\nontop=0\r\n");
  TUnreadableFileSystem unreadable;
  os::ScopedFileSystem installed(unreadable);
  rtl::TIniFile ini(path_);
  // The read fails, so the default true is returned even though the file holds ontop=0.
  EXPECT_TRUE(ini.ReadBool("Optionen", "ontop", true));
  // The write must throw instead of building a file from the unreadable content.
  EXPECT_THROW(ini.WriteInteger("Optionen", "maintop", 200), os::EOSError);
  EXPECT_EQ(Read(), "[Optionen]\r\nmaintop=100\r\nontop=0\r\n");
}

}  // namespace
