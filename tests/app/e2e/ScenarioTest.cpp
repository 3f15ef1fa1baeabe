// A user's day with the real program: the entry function on a fresh program
// folder, the clock at 15.03.2024, scripted answers for the message boxes and
// the file and folder choosers, fakes for the launcher and the clipboard; the
// windows are the real ones, driven through their controls. Each main state
// leaves a numbered screenshot with a line in the index.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "ScenarioSupport.h"
#include "app/ui/QtTestSupport.h"
#include "app/core/AppServices.h"
#include "app/core/FileOperations.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempFolder.h"
#include "app/ui/AppAccessUI.h"
#include "app/ui/Papyrant.h"
#include "app/ui/QtPrompter.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/StyleManager.h"

namespace {

using apptest::Control;
using apptest::Menu;
using apptest::Press;
using apptest::TBox;
using apptest::Type;

// The scripted answers, except for the three-way question, which the user
// answers in the real window (it is the first thing a new user sees).
class TScenarioPrompter final : public IPrompter {
 public:
  bool Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) override {
    return Fake.Message(Kind, Text, Buttons);
  }
  int MyDLG(const TMyDLGRequest& Request) override { return Real.MyDLG(Request); }
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override { return Fake.SaveFile(Request); }
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override { return Fake.OpenFile(Request); }
  std::optional<std::string> ChooseFolder(const std::string& Caption, const std::string& Root) override {
    return Fake.ChooseFolder(Caption, Root);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t Initial) override { return Fake.ChooseColour(Initial); }

  apptest::TFakePrompter Fake;
  TQtPrompter Real;
};

std::string Status(QMainWindow& Main, int Panel) {
  return Main.statusBar()->findChild<QLabel*>(QString("StatusPanel%1").arg(Panel))->text().toStdString();
}

class ScenarioTest : public ::testing::Test {
 public:
  // Runs the program's entry function; Day runs once its main window shows, no
  // modal window is open and the start has answered everything expected of it
  // (a modal window of the start runs event loops of its own). Day must end the
  // program.
  int Run(std::function<void(QMainWindow&)> Day) {
    QTimer poll;
    bool started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* main = qobject_cast<QMainWindow*>(apptest::TopLevel("Form1"));
      if (started || main == nullptr || !main->isVisible() || QApplication::activeModalWidget() != nullptr ||
          !Windows.Done() || !Prompter.Fake.Done()) {
        return;
      }
      started = true;
      poll.stop();
      Day(*main);
    });
    poll.start(20);
    return RunPapyrant(Services);
  }
  std::string Ini(const char* Section, const char* Key) {
    return rtl::TIniFile(Paths.SettingsFile()).ReadString(Section, Key, "<none>");
  }

  TAppAccessUI AccessUI;
  TZDXScopedAccessUI Installed{AccessUI};
  apptest::TTempFolder Base;
  std::filesystem::path Program = std::filesystem::path(Base.Path()) / "Programm";
  std::filesystem::path Docs = std::filesystem::path(Base.Path()) / "Docs";
  apptest::TFakeAppPaths Paths{(std::filesystem::create_directories(Program), Program.string())};
  TScenarioPrompter Prompter;
  apptest::TFakeLauncher Launcher;
  apptest::TFakeAppClock Clock;
  apptest::TFakeClipboard Clipboard;
  TFileOperations Files;
  TAppServices Services{Paths, Prompter, Launcher, Clock, Clipboard, Files};
  apptest::TScreenshots Shots;
  apptest::TModalScript Windows;
};

