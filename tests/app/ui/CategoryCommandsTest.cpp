// The category commands of the main window and the consistency check dialog,
// offscreen through their real widgets, over fake seams, a real catalogue and a
// real document folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <utility>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/core/Categories.h"
#include "app/core/ConsistencyReport.h"
#include "app/core/DocumentListing.h"
#include "app/core/NamingRules.h"
#include "app/ui/DocumentListPanel.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/rtl/DateTime.h"

namespace {

namespace fs = std::filesystem;
using apptest::TBox;
using apptest::WhileShown;

// One catalogue open, with a document folder chosen through the menu.
class CategoryCommandsTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  // Shows the main window on the one favourite catalogue and confirms it opened. It then picks the
  // temporary folder as the document folder through its menu command. The folder answer is queued
  // with the Prompter before the action fires, because the prompt is raised from inside trigger().
  // Every test therefore starts with an empty document folder and a known open catalogue.
  void SetUp() override {
    Write("Favoriten", "Fav1Datenbank", Catalogue("Eins.zdx"));
    Form().show();
    ASSERT_EQ(OpenFile(), Catalogues[0]->Path());
    Prompter.ExpectPath(TBox::Folder, Documents.Path());
    Form().findChild<QAction*>("PfadfrSpeicherungderDokumente1")->trigger();
    ASSERT_EQ(Form().Dokumentenordner(), Documents.Path());
  }
  TDataModule1& Module() { return Windows().DataModule1; }
  // Returns an unopened query on the catalogue database, owned by the caller, who runs Open for a
  // select or ExecSQL for a change; it reads and writes beside the window's own queries.
  std::unique_ptr<TZDXQuery> Query(const std::string& Sql) {
    auto q = std::make_unique<TZDXQuery>();
    q->SetDatabaseName(TDataModule1::CatalogueDatabaseName);
    q->SQL().SetText(Sql);
    return q;
  }
  // "Name/number/colour" of every category, by number.
  std::vector<std::string> Categories() {
    // Sorted by number, so an index picks a row by position: the tests read index 1 as the
    // favourites row and index 2 as the category numbered 2.
    auto q = Query("select * from Kategorietabelle order by Kategorie_id");
    q->Open();
    std::vector<std::string> rows;
    for (q->First(); !q->Eof(); q->Next())
      rows.push_back(q->FieldByName("Kategorie").AsString() + "/" + q->FieldByName("Kategorie_id").AsString() + "/" +
                     q->FieldByName("Farbe").AsString());
    return rows;
  }
  void AddDocument(const std::string& Name, int Category) {
    // Inserts a document entry directly, with a fixed date and Favorit false, and writes no file,
    // so the check dialog reports it as missing unless the test also writes the file.
    auto q = Query("insert into Dokumententabelle (Datum,Dokumentname,Kat_tab_ID,Favorit)\nValues (:d,:n,:k,:f)");
    q->ParamByName("d").SetAsDate(rtl::EncodeDate(2024, 1, 2));
    q->ParamByName("n").SetAsString(Name);
    q->ParamByName("k").SetAsInteger(Category);
    q->ParamByName("f").SetAsBoolean(false);
    q->ExecSQL();
  }
  std::vector<std::string> DocumentNames() {
    // Sorted by name, so comparisons do not depend on the order in which entries were added.
    auto q = Query("select Dokumentname from Dokumententabelle order by Dokumentname");
    q->Open();
    std::vector<std::string> names;
    for (q->First(); !q->Eof(); q->Next()) names.push_back(q->FieldByName("Dokumentname").AsString());
    return names;
  }
  // Positions the category list on Name, as a click in the grid would.
  void Select(const std::string& Name) { app::katanzeigen(Module(), "Kategorie", true, false, Name); }
  TKatform& Katform() { return Windows().Katform; }
  TFehlerform& Fehlerform() { return Windows().Fehlerform; }
  template <typename T>
  T* In(QWidget& Parent, const char* Name) {
    // A missing child is recorded as a non-fatal failure naming it, and the null pointer is still
    // handed back.
    T* child = Parent.findChild<T*>(Name);
    EXPECT_NE(child, nullptr) << Name;
    return child;
  }
  QStringList Lines() {
    // Collects the text of each item of the check dialog's report list ListBox1, in the order
    // shown.
    auto* list = In<QListWidget>(Fehlerform(), "ListBox1");
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }

