// The import, move and rename dialogs offscreen on a real catalogue and real
// folders, driven through their widgets: the name fields' key filter and the
// check of a pasted name, the category reminder, the category remembered
// across showings, "Kat.als Name", the move dialog's texts and list, the
// rename dialog's refusals, and cancelling a long copy in the progress window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "QtTestSupport.h"
#include "TextFits.h"
#include "app/core/DocumentOperations.h"
#include "app/core/DocumentRows.h"
#include "app/core/FileOperations.h"
#include "app/support/CrossDeviceFiles.h"
#include "app/support/DocumentListCatalogue.h"
#include "app/support/FailingDocumentRows.h"
#include "app/support/FakeAppPaths.h"
#include "app/support/FakeClipboard.h"
#include "app/support/FakeClock.h"
#include "app/support/FakeLauncher.h"
#include "app/support/FakePrompter.h"
#include "app/support/TempFolder.h"
#include "app/ui/CopyProgressWindow.h"
#include "app/ui/dokumentunit.h"
#include "app/ui/umbennenunit.h"
#include "app/ui/verschieben.h"
#include "platform/rtl/IniFile.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;

class DocumentDialogsTest : public ::testing::Test {
 protected:
  // Builds the catalogue the tests share. The IDs matter later: Akten is 6, Rechnung is 7 and
  // Briefe is 8, and rows are looked up by these numbers. In the combo box Akten comes first, so a
  // fresh showing starts there.
  DocumentDialogsTest() {
    Catalogue.AddCategory("Akten", 6, 255);
    Catalogue.AddCategory("Briefe", 8, 65280);
    Catalogue.AddCategory("Rechnung", 7, 16711680);
  }

