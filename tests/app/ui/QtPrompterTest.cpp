// The program's questions as Qt windows: captions, icons, German buttons and the
// answer of each button; MyDLG through the captioned-button dialog; the file,
// folder and colour choosers driven through their own fields and buttons.
#include "app/ui/QtPrompter.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>

#include "QtTestSupport.h"
#include "app/support/TempFolder.h"
#include "platform/ui/MessageDialog.h"

namespace {

using apptest::TModalAnswerer;

// Sorted, so the comparison with a case's Texts ignores the order in which the box lays out its
// buttons; a yes/no box gives {"Ja", "Nein"} whichever side each button sits on.
QStringList ButtonTexts(QMessageBox& Box) {
  QStringList texts;
  for (QAbstractButton* button : Box.buttons()) texts << button->text();
  texts.sort();
  return texts;
}

TEST(QtPrompter, MessageBoxes) {
  TQtPrompter prompter;
  using K = TPromptKind;
  using B = TPromptButtons;
  // Each row gives the kind and button set passed to Message, the button to press (its text, or
  // the Escape key), and what the box must show and Message must answer.
  struct Case {
    K Kind;
    B Buttons;
    const char* Press;  // a button's text, or "Escape"
    const char* Caption;
    QMessageBox::Icon Icon;
    QStringList Texts;
    bool Answer;
  };
  // Escape answers true where OK is the only button, and false wherever there is a Cancel or No to
  // fall back on.
  const Case cases[] = {
      {K::Information, B::Ok, "OK", "Information", QMessageBox::Information, {"OK"}, true},
      {K::Information, B::Ok, "Escape", "Information", QMessageBox::Information, {"OK"}, true},
      {K::Warning, B::Ok, "OK", "Warnung", QMessageBox::Warning, {"OK"}, true},
      {K::Warning, B::OkCancel, "OK", "Warnung", QMessageBox::Warning, {"Abbrechen", "OK"}, true},
      {K::Warning,
       B::OkCancel,
       "Abbrechen",
       "Warnung",
       QMessageBox::Warning,
       {"Abbrechen", "OK"},
       false},
      {K::Warning,
       B::OkCancel,
       "Escape",
       "Warnung",
       QMessageBox::Warning,
       {"Abbrechen", "OK"},
       false},
      {K::Confirmation, B::YesNo, "Ja", "Bestätigen", QMessageBox::Question, {"Ja", "Nein"}, true},
      {K::Confirmation,
       B::YesNo,
       "Nein",
       "Bestätigen",
       QMessageBox::Question,
       {"Ja", "Nein"},
       false},
      {K::Confirmation,
       B::YesNo,
       "Escape",
       "Bestätigen",
       QMessageBox::Question,
       {"Ja", "Nein"},
       false},
      {K::Confirmation,
       B::OkCancel,
       "OK",
       "Bestätigen",
       QMessageBox::Question,
       {"Abbrechen", "OK"},
       true},
      {K::Error, B::Ok, "OK", "Fehler", QMessageBox::Critical, {"OK"}, true},
  };
  for (const Case& c : cases) {
    // Labels a failure with its row, for example "Warnung / Escape", since all rows share the same
    // assertions.
    SCOPED_TRACE(std::string(c.Caption) + " / " + c.Press);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList texts;
    // The answer runs while the box is open and copies what it shows into locals, because the box
    // is closed by the press and these values are only checked after Message returns.
    TModalAnswerer answerer([&](QWidget& w) {
      auto* box = qobject_cast<QMessageBox*>(&w);
      // A failed ASSERT leaves only this lambda; TModalAnswerer then sees the box still open,
      // reports it and closes it, so Message still returns.
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      texts = ButtonTexts(*box);
      // The key goes to the box itself, as a user's Escape would, so the box chooses its own
      // escape button.
      if (std::string(c.Press) == "Escape") {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      // Clicks the button whose text equals Press; a Press that matches no button leaves the box
      // open, and the answerer fails the test.
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == c.Press) QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    // Message blocks in the box's modal loop; the answerer's timer fires inside that loop and
    // presses the button.
    EXPECT_EQ(prompter.Message(c.Kind, "Die Datei \"a.pdf\" wirklich löschen?", c.Buttons),
              c.Answer);
    // Exactly one modal window per call: a second one would mean the prompter asked twice.
    EXPECT_EQ(answerer.Seen, 1);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(text, "Die Datei \"a.pdf\" wirklich löschen?");
    EXPECT_EQ(icon, c.Icon);
    EXPECT_EQ(texts, c.Texts);
  }
}

// Eleven button captions are given, but the dialog is expected to hold nine; Escape must answer
// EscBtn, 2, not the default button 4.
TEST(QtPrompter, MyDLGShowsTheCaptionedButtonDialog) {
  TQtPrompter prompter;
  TMyDLGRequest request;
  request.Caption = "\"Dokumente.zdx\"   neu erstellen / Pfad angeben";
  request.Text = "Die Datenbank wurde nicht gefunden, bitte eine Option auswählen!";
  for (int i = 1; i <= 11; ++i) request.Buttons.push_back("Knopf " + std::to_string(i));
  request.DefBtn = 4;
  request.EscBtn = 2;
  int shown = 0;
  TModalAnswerer answerer([&](QWidget& w) {
    auto* dialog = qobject_cast<TMessageDialog*>(&w);
    ASSERT_NE(dialog, nullptr);
    shown = static_cast<int>(dialog->Buttons().size());
    EXPECT_EQ(dialog->windowTitle().toStdString(), request.Caption);
    // Sent to the focused child rather than the dialog, so the key takes the path a user's key
    // would.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(prompter.MyDLG(request), 2);
  EXPECT_EQ(shown, 9);
}

// Presses the accept button of a file dialog's button box.
void Accept(QWidget& Dialog) {
  // Only the file choosers' button box is searched; an Open button is pressed where there is one,
  // otherwise Save.
  auto* buttons = Dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QTest::mouseClick(buttons->button(QDialogButtonBox::Open) != nullptr
                        ? buttons->button(QDialogButtonBox::Open)
                        : buttons->button(QDialogButtonBox::Save),
                    Qt::LeftButton);
}

// Assumes a button box with a Cancel button exists; unlike Accept it has no null check.
void Cancel(QWidget& Dialog) {
  QTest::mouseClick(Dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                    Qt::LeftButton);
}

TEST(QtPrompter, FileChoosers) {
  apptest::TTempFolder folder;
  const std::string existing = folder.Write("Dokumente.zdx", "x");
  std::filesystem::create_directory(folder / "Archiv");
  TQtPrompter prompter;
  // One request serves every save and open case: a title, the temporary folder, the preset name
  // "Neu.zdx" and a filter for .zdx files.
  const TFileDialogRequest request{"Datenbank speichern", folder.Path(), "Neu.zdx",
                                   "Datenbank (*.zdx)"};
  // Typed is entered into the name field before Accepted picks Accept or Cancel; Expected is the
  // path the call must answer, or nullopt when cancelled.
  struct Case {
    const char* Name;
    std::function<std::optional<std::string>()> Call;
    const char* DialogName;
    const char* Typed;  // nullptr: keep the preset name
    bool Accepted;
    std::optional<std::string> Expected;
  };
  const Case cases[] = {
      {"save with the preset name", [&] { return prompter.SaveFile(request); }, "SaveDialog",
       nullptr, true, folder / "Neu.zdx"},
      // An existing file is answered without a question: the caller decides.
      {"save over an existing file", [&] { return prompter.SaveFile(request); }, "SaveDialog",
       "Dokumente.zdx", true, existing},
      {"save cancelled", [&] { return prompter.SaveFile(request); }, "SaveDialog", nullptr, false,
       std::nullopt},
      {"open", [&] { return prompter.OpenFile(request); }, "OpenDialog", "Dokumente.zdx", true,
       existing},
      {"open cancelled", [&] { return prompter.OpenFile(request); }, "OpenDialog", "Dokumente.zdx",
       false, std::nullopt},
      {"folder", [&] { return prompter.ChooseFolder("Ordner wählen", folder.Path()); },
       "FolderDialog", "Archiv", true, folder / "Archiv"},
      {"folder cancelled", [&] { return prompter.ChooseFolder("Ordner wählen", folder.Path()); },
       "FolderDialog", nullptr, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModalAnswerer answerer([&](QWidget& w) {
      // The object name tells which chooser opened, so a save call that showed the open dialog
      // fails here.
      ASSERT_EQ(w.objectName(), c.DialogName);
      // The dialog reads its folder in the background; a name is checked against it.
      auto* view = w.findChild<QListView*>("listView");
      ASSERT_NE(view, nullptr);
      // Waits, by default for up to ten seconds, until the list shows at least one entry of the
      // folder.
      ASSERT_TRUE(
          apptest::WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) > 0; }));
      auto* name = w.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      if (c.Typed != nullptr) {
        // The completer would offer the existing name in a popup that takes the click.
        name->setCompleter(nullptr);
        // Selected first, so the typed name replaces the preset "Neu.zdx" instead of being
        // appended to it.
        name->selectAll();
        QTest::keyClicks(name, c.Typed);
      }
      c.Accepted ? Accept(w) : Cancel(w);
    });
    // With the preset kept the answer is folder / "Neu.zdx"; either cancel gives nullopt.
    EXPECT_EQ(c.Call(), c.Expected);
    EXPECT_EQ(answerer.Seen, 1);
  }
}

// Colours travel as 0x00BBGGRR: 3513087 is red 255, green 154, blue 53.
TEST(QtPrompter, ColourChooser) {
  TQtPrompter prompter;
  QColor shown;
  {
    // Each answerer lives only in its own block, so only one of them watches for the chooser at a
    // time; two answerers would both answer the same window.
    TModalAnswerer keep([&](QWidget& w) {
      auto* dialog = qobject_cast<QColorDialog*>(&w);
      ASSERT_NE(dialog, nullptr);
      // 3513087 is 0x359AFF: the low byte 0xFF is red 255, then 0x9A is green 154 and 0x35 is blue
      // 53.
      shown = dialog->currentColor();
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(prompter.ChooseColour(3513087), std::optional<std::uint32_t>(3513087));
    EXPECT_EQ(shown, QColor(255, 154, 53));
  }
  {
    TModalAnswerer change([&](QWidget& w) {
      auto* dialog = qobject_cast<QColorDialog*>(&w);
      dialog->setCurrentColor(QColor(1, 2, 3));
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // QColor(1, 2, 3) comes back with red in the low byte, 0x030201, whatever colour was passed
    // in.
    EXPECT_EQ(prompter.ChooseColour(0), std::optional<std::uint32_t>(0x030201));
  }
  TModalAnswerer cancel([&](QWidget& w) {
    qobject_cast<QColorDialog*>(&w)
        ->findChild<QDialogButtonBox*>()
        ->button(QDialogButtonBox::Cancel)
        ->click();
  });
  // Cancel answers nullopt rather than the colour passed in.
  EXPECT_EQ(prompter.ChooseColour(0), std::nullopt);
}

}  // namespace
