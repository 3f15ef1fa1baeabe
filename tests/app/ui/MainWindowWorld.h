// What the main window tests share: the program's windows over fake seams in a
// private program folder, with real catalogues registered in its "DB.txt".
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/CatalogueList.h"
#include "app/core/FaultInjectingFileOperations.h"
#include "app/support/DocumentListCatalogue.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempCatalogue.h"
#include "app/support/TempFolder.h"
#include "app/ui/Papyrant.h"
#include "platform/rtl/IniFile.h"

namespace apptest {

// The program's windows over fake seams in a private program folder.
struct TWorld {
  rtl::TIniFile Ini() const { return rtl::TIniFile(Paths.SettingsFile()); }
  void Write(const char* Section, const char* Key, const std::string& Value) {
    rtl::TIniFile ini = Ini();
    ini.WriteString(Section, Key, Value);
  }
  // A catalogue file Name in a folder of its own, registered in "DB.txt" when
  // Register; answers its name.
  std::string Catalogue(const std::string& Name, bool Register = true) {
    Catalogues.push_back(std::make_unique<apptest::TempCatalogue>(Name));
    if (Register) TCatalogueList(Paths.CatalogueListFile(), Files).DBRegistrieren(Catalogues.back()->Path());
    return Name;
  }
  TPapyrantWindows& Windows() {
    if (!W) W = std::make_unique<TPapyrantWindows>(Services);
    return *W;
  }
  // The catalogue "Dokumente.zdx" with the document list's sample categories and
  // documents and Extra, registered and favourite 1, so that the start opens it.
  void SampleCatalogue(const std::vector<TCatalogueDocument>& Extra = {}) {
    Samples = std::make_unique<DocumentListCatalogue>();
    Samples->AddSampleDocuments();
    for (const TCatalogueDocument& d : Extra) Samples->AddDocument(d);
    Samples->Module().ZDXDatabase1.Close();
    TCatalogueList(Paths.CatalogueListFile(), Files).DBRegistrieren(Samples->Path());
    Write("Favoriten", "Fav1Datenbank", "Dokumente.zdx");
  }
  TForm1& Form() { return Windows().Form1; }
  std::string OpenFile() { return Windows().DataModule1.ZDXDatabase1.DatabaseFileName(); }
  bool TipShown() const {
    for (const apptest::TShownBox& box : Prompter.Shown)
      if (box.Text.find("Tipp: Über das Popup") != std::string::npos) return true;
    return false;
  }

  apptest::TTempFolder Program;
  apptest::TFakeAppPaths Paths{Program.Path()};
  apptest::TFakePrompter Prompter;
  apptest::TFakeLauncher Launcher;
  apptest::TFakeAppClock Clock;
  apptest::TFakeClipboard Clipboard;
  TFaultInjectingFileOperations Files;  // the real file work unless a test arms a fault
  TAppServices Services{Paths, Prompter, Launcher, Clock, Clipboard, Files};
  std::vector<std::unique_ptr<apptest::TempCatalogue>> Catalogues;
  std::unique_ptr<DocumentListCatalogue> Samples;
  std::unique_ptr<TPapyrantWindows> W;  // declared last: gone before the seams
};

// Runs Action once Dialog shows over the main window, opened by its menu item.
inline void WhileShown(TForm1& Form, QDialog& Dialog, const char* Item, const std::function<void()>& Action) {
  QTimer::singleShot(0, &Dialog, [&] {
    EXPECT_TRUE(Dialog.isVisible()) << Item;
    Action();
    if (Dialog.isVisible()) {
      ADD_FAILURE() << "left open: " << Item;
      Dialog.reject();
    }
  });
  Form.findChild<QAction*>(Item)->trigger();
}

}  // namespace apptest