  // The folder chosen as document folder in SetUp; tests write files into it and build paths from
  // it with operator/.
  apptest::TTempFolder Documents;
};

TEST_F(CategoryCommandsTest, NewCategoryTypedThroughTheFilter) {
  // WhileShown triggers the named action and runs the lambda while Katform is open. A new category
  // starts with an empty, enabled name field and the form's default colour.
  WhileShown(Form(), Katform(), "NeueDokumentenKategorie1", [&] {
    EXPECT_EQ(Katform().windowTitle(), "Neue Dokumenten - Kategorie Anlegen");
    EXPECT_EQ(Katform().Colour(), 16776960);
    auto* edit = In<QLineEdit>(Katform(), "Edit1");
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->text().isEmpty());
    // The key filter drops '/', ':' and '?', so the typed text arrives as "Steuer".
    QTest::keyClicks(edit, "St/eu:er?");
    EXPECT_EQ(edit->text(), "Steuer");
    QTest::mouseClick(In<QPushButton>(Katform(), "SaveButton"), Qt::LeftButton);
  });
  // The new row takes the next number, 2, keeps the default colour, gets a subfolder of that name
  // and becomes the current row of Katquery.
  EXPECT_EQ(Categories().back(), "Steuer/2/16776960");
  EXPECT_TRUE(fs::is_directory(Documents / "Steuer"));
  EXPECT_EQ(Module().Katquery.FieldByName("Kategorie").AsString(), "Steuer");
}

TEST_F(CategoryCommandsTest, NewCategoryNamesRefusedUntilAborted) {
  const auto before = Categories();
  // The three refusals are queued in the order the saves happen. "meine FAVORITEN" clashes with
  // the favourites category although its case differs. ".." and a tab are refused as a dot name
  // and a control character.
  Prompter.Expect(TBox::Information, true, app::CategoryExistsText);
  Prompter.Expect(TBox::Information, true, NameFaultText(TNameFault::DotName));
  Prompter.Expect(TBox::Information, true, NameFaultText(TNameFault::Control));
  WhileShown(Form(), Katform(), "NeueDokumentenKategorie1", [&] {
    auto* edit = In<QLineEdit>(Katform(), "Edit1");
    auto* save = In<QPushButton>(Katform(), "SaveButton");
    QTest::keyClicks(edit, "meine FAVORITEN");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(Katform().isVisible());
    edit->setText("..");  // pasted: the key filter never sees it
    QTest::mouseClick(save, Qt::LeftButton);
    edit->setText("Zeile\tZwei");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(Katform().isVisible());
    QTest::mouseClick(In<QPushButton>(Katform(), "AbortButton"), Qt::LeftButton);
    // Aborting clears the field and closes the form without adding a row or a folder.
    EXPECT_TRUE(edit->text().isEmpty());
  });
  EXPECT_EQ(Categories(), before);
  EXPECT_TRUE(fs::is_empty(Documents.Path()));
}

TEST_F(CategoryCommandsTest, NewCategoryWithoutDocumentFolderAsksForOne) {
  // With no document folder, the command first explains this and then asks for a folder. The fake
  // answers with no path, so the category form never opens.
  Form().findChild<TDocumentListPanel*>()->SetDocumentFolder({});
  Prompter.Expect(TBox::Information, true, "Es wurde noch kein Ordner zum Speichern der Dokumente festgelegt.");
  Prompter.ExpectPath(TBox::Folder, std::nullopt);
  Form().findChild<QAction*>("NeueDokumentenKategorie1")->trigger();
  EXPECT_FALSE(Katform().isVisible());
}

