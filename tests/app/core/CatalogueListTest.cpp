#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/CatalogueList.h"
#include "app/core/FileOperations.h"
#include "app/support/TempFolder.h"
#include "platform/os/FaultInjectingFileSystem.h"
#include "platform/os/File.h"

namespace {

const std::string Stars(64, '*');

class CatalogueListTest : public ::testing::Test {
 protected:
  // A group of four lines as the file holds it.
  static std::string Group(const std::string& Name, const std::string& Path,
                           const std::string& Folder = "") {
    return Name + "\r\n" + Path + "\r\n" + Folder + "\r\n" + Stars + "\r\n";
  }
  // A catalogue file that exists, in the temporary folder.
  std::string Catalogue(const std::string& Name) { return dir_.Write(Name, "catalogue"); }
  std::string Missing(const std::string& Name) { return dir_ / ("gone/" + Name); }

  void WriteList(const std::string& Bytes) { dir_.Write("DB.txt", Bytes); }
  std::string ListBytes() const { return dir_.Read("DB.txt"); }

  apptest::TTempFolder dir_;
  TFileOperations files_;
  TCatalogueList list_{dir_ / "DB.txt", files_};
};

TEST_F(CatalogueListTest, NamesMatchWholeFirstLinesOnly) {
  const std::string alte = Catalogue("AlteDokumente.zdx");
  const std::string dok = Missing("Dokumente.zdx");
  WriteList(Group("AlteDokumente.zdx", alte, "/docs/alt") + Group("Dokumente.zdx", dok, "/docs"));
  struct Case {
    const char* Name;
    bool Registered;
    std::string Path;  // empty: no group
  };
  const Case cases[] = {
      // A longer name that contains it does not answer for it.
      {"Dokumente.zdx", false, dok},
      {"AlteDokumente.zdx", true, alte},
      {"Dokumente", false, ""},
      {"dokumente.zdx", false, ""},
      // Paths and folders are not names.
      {alte.c_str(), false, ""},
      {"/docs", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_.DBRegistriert(c.Name), c.Registered) << c.Name;
    const std::optional<TCatalogueGroup> group = list_.DBPfadErmitteln(c.Name);
    EXPECT_EQ(group ? group->Path : "", c.Path) << c.Name;
  }
  EXPECT_EQ(list_.DBPfadErmitteln("AlteDokumente.zdx")->Folder, "/docs/alt");
}

TEST_F(CatalogueListTest, AMovedCatalogueOpensAtItsNewPath) {
  const std::string old = Missing("Dokumente.zdx");
  const std::string moved = Catalogue("neu/Dokumente.zdx");
  WriteList(Group("Dokumente.zdx", old, "/docs/alt") + Group("Dokumente.zdx", moved, "/docs/neu"));
  EXPECT_TRUE(list_.DBRegistriert("Dokumente.zdx"));
  EXPECT_EQ(list_.DBPfadErmitteln("Dokumente.zdx"),
            (TCatalogueGroup{"Dokumente.zdx", moved, "/docs/neu"}));
  // The folder goes to the group the name opens.
  EXPECT_TRUE(list_.DokOrdnerSpeichern("Dokumente.zdx", "/docs/anders"));
  EXPECT_EQ(ListBytes(), Group("Dokumente.zdx", old, "/docs/alt") +
                             Group("Dokumente.zdx", moved, "/docs/anders"));
  // The list shows the name twice, each entry with its own group.
  const std::vector<TCatalogueEntry> entries = list_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Caption, "  Dokumente");
  EXPECT_EQ(entries[0].Group.Path, old);
  EXPECT_EQ(entries[1].Group.Path, moved);
  // The group of an open file is found by its path, whichever group the name picks.
  EXPECT_EQ(list_.GroupOfPath(old), (TCatalogueGroup{"Dokumente.zdx", old, "/docs/alt"}));
  EXPECT_FALSE(list_.GroupOfPath("/docs/alt"));
  EXPECT_FALSE(list_.GroupOfPath(""));
  EXPECT_TRUE(list_.DokOrdnerSpeichernFuerPfad(old, "/docs/wieder"));
  EXPECT_FALSE(list_.DokOrdnerSpeichernFuerPfad("/docs/wieder", "/x"));
  EXPECT_EQ(ListBytes(), Group("Dokumente.zdx", old, "/docs/wieder") +
                             Group("Dokumente.zdx", moved, "/docs/anders"));

  // With no file left, the name is not registered but still finds its first group.
  std::filesystem::remove(moved);
  EXPECT_FALSE(list_.DBRegistriert("Dokumente.zdx"));
  EXPECT_EQ(list_.DBPfadErmitteln("Dokumente.zdx")->Path, old);
}

