/*
 * Tests how the program folder is chosen from the executable's folder, whether that folder is
 * writable, XDG_DATA_HOME and the home folder. It also tests that the settings file, catalogue
 * list and catalogue folder all lie inside a given program folder.
 */
#include <gtest/gtest.h>

#include "app/core/AppPaths.h"
#include "app/support/FakeAppPaths.h"

namespace {

TEST(AppPathsTest, ProgramFolderFollowsWritabilityAndXdg) {
  struct Case {
    const char* Executable;
    bool Writable;
    const char* Xdg;
    const char* Want;
  };
  const Case cases[] = {
      {"/home/u/papyrant", true, "/x/data", "/home/u/papyrant"},
      {"/usr/bin", false, "/x/data", "/x/data/Papyrant"},
      {"/usr/bin", false, "", "/home/u/.local/share/Papyrant"},
      // A relative XDG_DATA_HOME is not valid and is ignored.
      {"/usr/bin", false, "rel/data", "/home/u/.local/share/Papyrant"},
      {"", true, "/x/data/", "/x/data/Papyrant"},
  };
  // Every case passes /home/u as home. For example, a non-writable /usr/bin with an empty XDG
  // value gives /home/u/.local/share/Papyrant, and the XDG value "/x/data/" loses its trailing
  // slash.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseProgramFolder(c.Executable, c.Writable, c.Xdg, "/home/u"), c.Want)
        << c.Executable << " " << c.Writable << " " << c.Xdg;
}

TEST(AppPathsTest, FilesLieInTheProgramFolder) {
  const apptest::TFakeAppPaths paths("/p/q");
  EXPECT_EQ(paths.SettingsFile(), "/p/q/Einstellungen.ini");
  EXPECT_EQ(paths.CatalogueListFile(), "/p/q/DB.txt");
  EXPECT_EQ(paths.CatalogueFolder(), "/p/q/Datenbank");
}

}  // namespace