TEST_F(CategoryCommandsTest, ChangingNameAndColourMovesTheFolder) {
  // Two categories exist and Steuer already has a file in its folder. The first save tries
  // "BRIEFE", which clashes with Briefe despite the case and keeps the form open. The colour panel
  // then opens the chooser, answered with 128.
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  app::KategorieEinfuegen(Module(), "Briefe", 3, 255);
  Documents.Write("Steuer/Bescheid.pdf", "x");
  Select("Steuer");
  Prompter.Expect(TBox::Information, true, app::CategoryExistsText);
  Prompter.ExpectColour(128);
  WhileShown(Form(), Katform(), "DokumentenKategorieNameFarbeaendern1", [&] {
    EXPECT_EQ(Katform().windowTitle(), "Dokumenten - Kategorie Ändern");
    auto* edit = In<QLineEdit>(Katform(), "Edit1");
    EXPECT_EQ(edit->text(), "Steuer");
    EXPECT_TRUE(edit->isEnabled());
    edit->setText("BRIEFE");
    QTest::mouseClick(In<QPushButton>(Katform(), "SaveButton"), Qt::LeftButton);
    EXPECT_TRUE(Katform().isVisible());
    edit->setText("Steuern");
    QTest::mouseClick(In<QPushButton>(Katform(), "Panel2"), Qt::LeftButton);
    EXPECT_EQ(Katform().Colour(), 128);
    QTest::mouseClick(In<QPushButton>(Katform(), "SaveButton"), Qt::LeftButton);
  });
  // The row keeps its number 2 and takes the new name and colour. Its folder is moved with its
  // contents, so no folder of the old name remains.
  EXPECT_EQ(Categories()[2], "Steuern/2/128");
  EXPECT_TRUE(fs::exists(Documents / "Steuern/Bescheid.pdf"));
  EXPECT_FALSE(fs::exists(Documents / "Steuer"));
}

TEST_F(CategoryCommandsTest, ChangingWithTheFolderMissingKeepsTheRow) {
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  Select("Steuer");
  const auto before = Categories();
  // Steuer has no folder here, so renaming it fails. The expected text is the start of a notice
  // that names the folder path.
  Prompter.Expect(TBox::Information, true, "Beim Umbenennen der Ordners  \"" + Documents / "Steuer" + "\"");
  WhileShown(Form(), Katform(), "DokumentenKategorieNameFarbeaendern1", [&] {
    In<QLineEdit>(Katform(), "Edit1")->setText("Steuern");
    QTest::mouseClick(In<QPushButton>(Katform(), "SaveButton"), Qt::LeftButton);
  });
  // After the failed rename the row is unchanged, and the category list is positioned on "Alle
  // Dokumente".
  EXPECT_EQ(Categories(), before);
  EXPECT_EQ(Module().Katquery.FieldByName("Kategorie").AsString(), "Alle Dokumente");
}

TEST_F(CategoryCommandsTest, FavouritesTakeOnlyAColourAndRecolourTheMarks) {
  // On the favourites row, the name field is disabled and focus starts on the colour panel. The
  // OnlyColourText notice is expected before the colour answer 255.
  Select("Meine Favoriten");
  Prompter.Expect(TBox::Information, true, app::OnlyColourText);
  Prompter.ExpectColour(255);
  WhileShown(Form(), Katform(), "DokumentenKategorieNameFarbeaendern1", [&] {
    auto* edit = In<QLineEdit>(Katform(), "Edit1");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "Meine Favoriten");
    auto* panel = In<QPushButton>(Katform(), "Panel2");
    EXPECT_EQ(Katform().focusWidget(), panel);
    QTest::mouseClick(panel, Qt::LeftButton);
    QTest::mouseClick(In<QPushButton>(Katform(), "SaveButton"), Qt::LeftButton);
  });
  EXPECT_EQ(Categories()[1], "Meine Favoriten/1/255");
  // The new colour also reaches the document grid, which draws favourite marks with it.
  EXPECT_EQ(Form().findChild<TDocumentListPanel*>()->DocumentGrid().FavouriteColour(), 255);
}