  // Looks a widget up by its object name. A missing widget is recorded as a failure that names it.
  template <typename T>
  static T* Child(QWidget& Form, const char* Name) {
    T* c = Form.findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  template <typename T>
  T* Doku(const char* Name) {
    return Child<T>(Dokuform, Name);
  }
  void Click(QWidget& Form, const char* Name) {
    QTest::mouseClick(Child<QPushButton>(Form, Name), Qt::LeftButton);
  }
  // A source file last written in March 2024; the import dialog's chooser
  // answers it when the dialog shows.
  std::string Chosen(const std::string& Name, const std::string& Bytes = "Inhalt") {
    const std::string path = Outside.Write(Name, Bytes);
    apptest::TTempFolder::SetLastWrite(path, 2024, 3, 7, 12, 0, 0);
    Prompter.ExpectPath(TBox::OpenFile, path);
    return path;
  }
  // Runs Action once Form shows, then Execute until it closes; a dialog that
  // Action left open fails the test and is closed.
  bool Run(QDialog& Form, const std::function<void()>& Action, const std::function<bool()>& Execute) {
    QTimer::singleShot(0, &Form, [&] {
      EXPECT_TRUE(Form.isVisible());
      Action();
      if (Form.isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        // The close permission is granted before BitBtn1 is clicked, so this rescue click can end
        // the modal loop and the next test is not left blocked.
        Permission.Granted = true;
        Click(Form, "BitBtn1");
      }
    });
    // Execute blocks until the dialog closes. Its result is what the tests check: true when the
    // import, move or rename was carried out, false when the dialog was left with BitBtn1.
    return Execute();
  }
  bool Import(const std::function<void()>& Action) {
    return Run(Dokuform, Action, [&] { return Dokuform.Execute(Ops, Rows, Docs.Path()); });
  }
  // Presses Down from the current entry until the text matches or the last entry is reached, so it
  // can only move downwards. A target above the current entry fails the ASSERT, which returns only
  // from Pick.
  void Pick(QComboBox* Box, const QString& Text) {
    Box->setFocus();
    while (Box->currentText() != Text && Box->currentIndex() + 1 < Box->count())
      QTest::keyClick(Box, Qt::Key_Down);
    ASSERT_EQ(Box->currentText(), Text);
  }
  // Reads what the import dialog wrote to the settings file under Program. This shows what it will
  // preselect on the next showing.
  TImportDialogSettings Remembered() { return ReadImportDialogSettings(rtl::TIniFile(Paths.SettingsFile())); }

  // Program holds the settings file, Docs is the document store with one folder per category, and
  // Outside holds the source files.
  apptest::TTempFolder Program, Docs, Outside;
  apptest::DocumentListCatalogue Catalogue;
  apptest::TFakeAppPaths Paths{Program.Path()};
  apptest::TFakePrompter Prompter;
  apptest::TFakeLauncher Launcher;
  apptest::TFakeAppClock Clock;
  apptest::TFakeClipboard Clipboard;
  TFileOperations Files;
  // Members are initialised in declaration order. Paths, Services, Rows, Ops and Dokuform each
  // take earlier members, so this order must be kept.
  TAppServices Services{Paths, Prompter, Launcher, Clock, Clipboard, Files};
  TSettings Settings;
  TClosePermission Permission;
  TDocumentRows Rows{Catalogue.Module()};
  TDocumentOperations Ops{Rows, Files, Prompter, Launcher, Docs.Path()};
  TDokuform Dokuform{Services, Settings, Permission};
};

TEST_F(DocumentDialogsTest, ImportThroughTheWidgets) {
  Settings.automatischloeschen = true;
  const std::string source = Chosen("Scan vom Drucker.pdf", "scan");
  EXPECT_TRUE(Import([&] {
    EXPECT_EQ(Doku<QLineEdit>("Edit1")->text(), "Scan vom Drucker");
    EXPECT_EQ(Doku<QLineEdit>("Edit2")->text(), ".pdf");
    // The temporary path's length varies, so the expectation is derived the same way as the
    // dialog's rule: a path longer than 60 characters is cut to its first 56 plus "...".
    EXPECT_EQ(Doku<QLabel>("Panel3")->text().toStdString(), source.size() > 60 ? source.substr(0, 56) + "..." : source);
    EXPECT_EQ(Doku<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 3, 7));
    EXPECT_EQ(Doku<QPushButton>("BitBtn2")->text(), "Importieren + Source Löschen");
    // Button2 moves the date on by one month, from 7 March 2024 to 7 April 2024.
    Click(Dokuform, "Button2");
    EXPECT_EQ(Doku<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 4, 7));
    Pick(Doku<QComboBox>("ComboBox1"), "Rechnung");
    Click(Dokuform, "BitBtn2");
  }));
  EXPECT_EQ(Docs.Read("Rechnung/Scan vom Drucker.pdf"), "scan");
  EXPECT_FALSE(fs::exists(source));
  // Edit1 holds only the stem and Edit2 the extension. The stored row carries the whole name under
  // category 7, Rechnung.
  const std::optional<TDocumentRow> row = Rows.DocumentNamed(7, "Scan vom Drucker.pdf");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Datum, rtl::EncodeDate(2024, 4, 7));
}

TEST_F(DocumentDialogsTest, NameFieldSwallowsNineCharactersAndAPastedSlashIsRefused) {
  Chosen("Brief.txt");
  EXPECT_FALSE(Import([&] {
    QLineEdit* edit = Doku<QLineEdit>("Edit1");
    edit->clear();
    QTest::keyClicks(edit, "a\"*,/:<>?\\|b");
    EXPECT_EQ(edit->text(), "a|b");
    QApplication::clipboard()->setText("x/y");
    // A paste bypasses the key filter, so the slash arrives. The check on BitBtn2 must then refuse
    // the name.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "a|bx/y");
    Pick(Doku<QComboBox>("ComboBox1"), "Briefe");
    Prompter.Expect(TBox::Information, true, "keines der Zeichen");
    Click(Dokuform, "BitBtn2");
    EXPECT_TRUE(Dokuform.isVisible());
    EXPECT_EQ(Dokuform.focusWidget(), edit);
    Click(Dokuform, "BitBtn1");
  }));
  EXPECT_TRUE(Catalogue.StoredNames().empty());
  EXPECT_FALSE(fs::exists(Docs / "Briefe/a|bx/y.txt"));
}