TEST_F(ScenarioTest, AUsersDay) {
  const std::string catalogue = (Program / "Datenbank" / "Dokumente.zdx").string();
  std::filesystem::create_directories(Docs);

  // 1-2. A fresh program folder: the three-way question, a new catalogue with
  // its password, the messages of the creation and the first opening.
  Windows.Expect("neu erstellen / Pfad angeben", [&](QDialog& Question) {
    auto* main = apptest::TopLevel("Form1");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Paths.CatalogueListFile()));
    EXPECT_EQ(std::filesystem::file_size(Paths.CatalogueListFile()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(Program / "Datenbank"));
    EXPECT_TRUE(QRegularExpression("^Papyrant - Version \\d+\\.\\d+\\.\\d+$").match(main->windowTitle()).hasMatch())
        << main->windowTitle().toStdString();
    EXPECT_EQ(Status(*qobject_cast<QMainWindow*>(main), 0), "Heute:  15.03.2024");
    EXPECT_EQ(Status(*qobject_cast<QMainWindow*>(main), 1), " Design: Auric");
    Shots.Take(Question, "question", "the three-way question of a fresh program folder");
    for (QPushButton* b : Question.findChildren<QPushButton*>()) {
      if (b->text() == "  neue DB erstellen  ") QTest::mouseClick(b, Qt::LeftButton);
    }
  });
  Prompter.Fake.ExpectPath(TBox::SaveFile, catalogue);
  Windows.Expect("Password erstellen", [&](QDialog& Password) {
    Type(Password, "Edit1", "geheim");
    Type(Password, "Edit2", "geheim");
    Shots.Take(Password, "password", "the password of the new catalogue, typed twice");
    Press(Password, "BitBtn1");
  });
  Prompter.Fake.Expect(TBox::Information, true, "registriert");
  Prompter.Fake.Expect(TBox::Information, true, "erstellt, Version 1.0");
  for (int i = 0; i < 4; ++i) Prompter.Fake.Expect(TBox::Information, true, "erweitert");
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");

  const int exitCode = Run([&](QMainWindow& Main) {
    EXPECT_TRUE(Prompter.Fake.Done());
    EXPECT_EQ(Status(Main, 2), "          DB: 1.4 / DB-Pfad: >> " + catalogue + " <<");
    EXPECT_EQ(Control<QComboBox>(Main, "ComboBox1")->currentText(), "  Dokumente");
    Shots.Take(Main, "new-catalogue", "the main window with the new, empty catalogue");

    // 3. The document folder.
    Prompter.Fake.ExpectPath(TBox::Folder, Docs.string());
    Menu(Main, "PfadfrSpeicherungderDokumente1");
    EXPECT_NE(Main.windowTitle().toStdString().find(Docs.string()), std::string::npos)
        << Main.windowTitle().toStdString();

    // 10. "Klein": the mini window opens on the bookmarks, switches to the
    // documents, and its search is the main window's; " Groß" brings the main
    // window back.
    Windows.Expect("Papyrant (Mini)", [&](QDialog& Mini) {
      EXPECT_FALSE(Main.isVisible());
      EXPECT_EQ(Control<QPushButton>(Mini, "Button3")->text(), "Dokumente");
      Shots.Take(Mini, "mini-bookmarks", "the mini window with the bookmark tree");
      Press(Mini, "Button3");
      QTest::keyClicks(Control<QLineEdit>(Mini, "Edit1"), "r");
      EXPECT_EQ(Control<QLineEdit>(Main, "Edit2")->text(), "R");
      Shots.Take(Mini, "mini-documents", "the mini window with the documents, searching \"R\"");
      Press(Mini, "Button2");
    });
    Press(Main, "Button15");
    EXPECT_TRUE(Main.isVisible());
    EXPECT_TRUE(Control<QLineEdit>(Main, "Edit2")->text().isEmpty());

    // 11. The settings dialog: another style; then a backup into the document folder.
    Windows.Expect("", [&](QDialog& Settings) {
      auto* styles = Control<QComboBox>(Settings, "ComboBox1");
      styles->setCurrentIndex(styles->findText("Carbon"));
      Shots.Take(Settings, "settings", "the settings dialog with the style \"Carbon\"");
      Press(Settings, "OKBtn");
    });
    Menu(Main, "Grundeinstellung1");
    EXPECT_EQ(Status(Main, 1), " Design: Carbon");
    Prompter.Fake.Expect(TBox::Information, true, "Datenbank gesichert!");
    Menu(Main, "DatanbankSichern1");
    EXPECT_TRUE(std::filesystem::exists(Docs / "Dokumente.zdx"));
    EXPECT_TRUE(Prompter.Fake.Done());

    // 12. "Beenden" ends the program.
    Menu(Main, "Beenden1");
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Ini("Datenbank", "letzte Datenbank"), "Dokumente.zdx");
  EXPECT_NE(Ini("Sortierung", "SortColumn"), "<none>");
  EXPECT_EQ(Ini("Optionen", "letstesDok"), "");
  EXPECT_EQ(Ini("Optionen", "fdefaultStyleName"), "Carbon");
  EXPECT_TRUE(Windows.Done());

  // 13. The next start asks for the password and opens the catalogue as it was
  // left, with no upgrade message.
  Windows.Expect("Database authentication", [&](QDialog& Password) {
    Type(Password, "Pass", "geheim");
    Shots.Take(Password, "authentication", "the password question of the next start");
    Press(Password, "cbOk");
  });
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");
  Run([&](QMainWindow& Main) {
    EXPECT_EQ(Status(Main, 1), " Design: Carbon");
    EXPECT_EQ(Status(Main, 2), "          DB: 1.4 / DB-Pfad: >> " + catalogue + " <<");
    Shots.Take(Main, "restarted", "the main window after the restart");
    Menu(Main, "Beenden1");
  });
  EXPECT_TRUE(Windows.Done());

  // A wrong password, then Cancel: the catalogue is not reachable, and the
  // program goes on without it.
  Windows.Expect("Database authentication", [&](QDialog& Password) {
    Type(Password, "Pass", "falsch");
    Press(Password, "cbOk");
  });
  Windows.Expect("Database authentication", [&](QDialog& Password) { Press(Password, "cbCancel"); });
  Prompter.Fake.Expect(TBox::Information, true, "Die Datenbank ist nicht erreichbar!");
  Prompter.Fake.Expect(TBox::Information, true, "Tipp: Über das Popup");
  Run([&](QMainWindow& Main) {
    EXPECT_EQ(Status(Main, 2), "Die Datenbank nicht verbunden!!");
    Menu(Main, "Beenden1");
  });
  EXPECT_TRUE(Windows.Done());
  std::cout << "Screenshots: " << std::filesystem::absolute(Shots.Folder()).string() << "\n";
}

}  // namespace
