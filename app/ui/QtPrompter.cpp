/*
 * Implements the prompter with Qt's modal dialogs, each parented to the active window and run with
 * exec. Message and MyDLG turn the request into a message box. The file and folder choosers share
 * PrepareFileDialog or UseQtDialog and then RunFileDialog, which names the dialog, sets the German
 * cancel text and returns the first selected path or nothing. Colours cross between the stored
 * 0x00BBGGRR form and QColor.
 */
#include "app/ui/QtPrompter.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "app/ui/QtText.h"
#include "platform/ui/MessageDialog.h"

namespace {

struct TKindLook {
  QMessageBox::Icon Icon;
  const char* Caption;
};

// Error, and any value outside the listed cases, falls through to the critical look.
TKindLook LookOf(TPromptKind Kind) {
  switch (Kind) {
    case TPromptKind::Information:
      return {QMessageBox::Information, "Information"};
    case TPromptKind::Warning:
      return {QMessageBox::Warning, "Warnung"};
    case TPromptKind::Confirmation:
      return {QMessageBox::Question, "Bestätigen"};
    case TPromptKind::Error:
      break;
  }
  return {QMessageBox::Critical, "Fehler"};
}

std::optional<std::string> RunFileDialog(QFileDialog& Dialog, const char* Name) {
  Dialog.setObjectName(Name);
  Dialog.setLabelText(QFileDialog::Reject, "Abbrechen");
  // Cancelling, closing or an empty selection all give nullopt.
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Dialog.selectedFiles().front().toStdString();
}

// Qt's own dialog: its widgets exist from here on, so the labels set later stay.
void UseQtDialog(QFileDialog& Dialog) {
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
}

void PrepareFileDialog(QFileDialog& Dialog, const TFileDialogRequest& Request) {
  UseQtDialog(Dialog);
  Dialog.setWindowTitle(Q(Request.Caption));
  // Empty request fields leave the dialog's defaults untouched.
  if (!Request.InitialFolder.empty()) Dialog.setDirectory(Q(Request.InitialFolder));
  if (!Request.Filter.empty()) Dialog.setNameFilter(Q(Request.Filter));
  if (!Request.FileName.empty()) Dialog.selectFile(Q(Request.FileName));
}

// Stored colours are 0x00BBGGRR.
QColor ToQColor(std::uint32_t Colour) {
  // Example: 0x00336699 gives red 0x99, green 0x66 and blue 0x33; the top byte is dropped.
  return QColor(static_cast<int>(Colour & 0xFF), static_cast<int>((Colour >> 8) & 0xFF),
                static_cast<int>((Colour >> 16) & 0xFF));
}

std::uint32_t FromQColor(const QColor& Colour) {
  // Inverse of ToQColor: red goes in the low byte, so QColor(0x99, 0x66, 0x33) gives 0x00336699.
  return static_cast<std::uint32_t>(Colour.red()) |
         (static_cast<std::uint32_t>(Colour.green()) << 8) |
         (static_cast<std::uint32_t>(Colour.blue()) << 16);
}

}  // namespace

bool TQtPrompter::Message(TPromptKind Kind, const std::string& Text, TPromptButtons Buttons) {
  const TKindLook look = LookOf(Kind);
  QMessageBox box(look.Icon, look.Caption, Q(Text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setObjectName("MessageBox");
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  switch (Buttons) {
    case TPromptButtons::Ok:
      yes = box.addButton("OK", QMessageBox::AcceptRole);
      // Escape on an OK-only box presses OK.
      box.setEscapeButton(yes);
      break;
    case TPromptButtons::OkCancel:
      yes = box.addButton("OK", QMessageBox::AcceptRole);
      no = box.addButton("Abbrechen", QMessageBox::RejectRole);
      box.setEscapeButton(no);
      break;
    case TPromptButtons::YesNo:
      // YesNo uses the Yes and No roles rather than accept and reject; Escape still picks Nein.
      yes = box.addButton("Ja", QMessageBox::YesRole);
      no = box.addButton("Nein", QMessageBox::NoRole);
      box.setEscapeButton(no);
      break;
  }
  // OK and Abbrechen also take the names Yes and No, so a lookup by name works the same for every
  // button set.
  yes->setObjectName("Yes");
  if (no != nullptr) no->setObjectName("No");
  // Enter answers yes (OK or Ja).
  box.setDefaultButton(yes);
  box.exec();
  // A box with OK only has no other answer; a closed box answers no.
  return Buttons == TPromptButtons::Ok || box.clickedButton() == yes;
}

int TQtPrompter::MyDLG(const TMyDLGRequest& Request) {
  // Copies the request field by field into the platform dialog's options, turning the texts and
  // button captions into QString.
  TMessageDialogOptions options;
  options.Caption = Q(Request.Caption);
  options.Text = Q(Request.Text);
  for (const std::string& caption : Request.Buttons) options.Buttons << Q(caption);
  // Uses the application window icon, which UseProgramIcon sets.
  options.Icon = QApplication::windowIcon();
  options.DefBtn = Request.DefBtn;
  options.Esc = Request.EscBtn;
  options.Signal = Request.Signal;
  return ShowMessageDialog(options, QApplication::activeWindow());
}

std::optional<std::string> TQtPrompter::SaveFile(const TFileDialogRequest& Request) {
  QFileDialog dialog(QApplication::activeWindow());
  PrepareFileDialog(dialog, Request);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile lets the user type a name that doesn't exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The caller decides about an existing file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setLabelText(QFileDialog::Accept, "Speichern");
  return RunFileDialog(dialog, "SaveDialog");
}

std::optional<std::string> TQtPrompter::OpenFile(const TFileDialogRequest& Request) {
  QFileDialog dialog(QApplication::activeWindow());
  PrepareFileDialog(dialog, Request);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile accepts only a single file that exists.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::Accept, "Öffnen");
  return RunFileDialog(dialog, "OpenDialog");
}

std::optional<std::string> TQtPrompter::ChooseFolder(const std::string& Caption,
                                                     const std::string& Root) {
  QFileDialog dialog(QApplication::activeWindow());
  UseQtDialog(dialog);
  dialog.setWindowTitle(Q(Caption));
  if (!Root.empty()) dialog.setDirectory(Q(Root));
  dialog.setFileMode(QFileDialog::Directory);
  // Files are hidden; the chosen folder comes back as the single selected path.
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, "Auswählen");
  return RunFileDialog(dialog, "FolderDialog");
}

std::optional<std::uint32_t> TQtPrompter::ChooseColour(std::uint32_t Initial) {
  QColorDialog dialog(ToQColor(Initial), QApplication::activeWindow());
  dialog.setObjectName("ColourDialog");
  // Qt's own widget dialog, like the file choosers, instead of the desktop's.
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // Cancel gives nullopt, not the initial colour.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return FromQColor(dialog.selectedColor());
}