TEST_F(DocumentDialogsTest, ReminderAnswers) {
  const struct {
    int Answer;
    bool Imported;
  } cases[] = {{1, false}, {2, true}, {3, false}, {0, false}};
  Settings.katerinnern = true;
  Settings.automatischloeschen = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    Chosen("Notiz" + std::to_string(c.Answer) + ".txt");
    EXPECT_EQ(Import([&] {
                Prompter.ExpectMyDLG(c.Answer, "Es wurde noch keine Kategorie ausgewählt!");
                Click(Dokuform, "BitBtn2");
                EXPECT_EQ(Prompter.Shown.back().Caption, "Keine Kategorie ausgewählt...");
                EXPECT_EQ(Prompter.Shown.back().Captions,
                          (std::vector<std::string>{"   Kategorie auswählen   ", "   Ignorieren   ",
                                                    "   Abbrechen   "}));
                // The import has already closed the dialog here, so there is nothing left to
                // cancel.
                if (c.Imported) return;
                QComboBox* box = Doku<QComboBox>("ComboBox1");
                // Only the answer Kategorie auswählen puts the focus on the category list.
                EXPECT_EQ(Dokuform.focusWidget() == box, c.Answer == 1);
                box->hidePopup();
                EXPECT_TRUE(Dokuform.isVisible());
                Click(Dokuform, "BitBtn1");
              }),
              c.Imported);
    // Without a pick the first category of the list takes the document.
    EXPECT_EQ(Rows.DocumentNamed(6, "Notiz" + std::to_string(c.Answer) + ".txt").has_value(), c.Imported);
  }
}

TEST_F(DocumentDialogsTest, KatAlsNameIsRememberedForTheNextShowingOnly) {
  Settings.automatischdatum = true;
  Settings.automatischloeschen = false;
  Docs.Write("Rechnung/Rechnung_03_2024.pdf", "alt");
  Chosen("scan1.pdf");
  // First showing: Rechnung picked, then named from it and left with Abbrechen.
  EXPECT_FALSE(Import([&] {
    EXPECT_EQ(Doku<QComboBox>("ComboBox1")->currentText(), "Akten");
    Pick(Doku<QComboBox>("ComboBox1"), "Rechnung");
    // Button6 builds the name from the category and the month of the file's last write, March
    // 2024. Because Rechnung_03_2024.pdf already exists in that folder, it appends _Nr2.
    Click(Dokuform, "Button6");
    EXPECT_EQ(Doku<QLineEdit>("Edit1")->text(), "Rechnung_03_2024_Nr2");
    Click(Dokuform, "BitBtn1");
  }));
  // The category and the flag are remembered even though this showing was cancelled.
  EXPECT_EQ(Remembered(), (TImportDialogSettings{"Rechnung", true}));
  // Second showing: Rechnung preselected; no reminder; the import goes there.
  Chosen("scan2.pdf");
  EXPECT_TRUE(Import([&] {
    EXPECT_EQ(Doku<QComboBox>("ComboBox1")->currentText(), "Rechnung");
    Click(Dokuform, "Button6");
    Click(Dokuform, "BitBtn2");
  }));
  EXPECT_EQ(Docs.Read("Rechnung/Rechnung_03_2024_Nr2.pdf"), "Inhalt");
  EXPECT_TRUE(Rows.DocumentNamed(7, "Rechnung_03_2024_Nr2.pdf"));
  // Third showing: a pick clears the memory, so the fourth starts at the top;
  // the remembered name is the one of the last name change.
  Chosen("scan3.pdf");
  EXPECT_FALSE(Import([&] {
    EXPECT_EQ(Doku<QComboBox>("ComboBox1")->currentText(), "Rechnung");
    // A move of the list by key counts as a pick. It clears the flag, while the remembered name
    // stays Rechnung.
    QTest::keyClick(Doku<QComboBox>("ComboBox1"), Qt::Key_Up);
    Click(Dokuform, "BitBtn1");
  }));
  EXPECT_EQ(Remembered(), (TImportDialogSettings{"Rechnung", false}));
  Chosen("scan4.pdf");
  EXPECT_FALSE(Import([&] {
    EXPECT_EQ(Doku<QComboBox>("ComboBox1")->currentText(), "Akten");
    Click(Dokuform, "BitBtn1");
  }));
}