TEST_F(CategoryCommandsTest, FolderPanelMakesCategoriesAndOffersTheCheck) {
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  // Steuer already exists as a category and Briefe does not. The folder with a dot in its name and
  // the plain file are not offered, so the list holds two entries.
  for (const char* file : {"Steuer/a.pdf", "Briefe/b.pdf", "Fotos.2024/c.jpg"}) Documents.Write(file, "x");
  Documents.Write("Ohneendung", "a plain file");
  QMenu* db = Form().findChild<QMenu*>("DB1");
  QAction* item = Form().findChild<QAction*>("NeuKategorienausOrdnern1");
  // Emitting aboutToShow runs the menu's update, which enables and labels the item by the state of
  // the document folder.
  emit db->aboutToShow();
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text(), "Erstellung Kategorie vom Ordner-Name / Erstellung-Datei-Zuordnung");
  auto* header = Form().findChild<QLabel*>("AnzeigeFilterPanel");
  ASSERT_NE(header, nullptr);
  auto* categories = Form().findChild<QTableView*>("XDBGrid1");
  ASSERT_NE(categories, nullptr);
  // Scroll bars the grid shows beside the folder list, or lacks once it is closed.
  const auto bars = [categories] {
    return std::pair(categories->verticalScrollBarPolicy(), categories->horizontalScrollBarPolicy());
  };
  const auto asNeeded = std::pair(Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded);
  EXPECT_EQ(bars(), asNeeded);
  // Opening the folder panel turns both scroll bars of the category grid off; closing it restores
  // the as-needed policy.
  item->trigger();
  auto* panel = Form().findChild<QWidget*>("Panel7");
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(bars(), std::pair(Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff));
  // The header panel stays in view above the folder list and names it.
  EXPECT_EQ(header->text(), "Kategorien aus Ordnerliste erstellen");
  EXPECT_TRUE(header->isVisible());
  // The bottom edge of the header is at or above the top of the panel, so the panel never covers
  // it.
  EXPECT_LE(header->mapTo(&Form(), QPoint(0, header->height())).y(), panel->mapTo(&Form(), QPoint()).y());
  // The central widget's rectangle in form coordinates; each listed control of the panel must lie
  // wholly inside it.
  const QRect client(Form().centralWidget()->mapTo(&Form(), QPoint()), Form().centralWidget()->size());
  for (const char* name : {"CheckListBox1", "Label5", "Button8", "Button10", "Button7"}) {
    const QWidget* w = In<QWidget>(*panel, name);
    EXPECT_TRUE(client.contains(QRect(w->mapTo(&Form(), QPoint()), w->size()))) << name;
  }
  auto* list = In<QListWidget>(*panel, "CheckListBox1");
  auto* all = In<QPushButton>(*panel, "Button8");
  auto* make = In<QPushButton>(*panel, "Button10");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "Briefe");
  EXPECT_EQ(all->text(), "Alle Auswählen (2)");
  // With nothing checked, the make button only shows this notice.
  Prompter.Expect(TBox::Information, true, "Es wurde noch kein Ordner ausgewählt!");
  QTest::mouseClick(make, Qt::LeftButton);
  // Button8 checks all entries and becomes "Alle Abwählen". The label and the make button count
  // the checked entries, and the count follows single checks: unchecking one gives 1 of 2.
  QTest::mouseClick(all, Qt::LeftButton);
  EXPECT_EQ(all->text(), "Alle Abwählen (2)");
  EXPECT_EQ(In<QLabel>(*panel, "Label5")->text(), "(2 von 2 Ausgewählt)");
  EXPECT_EQ(make->text(), "2 Kategorien aus ausgewählten Ordnern erstellen");
  list->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(In<QLabel>(*panel, "Label5")->text(), "(1 von 2 Ausgewählt)");
  list->item(0)->setCheckState(Qt::Checked);
  // Of the two checked folders, Steuer already exists and only Briefe is added. The summary is a
  // confirmation answered No, and after it the panel closes and the header gets its filter text
  // back.
  Prompter.Expect(TBox::Confirmation, false, "1 Ordner importiert,  1 Ordner nicht importiert (schon vorhanden)!");
  QTest::mouseClick(make, Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(header->text(), "Dokumenten - Anzeige - Filter");
  EXPECT_EQ(Categories().back(), "Briefe/3/32768");  // the default colour of number 3

  // "Exit / Kategorien Anzeigen" closes the list and gives the header its text back.
  item->trigger();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(header->text(), "Kategorien aus Ordnerliste erstellen");
  QTest::mouseClick(In<QPushButton>(*panel, "Button7"), Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(header->text(), "Dokumenten - Anzeige - Filter");
  EXPECT_EQ(bars(), asNeeded);

  // With no document folder, the item is disabled and relabelled. With a folder that does not
  // exist, the item passes the menu check, but triggering it warns and leaves the panel closed.
  Form().findChild<TDocumentListPanel*>()->SetDocumentFolder({});
  emit db->aboutToShow();
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->text(), "1. Neuerstellung   - Noch kein Dokumenten Ordner ausgewählt");
  Form().findChild<TDocumentListPanel*>()->SetDocumentFolder(QString::fromStdString(Documents / "weg"));
  emit db->aboutToShow();
  Prompter.Expect(TBox::Warning, true, app::DocumentFolderMissingText);
  item->trigger();
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(CategoryCommandsTest, CheckDialogFindsAndRepairs) {
  // Bescheid has both an entry and a file, Fehlt.pdf has only an entry, and Neu.pdf and Fav.pdf
  // have only files. The four prompts are queued in the order of the two repairs: each asks first
  // and then reports.
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  AddDocument("Bescheid.pdf", 2);
  AddDocument("Fehlt.pdf", 2);
  Documents.Write("Steuer/Bescheid.pdf", "x");
  Documents.Write("Steuer/Neu.pdf", "x");
  Documents.Write("Meine Favoriten/Fav.pdf", "x");
  Prompter.Expect(TBox::Confirmation, true, app::DeleteQuestion);
  Prompter.Expect(TBox::Information, true, "1 Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!");
  Prompter.Expect(TBox::Confirmation, true, app::CreateQuestion);
  Prompter.Expect(TBox::Information, true, "2 Fehler bereinigt, fehlende Verknüpungen hinzugefügt!");
  TFehlerform& dialog = Fehlerform();
  WhileShown(Form(), dialog, "DateiZuordnungskontrolle1", [&] {
    auto* button3 = In<QPushButton>(dialog, "Button3");
    auto* button4 = In<QPushButton>(dialog, "Button4");
    auto* box = In<QCheckBox>(dialog, "CheckBox1");
    auto* picker = In<QDateEdit>(dialog, "DateTimePicker1");
    // Before any check runs, the dialog is short and hides the repair buttons, the date box and
    // the picker.
    EXPECT_EQ(dialog.height(), TFehlerform::ShortHeight);
    EXPECT_EQ(In<QLabel>(dialog, "Panel3")->text(), "Warten auf Start");
    EXPECT_FALSE(button3->isVisible());
    EXPECT_FALSE(button4->isVisible());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->date(), QDate(2024, 3, 15));

    // Button1 lists the entries whose file is missing, each as a full path after a space. It adds
    // a summary line and shows Button3, which deletes those entries after confirmation.
    QTest::mouseClick(In<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    EXPECT_EQ(In<QLabel>(dialog, "Panel3")->text(), "Verknüpfungen ohne vorhandene Datei");
    EXPECT_EQ(Lines().value(0).toStdString(), " " + Documents / "Steuer/Fehlt.pdf");
    EXPECT_EQ(Lines().value(4), " Auswertung:  1 Verknüpfungen in der Datenbank, aber Datei nicht vorhanden!");
    EXPECT_TRUE(button3->isVisible());
    QTest::mouseClick(button3, Qt::LeftButton);
    EXPECT_FALSE(button3->isVisible());
    EXPECT_EQ(Lines().last(), " Auswertung:  1 Fehler bereinigt, fehlerhafte Verknüpungen gelöscht!");

    // Button2 lists files without an entry, numbered from 1 in path order, and shows Button4 and
    // the date box.
    QTest::mouseClick(In<QPushButton>(dialog, "Button2"), Qt::LeftButton);
    EXPECT_EQ(Lines().value(0).toStdString(), " ID:1 Keine Verknüpfung:  " + Documents / "Meine Favoriten/Fav.pdf");
    EXPECT_EQ(Lines().value(1).toStdString(), " ID:2 Keine Verknüpfung:  " + Documents / "Steuer/Neu.pdf");
    EXPECT_TRUE(button4->isVisible());
    EXPECT_TRUE(box->isVisible());
    // Ticking the box makes the dialog tall and shows the picker. Its date becomes the Datum of
    // every entry that Button4 adds.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), TFehlerform::TallHeight);
    EXPECT_TRUE(picker->isVisible());
    picker->setDate(QDate(2024, 12, 24));
    QTest::mouseClick(button4, Qt::LeftButton);
    EXPECT_FALSE(button4->isVisible());
    EXPECT_EQ(Lines().last(), " Auswertung:  2 Fehler bereinigt, fehlende Verknüpungen hinzugefügt!");
    QTest::mouseClick(In<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
  });
  // Fehlt.pdf was deleted and both unlinked files were added; Bescheid.pdf is untouched.
  EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"Bescheid.pdf", "Fav.pdf", "Neu.pdf"}));
  auto q = Query("select Datum from Dokumententabelle where Dokumentname = 'Neu.pdf'");
  q->Open();
  EXPECT_EQ(q->FieldByName("Datum").AsDateTime(), rtl::EncodeDate(2024, 12, 24));
}

