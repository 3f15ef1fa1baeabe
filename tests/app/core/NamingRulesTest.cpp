/*
 * Checks the naming rules on fixed inputs: catalogue file name cleanup, dot counting, name and
 * foreign path validation with their byte limits, folder normalisation, and the name KatAlsName
 * proposes in a folder. Only the last test touches disk, using TFileOperations on a temporary
 * folder so that existing files drive the counter and the folder really gets created.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/FileOperations.h"
#include "app/core/NamingRules.h"
#include "app/support/TempFolder.h"

namespace {

TEST(NamingRulesTest, CatalogueFileNameRuleTouchesTheFileNameAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Bücher.Archiv.zdx", "/home/u/Buecher.zdx"},
      {"/home/u/.local/Test", "/home/u/.local/Test.zdx"},
      {"/home/u/Archiv.2024/Dokumente.zdx", "/home/u/Archiv.2024/Dokumente.zdx"},
      {"/home/ö/Öl-Übersicht größer.zdx", "/home/ö/Öl-Übersicht groeßer.zdx"},
      {"/daten/äöü", "/daten/aeoeue.zdx"},
      {"Dokumente.zdx", "Dokumente.zdx"},
      {"/x/Dokumente", "/x/Dokumente.zdx"},
  };
  // Lowercase ä, ö, ü become ae, oe, ue while capitals and ß are kept, everything after the first
  // dot of the file name gives way to .zdx, and folder parts are never changed.
  for (const auto& [path, want] : cases) EXPECT_EQ(DBDateinameBereinigen(path), want) << path;
}

TEST(NamingRulesTest, PunktsucheCountsDots) {
  const std::pair<const char*, int> cases[] = {
      {"", 0}, {"Rechnung", 0}, {"Rechnung.pdf", 1}, {"a.b.c.pdf", 3}, {"...", 3}};
  for (const auto& [text, dots] : cases) EXPECT_EQ(punktsuche(text), dots) << text;
}

TEST(NamingRulesTest, WholeNamesAreChecked) {
  // 100 bytes is the most a name may have.
  const std::string longest(100, 'x');
  // 50 two-byte characters fill the column; one more does not fit.
  std::string umlauts;
  for (int i = 0; i < 50; ++i) umlauts += "ä";
  // Only a name of exactly . or .. is a dot name, while three dots pass; the NUL row builds its
  // string with an explicit length so the NUL stays inside instead of ending it.
  const std::pair<std::string, TNameFault> cases[] = {
      {"Rechnung_03_2024.pdf", TNameFault::None},
      {"Büro | Privat", TNameFault::None},  // '|' is not filtered
      {longest, TNameFault::None},
      {longest + "y", TNameFault::TooLong},
      {umlauts, TNameFault::None},
      {umlauts + "a", TNameFault::TooLong},
      {"", TNameFault::Empty},
      {".", TNameFault::DotName},
      {"..", TNameFault::DotName},
      {"...", TNameFault::None},
      {"a/b", TNameFault::Forbidden},
      {"a\\b", TNameFault::Forbidden},
      {"\"a\"", TNameFault::Forbidden},
      {"a*", TNameFault::Forbidden},
      {"a,b", TNameFault::Forbidden},
      {"c:", TNameFault::Forbidden},
      {"<a>", TNameFault::Forbidden},
      {"a?", TNameFault::Forbidden},
      {std::string("a\0b", 3), TNameFault::Control},
      {"a\nb", TNameFault::Control},
      {"a\tb", TNameFault::Control},
      {"a\x7f", TNameFault::Control},
  };
  for (const auto& [name, fault] : cases)
    EXPECT_EQ(CheckName(name), fault) << name;

  // A leading slash plus 199 bytes makes exactly 200, the path limit; one more byte is too long.
  const std::string path200 = "/" + std::string(199, 'p');
  // Foreign paths accept the ':' and '?' that names reject, and a relative path reports Empty.
  const std::pair<std::string, TNameFault> paths[] = {
      {"/home/u/Rechnung: 2024?.pdf", TNameFault::None},
      {path200, TNameFault::None},
      {path200 + "p", TNameFault::TooLong},
      {"relativ/x.pdf", TNameFault::Empty},
      {"", TNameFault::Empty},
      {"/a\r\nb", TNameFault::Control},
  };
  for (const auto& [path, fault] : paths) EXPECT_EQ(CheckForeignPath(path), fault) << path;

  EXPECT_EQ(NameFaultText(TNameFault::None), "");
  // The limit passed in appears in the message.
  EXPECT_EQ(NameFaultText(TNameFault::TooLong, 200), "Der Name ist zu lang (höchstens 200 Byte)!");
}

TEST(NamingRulesTest, FoldersAreStoredAbsoluteAndNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"/ab", "/ab"},  // no longer cut like a drive root
      {"/", "/"},
      {"/home/u/Dokumente/", "/home/u/Dokumente"},
      {"/home/u/./x/../Dokumente//", "/home/u/Dokumente"},
      {"", ""},
  };
  // Trailing and doubled slashes and . and .. parts are removed; the root and the empty string
  // stay as they are.
  for (const auto& [folder, want] : cases) EXPECT_EQ(NormaliseFolder(folder), want) << folder;
  // A relative folder is made absolute against the current working directory.
  EXPECT_EQ(NormaliseFolder("rel"), (std::filesystem::current_path() / "rel").string());
}

TEST(NamingRulesTest, KatAlsNameCountsPastExistingFiles) {
  apptest::TTempFolder dir;
  TFileOperations files;
  const std::string folder = dir / "Dokumente/Rechnung";
  // Fields in order: folder, base name, name field, extension, month, year, and whether to add the
  // date; month 3 is padded to 03 ahead of the year.
  TKatAlsNameRequest request{folder, "Rechnung", "", ".pdf", 3, 2024, true};
  struct Step {
    const char* Existing;  // a file put into the folder before asking, or nullptr
    bool WithDate;
    const char* Want;
  };
  const Step steps[] = {
      {nullptr, true, "Rechnung_03_2024"},  // the folder is made
      {"Rechnung_03_2024.pdf", true, "Rechnung_03_2024_Nr2"},
      {"Rechnung_03_2024_Nr2.pdf", true, "Rechnung_03_2024_Nr3"},
      {"Rechnung_03_2024_Nr3.txt", true, "Rechnung_03_2024_Nr3"},  // another extension
      {nullptr, false, "Rechnung"},
      {"Rechnung.pdf", false, "Rechnung_Nr2"},
  };
  for (const Step& s : steps) {
    if (s.Existing != nullptr) dir.Write(std::string("Dokumente/Rechnung/") + s.Existing, "x");
    request.WithDate = s.WithDate;
    // A counter _NrN is added only while a file of that name with the request's extension exists,
    // so the .txt file does not block the Nr3 name.
    EXPECT_EQ(KatAlsName(files, request), std::optional<std::string>(s.Want)) << s.Want;
    EXPECT_TRUE(files.FolderExists(folder));
  }
  // The name field's own extension is kept after the counter.
  request = {folder, "Rechnung", "Scan.v2", ".pdf", 11, 2023, false};
  dir.Write("Dokumente/Rechnung/Rechnung.v2.pdf", "x");
  // Rechnung.v2.pdf exists, so the undated name takes Nr2 ahead of the .v2 from Scan.v2; the dated
  // name clashes with nothing and takes no counter.
  EXPECT_EQ(KatAlsName(files, request), std::optional<std::string>("Rechnung_Nr2.v2"));
  request.WithDate = true;
  EXPECT_EQ(KatAlsName(files, request), std::optional<std::string>("Rechnung_11_2023.v2"));
  // A folder that cannot be made (a file stands in its way).
  dir.Write("Datei", "x");
  request.Folder = dir / "Datei/Rechnung";
  // KatAlsName gives nullopt when the folder cannot be created.
  EXPECT_EQ(KatAlsName(files, request), std::nullopt);
}

}  // namespace