TEST_F(DocumentDialogsTest, LinkOptionDisablesSourceDeletion) {
  Settings.automatischloeschen = true;
  const std::string source = Chosen("Vertrag.pdf");
  EXPECT_TRUE(Import([&] {
    // Linking keeps the source where it is, so deleting it is switched off. The button also loses
    // its "+ Source Löschen" caption.
    QTest::mouseClick(Doku<QCheckBox>("CheckBox3"), Qt::LeftButton);
    EXPECT_FALSE(Doku<QPushButton>("SpeedButton1")->isEnabled());
    EXPECT_EQ(Doku<QPushButton>("BitBtn2")->text(), "Importieren");
    Pick(Doku<QComboBox>("ComboBox1"), "Briefe");
    Click(Dokuform, "BitBtn2");
  }));
  EXPECT_TRUE(fs::exists(source));
  // The category folder is still created, but no copy goes into it. The row instead points at the
  // source through Fremdpfad.
  EXPECT_TRUE(fs::is_directory(Docs / "Briefe"));
  EXPECT_FALSE(fs::exists(Docs / "Briefe/Vertrag.pdf"));
  EXPECT_EQ(Rows.DocumentNamed(8, "Vertrag.pdf")->Fremdpfad, source);
}

// The import dialog's captions show whole at its size; the link option's long
// caption wraps to a second line, which takes clicks as the box does.
TEST_F(DocumentDialogsTest, TheImportDialogShowsItsCaptionsWhole) {
  Chosen("Vertrag.pdf");
  EXPECT_FALSE(Import([&] {
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6", "SpeedButton1",
                             "SpeedButton2", "CheckBox1", "CheckBox2", "CheckBox3", "BitBtn1", "BitBtn2"}) {
      // An empty result means the widget's caption fits without being cut.
      EXPECT_EQ(apptest::TextCutOff(*Doku<QWidget>(name)), "") << name;
    }
    auto* link = Doku<QCheckBox>("CheckBox3");
    // The point near the bottom-right corner lies on the caption's wrapped second line.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(link->width() - 10, link->height() - 4));
    EXPECT_TRUE(link->isChecked());
    EXPECT_FALSE(Doku<QPushButton>("SpeedButton1")->isEnabled());
    Click(Dokuform, "BitBtn1");
  }));
}

TEST_F(DocumentDialogsTest, KategorienRefillsTheListOnTheNewCategory) {
  std::optional<std::string> made;
  // Button5 calls this hook. When a name comes back, the category has just been added as ID 9 and
  // the list is refilled. Without a name the list falls back to its first entry, Akten.
  Dokuform.NewCategory = [&] {
    if (made) Catalogue.AddCategory(*made, 9, 1);
    return made;
  };
  Chosen("Zeugnis.pdf");
  EXPECT_FALSE(Import([&] {
    QComboBox* box = Doku<QComboBox>("ComboBox1");
    made = "Zeugnisse";
    Click(Dokuform, "Button5");
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), "Zeugnisse");
    made.reset();
    Click(Dokuform, "Button5");
    EXPECT_EQ(box->currentText(), "Akten");
    Click(Dokuform, "BitBtn1");
  }));
}