TEST_F(CatalogueListTest, RegisteringAppendsAGroupOncePerPath) {
  EXPECT_EQ(list_.Groups(), std::vector<TCatalogueGroup>{});  // no file: an empty list
  list_.CreateIfMissing();
  EXPECT_EQ(ListBytes(), "");
  const std::string a = Catalogue("Datenbank/Dokumente.zdx");
  EXPECT_TRUE(list_.DBRegistrieren(a));
  EXPECT_FALSE(list_.DBRegistrieren(a));
  EXPECT_EQ(ListBytes(), Group("Dokumente.zdx", a));
  // A path that some group holds as its folder is no registered catalogue.
  const std::string folder = dir_ / "Datenbank/Büro.zdx";
  ASSERT_TRUE(list_.DokOrdnerSpeichern("Dokumente.zdx", folder));
  EXPECT_TRUE(list_.DBRegistrieren(folder));
  EXPECT_EQ(ListBytes(), Group("Dokumente.zdx", a, folder) + Group("Büro.zdx", folder));
  EXPECT_TRUE(list_.DBRegistriert("Dokumente.zdx"));
  list_.CreateIfMissing();
  EXPECT_EQ(list_.Groups().size(), 2u);

  EXPECT_THROW(list_.DBRegistrieren(dir_ / "a\r\nb.zdx"), ECatalogueListError);
  EXPECT_THROW(list_.DokOrdnerSpeichern("Dokumente.zdx", "/x\n/y"), ECatalogueListError);
  EXPECT_FALSE(list_.DokOrdnerSpeichern("Fehlt.zdx", "/x"));
  EXPECT_EQ(list_.Groups().size(), 2u);
}

TEST_F(CatalogueListTest, RemovingTakesExactlyTheGroupOfThePath) {
  const std::string g1 = Group("A.zdx", "/k/A.zdx", "/d/a");
  const std::string g2 = Group("B.zdx", "/k/B.zdx", "/k/A.zdx");  // folder equal to a path
  const std::string g3 = Group("C.zdx", "/k/C.zdx", "/d/c");
  struct Case {
    const char* Path;
    bool Removed;
    std::string Left;
  };
  const Case cases[] = {
      {"/k/A.zdx", true, g2 + g3},
      {"/k/C.zdx", true, g1 + g2},
      {"/k/B.zdx", true, g1 + g3},
      {"/k/D.zdx", false, g1 + g2 + g3},
      {"/d/c", false, g1 + g2 + g3},     // a folder line is no path
      {"C.zdx", false, g1 + g2 + g3},    // nor is a name
      {"", false, g1 + g2 + g3},
  };
  for (const Case& c : cases) {
    WriteList(g1 + g2 + g3);
    EXPECT_EQ(list_.RemoveGroup(c.Path), c.Removed) << c.Path;
    EXPECT_EQ(ListBytes(), c.Left) << c.Path;
  }
}

TEST_F(CatalogueListTest, ListCutShortOrWithLineFeedsIsRead) {
  // Line feeds alone, and a last group without its end.
  WriteList("A.zdx\n/k/A.zdx\n/d/a\n" + Stars + "\n\n/k/leer.zdx\n\n" + Stars + "\nB.zdx\n/k/B.zdx");
  const std::vector<TCatalogueGroup> groups = list_.Groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2], (TCatalogueGroup{"B.zdx", "/k/B.zdx", ""}));
  // A group without a name shows no entry.
  const std::vector<TCatalogueEntry> entries = list_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Caption, "  B");
  EXPECT_TRUE(list_.DokOrdnerSpeichern("B.zdx", "/d/b"));
  EXPECT_EQ(list_.Groups()[2], (TCatalogueGroup{"B.zdx", "/k/B.zdx", "/d/b"}));
  EXPECT_TRUE(list_.DBRegistrieren("/k/C.zdx"));
  EXPECT_EQ(list_.Groups()[3], (TCatalogueGroup{"C.zdx", "/k/C.zdx", ""}));
  EXPECT_EQ(list_.Groups().size(), 4u);
}

TEST_F(CatalogueListTest, AFailedWriteLeavesTheListAsItWas) {
  const std::string before = Group("A.zdx", "/k/A.zdx", "/d/a") + Group("B.zdx", "/k/B.zdx");
  for (const os::TFault fault : {os::TFault::NoSpace, os::TFault::IOError, os::TFault::ShortWrite}) {
    WriteList(before);
    os::TFaultInjectingFileSystem faulty;
    os::ScopedFileSystem installed(faulty);
    faulty.Plan().Arm(os::TFileOperation::Write, 1, fault);
    EXPECT_THROW(list_.DBRegistrieren("/k/C.zdx"), os::EOSError);
    faulty.Plan().Arm(os::TFileOperation::Write, 1, fault);
    EXPECT_THROW(list_.RemoveGroup("/k/A.zdx"), os::EOSError);
    faulty.Plan().Arm(os::TFileOperation::Write, 1, fault);
    EXPECT_THROW(list_.DokOrdnerSpeichern("B.zdx", "/d/b"), os::EOSError);
    EXPECT_EQ(ListBytes(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(CatalogueCaptionTest, DropsTheLastFourCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"Dokumente.zdx", "  Dokumente"},
      {"Bücher.zdx", "  Bücher"},
      {"Archiv.zdxx", "  Archiv."},  // another extension shows wrongly shortened
      {"Übersicht", "  Übers"},
      {"a.zd", "  "},
      {"", "  "},
  };
  for (const auto& [name, caption] : cases) EXPECT_EQ(CatalogueCaption(name), caption) << name;
}

}  // namespace