TEST_F(CategoryCommandsTest, CheckRefusedWithoutTheDocumentFolder) {
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  AddDocument("Bescheid.pdf", 2);
  // The document folder points to a path that does not exist. Each check warns once, lists
  // nothing, offers no repair and leaves the entries as they were.
  Form().findChild<TDocumentListPanel*>()->SetDocumentFolder(QString::fromStdString(Documents / "umbenannt"));
  Prompter.Expect(TBox::Warning, true, app::DocumentFolderMissingText);
  Prompter.Expect(TBox::Warning, true, app::DocumentFolderMissingText);
  TFehlerform& dialog = Fehlerform();
  WhileShown(Form(), dialog, "DateiZuordnungskontrolle1", [&] {
    QTest::mouseClick(In<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    QTest::mouseClick(In<QPushButton>(dialog, "Button2"), Qt::LeftButton);
    EXPECT_FALSE(In<QPushButton>(dialog, "Button3")->isVisible());
    EXPECT_TRUE(Lines().isEmpty());
    dialog.reject();
  });
  EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"Bescheid.pdf"}));
}

TEST_F(CategoryCommandsTest, CancelStopsALongCheck) {
  app::KategorieEinfuegen(Module(), "Steuer", 2, 255);
  // Fifty entries without files, so the first check has fifty steps in which to be cancelled.
  for (int i = 0; i < 50; ++i) AddDocument("Fehlt" + std::to_string(i) + ".pdf", 2);
  TFehlerform& dialog = Fehlerform();
  WhileShown(Form(), dialog, "DateiZuordnungskontrolle1", [&] {
    auto* cancel = In<QPushButton>(dialog, "CancelButton");
    auto* button1 = In<QPushButton>(dialog, "Button1");
    EXPECT_FALSE(cancel->isEnabled());
    bool sawRunning = false;
    // Runs while the check hands its first events to Qt.
    QTimer::singleShot(0, &dialog, [&] {
      sawRunning = dialog.Running();
      EXPECT_FALSE(In<QPushButton>(dialog, "Button2")->isEnabled());
      EXPECT_FALSE(In<QPushButton>(dialog, "CloseButton")->isEnabled());
      EXPECT_EQ(In<QProgressBar>(dialog, "ProgressBar1")->maximum(), 50);  // over the entries
      dialog.reject();  // a close while running only cancels
      EXPECT_TRUE(dialog.isVisible());
      QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // The click returns only when the check has stopped, so the lines after it see the finished,
    // cancelled state.
    QTest::mouseClick(button1, Qt::LeftButton);
    EXPECT_TRUE(sawRunning);
    // A cancelled check stops short of fifty lines and ends with the abort note. It offers no
    // repair and resets the buttons and the progress bar, and no entry is deleted.
    EXPECT_LT(Lines().size(), 50);
    EXPECT_EQ(Lines().last(), " (Info:  Prüfung abgebrochen, die Liste ist nicht vollständig)");
    EXPECT_FALSE(In<QPushButton>(dialog, "Button3")->isVisible());
    EXPECT_TRUE(button1->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(In<QProgressBar>(dialog, "ProgressBar1")->value(), 0);
    dialog.reject();
  });
  EXPECT_EQ(DocumentNames().size(), 50u);
}

}  // namespace