TEST_F(DocumentDialogsTest, CancellingALongCopyInTheProgressWindow) {
  Settings.automatischloeschen = true;
  Settings.katerinnern = false;
  // A 16 MiB source (16 << 20 bytes) keeps the copy running long enough to be cancelled. The delay
  // of 0 shows the progress window at once.
  const std::string source = Chosen("Gross.bin", std::string(16 << 20, 'g'));
  Dokuform.ProgressWindow().SetDelay(0);
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (Dokuform.ProgressWindow().isVisible()) Click(Dokuform.ProgressWindow(), "Abbrechen");
  });
  // The timer fires every millisecond and clicks Abbrechen as soon as the progress window is
  // visible.
  cancel.start(1);
  EXPECT_FALSE(Import([&] {
    Pick(Doku<QComboBox>("ComboBox1"), "Akten");
    Click(Dokuform, "BitBtn2");
    EXPECT_TRUE(Dokuform.ProgressWindow().Cancelled());
    EXPECT_FALSE(Dokuform.ProgressWindow().isVisible());
    EXPECT_TRUE(Dokuform.isVisible());
    Click(Dokuform, "BitBtn1");
  }));
  // A cancelled copy leaves no partial file behind. The source survives even though
  // automatischloeschen is set.
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::is_empty(Docs / "Akten"));
  EXPECT_TRUE(Catalogue.StoredNames().empty());
}

// An engine error that ends an import or a move after its copy leaves by an
// exception; the progress window, application-modal, must go all the same or
// it blocks the program.
TEST_F(DocumentDialogsTest, AnEngineErrorAfterTheCopyTakesTheProgressWindowAway) {
  Settings.katerinnern = false;
  apptest::TFailingRows rows{Catalogue.Module()};
  apptest::TCrossDeviceFiles files;
  files.CrossDevice = true;  // a move copies, as across file systems
  TDocumentOperations ops{rows, files, Prompter, Launcher, Docs.Path()};
  TVerschiebeform moveForm(Services, Permission);
  const std::string big(4 << 20, 'g');
  Docs.Write("Briefe/Brief.pdf", big);
  // Brief.pdf is placed in category 8, Briefe, which the move case starts from.
  Catalogue.AddDocument({8, 2024, 1, 1, "Brief.pdf", false, nullptr});
  const TDocumentRow brief = *Rows.DocumentNamed(8, "Brief.pdf");
  const struct {
    const char* Case;
    QDialog& Form;
    const char* FailOn;
    std::function<bool()> Execute;
  } cases[] = {
      {"import", Dokuform, "Insert", [&] { return Dokuform.Execute(ops, rows, Docs.Path()); }},
      {"move", moveForm, "SetCategory", [&] { return moveForm.Execute(ops, rows, brief); }},
  };
  Chosen("Gross.bin", big);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    auto* progress = c.Form.findChild<TCopyProgressWindow*>("CopyProgressWindow");
    ASSERT_NE(progress, nullptr);
    progress->SetDelay(0);
    bool shownAtTheError = false;
    rows.FailOn = c.FailOn;
    // Records whether the progress window was showing when the engine call failed. This proves the
    // error came after the copy had begun.
    rows.OnFail = [&] { shownAtTheError = progress->isVisible(); };
    EXPECT_FALSE(Run(c.Form, [&] {
      if (&c.Form == &Dokuform) Pick(Doku<QComboBox>("ComboBox1"), "Akten");
      Click(c.Form, "BitBtn2");
      EXPECT_FALSE(progress->isVisible());
      // Once the exception is handled, the dialog is again the active modal widget, so the
      // progress window no longer blocks input.
      EXPECT_EQ(QApplication::activeModalWidget(), &c.Form);
      Click(c.Form, "BitBtn1");
    }, c.Execute));
    EXPECT_TRUE(shownAtTheError);
  }
  // In both cases the target was Akten, the first entry of each list. Neither the failed import
  // nor the failed move left a file there, and the original stays whole.
  EXPECT_TRUE(fs::is_empty(Docs / "Akten"));
  EXPECT_EQ(Docs.Read("Briefe/Brief.pdf"), big);
}

TEST_F(DocumentDialogsTest, MoveDialogTextsListAndEmptyList) {
  Docs.Write("Briefe/Brief.pdf", "b");
  Catalogue.AddDocument({8, 2024, 1, 1, "Brief.pdf", false, nullptr});
  const TDocumentRow row = *Rows.DocumentNamed(8, "Brief.pdf");
  TVerschiebeform form(Services, Permission);
  auto move = [&](const std::function<void()>& Action) {
    return Run(form, Action, [&] { return form.Execute(Ops, Rows, row); });
  };
  EXPECT_TRUE(move([&] {
    EXPECT_EQ(form.windowTitle(), "Dokument Verschieben von  \"Briefe\"  nach ...?");
    QComboBox* box = Child<QComboBox>(form, "ComboBox1");
    // The list leaves out the document's own category, Briefe, so two entries remain.
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Akten");
    EXPECT_EQ(Child<QLabel>(form, "Label2")->text(), "Verschieben von  \"Briefe\"   nach  \"Akten\"   ");
    Pick(box, "Rechnung");
    EXPECT_EQ(Child<QLabel>(form, "Label2")->text(), "Verschieben von  \"Briefe\"   nach  \"Rechnung\"   ");
    Click(form, "BitBtn2");
  }));
  EXPECT_EQ(Docs.Read("Rechnung/Brief.pdf"), "b");
  EXPECT_EQ(Rows.Document(row.ID)->Kat_tab_ID, 7);

  // With the document's category the only one left, there is no target.
  auto q = Catalogue.Query();
  // Removes every category above ID 1 except Rechnung, ID 7. The document was moved there, so no
  // other category remains among those the fixture added.
  q->SQL().SetText("delete from Kategorietabelle where Kategorie_id > 1 and Kategorie_id <> 7");
  q->ExecSQL();
  // The row is read again because the move changed its category to 7.
  const TDocumentRow moved = *Rows.Document(row.ID);
  EXPECT_FALSE(Run(form, [&] {
    EXPECT_EQ(Child<QComboBox>(form, "ComboBox1")->count(), 0);
    Prompter.Expect(TBox::Information, true, "Es gibt keine andere Kategorie");
    Click(form, "BitBtn2");
    EXPECT_TRUE(form.isVisible());
    Click(form, "BitBtn1");
}, [&] { return form.Execute(Ops, Rows, moved); }));
}

TEST_F(DocumentDialogsTest, RenameDialogKeepsItselfOpenWhileRefused) {
  Docs.Write("Akten/scan.pdf", "s");
  Catalogue.AddDocument({6, 2024, 1, 1, "scan.pdf", false, nullptr});
  const TDocumentRow row = *Rows.DocumentNamed(6, "scan.pdf");
  TUmbennungsform form(Services);
  EXPECT_TRUE(Run(form, [&] {
    QLineEdit* edit = Child<QLineEdit>(form, "Edit1");
    EXPECT_EQ(edit->text(), "scan.pdf");
    edit->selectAll();
    // Only the case of the extension differs, and that is refused as well.
    QTest::keyClicks(edit, "scan.PDF");
    Prompter.Expect(TBox::Information, true, "Die Extension des neuen Dateinamens ist nicht korrekt");
    Click(form, "BitBtn2");
    EXPECT_TRUE(form.isVisible());
    edit->selectAll();
    // The key filter drops the colon, so the name becomes "Beleg Maerz.pdf".
    QTest::keyClicks(edit, "Beleg: Maerz.pdf");
    EXPECT_EQ(edit->text(), "Beleg Maerz.pdf");
    Click(form, "BitBtn2");
  }, [&] { return form.Execute(Ops, row); }));
  EXPECT_EQ(Docs.Read("Akten/Beleg Maerz.pdf"), "s");
  EXPECT_EQ(Rows.Document(row.ID)->Dokumentname, "Beleg Maerz.pdf");
}

}  // namespace
