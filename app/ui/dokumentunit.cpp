/*
 * Runs the document import dialog. Execute lends it the document operations and rows for one modal
 * run. A show that the program asks for resets the fields, loads the categories and opens the file
 * chooser at once, and the import button gathers a TImportRequest for TDocumentOperations::Import.
 * Closing is gated by the shared TClosePermission: each button sets or clears it before the dialog
 * is asked to close, and done() ignores the close while it is clear. The remembered category and
 * whether to reselect it are read from the settings file on show and written back on each close.
 */
#include "app/ui/dokumentunit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <filesystem>

#include "app/core/DateTexts.h"
#include "app/core/DocumentOperations.h"
#include "app/core/DocumentRows.h"
#include "app/core/NamingRules.h"
#include "app/ui/CopyProgressWindow.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/NameKeyFilter.h"
#include "app/ui/QtDate.h"
#include "app/ui/QtText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/WrappingCheckBox.h"

namespace {

// These are the indicator colours: light green marks an option that is on, silver one that is off.
constexpr const char* kLightGreen = "background-color: #80ff80;";  // 8454016
constexpr const char* kSilver = "background-color: #c0c0c0;";

std::string S(const QString& Text) { return Text.toStdString(); }

// Makes a 14 by 14 square that starts silver and is switched by style sheet to show whether the
// option beside it is on.
QFrame* Indicator(QWidget* Parent, const char* Name, int Left, int Top) {
  auto* frame = new QFrame(Parent);
  frame->setObjectName(Name);
  frame->setGeometry(Left, Top, 14, 14);
  frame->setAutoFillBackground(true);
  frame->setStyleSheet(kSilver);
  return frame;
}

// Sets a control's object name and fixed geometry and returns it, so creation and placement fit in
// one assignment.
template <typename T>
T* Named(T* Control, const char* Name, int Left, int Top, int Width, int Height) {
  Control->setObjectName(Name);
  Control->setGeometry(Left, Top, Width, Height);
  return Control;
}

// The last Keep characters after "...", when Text is longer than Limit.
QString TailShortened(const QString& Text, int Limit, int Keep) {
  // With Limit 54 and Keep 55, a 60-character path becomes "..." plus its last 55 characters, 58
  // in all. Text no longer than Limit is returned unchanged.
  return Text.size() > Limit ? "..." + Text.right(Keep) : Text;
}

}  // namespace

TDokuform::TDokuform(TAppServices& Services, TSettings& Settings, TClosePermission& Permission, QWidget* Parent)
    : QDialog(Parent), FServices(Services), FSettings(Settings), FPermission(Permission) {
  setObjectName("Dokuform");
  setWindowTitle("Dokument hinzufügen/Importieren");
  setFixedSize(520, 470);
  Build();
  // The date starts at today from the clock service. Choosing a file with CheckBox1 on may replace
  // it.
  DateTimePicker1->setDate(QDateOf(FServices.Clock.Today()));
}

TDokuform::~TDokuform() = default;

void TDokuform::Build() {
  Button1 = Named(new QPushButton("Dokument Auswählen/Suchen", this), "Button1", 16, 12, 200, 27);
  Label8 = Named(new QLabel(this), "Label8", 16, 44, 480, 16);
  Label8->hide();
  Panel3 = Named(new QLabel(this), "Panel3", 16, 44, 488, 22);
  Panel3->setFrameShape(QFrame::Panel);
  Edit1 = Named(new QLineEdit(this), "Edit1", 16, 80, 380, 24);
  Edit1->setAlignment(Qt::AlignCenter);
  TNameKeyFilter::Install(Edit1);
  Edit2 = Named(new QLineEdit(this), "Edit2", 404, 80, 100, 24);
  Edit2->setReadOnly(true);
  Button6 = Named(new QPushButton("  Kat.als Name ", this), "Button6", 16, 112, 110, 25);
  SpeedButton2 = Named(new QPushButton("inkl. _MM_JJJJ   ", this), "SpeedButton2", 132, 112, 120, 25);
  SpeedButton2->setCheckable(true);
  Panel4 = Indicator(this, "Panel4", 258, 118);
  ComboBox1 = Named(new QComboBox(this), "ComboBox1", 16, 148, 300, 24);
  ComboBox1->setMaxVisibleItems(14);
  Panel2 = Named(new QFrame(this), "Panel2", 322, 148, 24, 24);
  Panel2->setAutoFillBackground(true);
  Button5 = Named(new QPushButton("Kategorien", this), "Button5", 352, 148, 100, 25);
  CheckBox2 = Named(new QCheckBox("an die Auswahl der Dokumenten - Kategorie erinnern", this), "CheckBox2", 16, 178,
                    488, 20);
  CheckBox2->setChecked(true);
  auto* speicherort = Named(new QLabel("Speicherort:", this), "Label5", 16, 206, 80, 16);
  (void)speicherort;
  Label6 = Named(new QLabel(this), "Label6", 100, 206, 404, 16);
  DateTimePicker1 = Named(new QDateEdit(this), "DateTimePicker1", 16, 236, 120, 24);
  DateTimePicker1->setDisplayFormat("dd.MM.yyyy");
  DateTimePicker1->setCalendarPopup(true);
  Button3 = Named(new QPushButton("Monat", this), "Button3", 142, 236, 60, 24);
  Button2 = Named(new QPushButton("Monat", this), "Button2", 206, 236, 60, 24);
  Button4 = Named(new QPushButton("Heute", this), "Button4", 270, 236, 60, 24);
  CheckBox1 = Named(new QCheckBox("Original Datum der Datei übernehmen", this), "CheckBox1", 16, 266, 488, 20);
  CheckBox1->setChecked(true);
  // Two lines: the blanks of the caption put its explanation on the second.
  CheckBox3 = Named(new TWrappingCheckBox("                 Dokument nur Verlinken                         (Der alte "
                                          "Name + Speicherort bleibt erhalten)",
                                          this),
                    "CheckBox3", 16, 298, 488, 38);
  SpeedButton1 =
      Named(new QPushButton("    Quell-Datei nach Speicherung automatisch löschen", this), "SpeedButton1", 16, 340,
            380, 27);
  SpeedButton1->setCheckable(true);
  Panel6 = Indicator(this, "Panel6", 402, 346);
  BitBtn1 = Named(new QPushButton("Abbrechen", this), "BitBtn1", 288, 420, 105, 30);
  BitBtn2 = Named(new QPushButton("Importieren", this), "BitBtn2", 392, 420, 105, 30);
  BitBtn2->setDefault(true);
  FProgress = new TCopyProgressWindow(this);

  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { MoveMonth(1); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { MoveMonth(-1); }));
  connect(Button4, &QPushButton::clicked, this,
          Guarded([this] { DateTimePicker1->setDate(QDateOf(FServices.Clock.Today())); }));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guarded([this] { Button6Click(); }));
  // activated fires only on a user's choice, not on the programmatic changes made in
  // KategorienLaden.
  connect(ComboBox1, &QComboBox::activated, this, Guarded([this] { ComboBox1CloseUp(); }));
  connect(Edit1, &QLineEdit::textChanged, this, Guarded([this] { Edit1Change(); }));
  connect(CheckBox1, &QCheckBox::clicked, this, Guarded([this] { ApplyFileDate(); }));
  // These options are written to the settings as soon as they are clicked, not only on import.
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { FSettings.katerinnern = CheckBox2->isChecked(); });
  connect(CheckBox3, &QCheckBox::clicked, this, Guarded([this] { CheckBox3Click(); }));
  connect(SpeedButton1, &QPushButton::clicked, this, [this] {
    FSettings.automatischloeschen = SpeedButton1->isChecked();
    ApplyDeleteLayout(FSettings.automatischloeschen);
  });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] {
    FSettings.automatischdatum = SpeedButton2->isChecked();
    Panel4->setStyleSheet(FSettings.automatischdatum ? kLightGreen : kSilver);
  });
  // Cancel grants the close first, because done() keeps the dialog open while the permission is
  // clear.
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    FPermission.Granted = true;
    reject();
  });
  connect(BitBtn2, &QPushButton::clicked, this, Guarded([this] { BitBtn2Click(); }));
}

bool TDokuform::Execute(TDocumentOperations& Operations, TDocumentRows& Rows, const std::string& DocumentFolder) {
  // The pointers are valid only for this modal run. The show handler needs FRows to load the
  // categories, and the import button needs FOperations.
  FOperations = &Operations;
  FRows = &Rows;
  FDocumentFolder = DocumentFolder;
  const bool imported = exec() == QDialog::Accepted;
  FOperations = nullptr;
  FRows = nullptr;
  return imported;
}

void TDokuform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only shows that the program asks for reset the dialog. A spontaneous show from the window
  // system, such as a restore, keeps what the user entered.
  if (!Event->spontaneous()) Guarded([this] { FormShow(); })();
}

void TDokuform::FormShow() {
  Label8->clear();
  Panel3->clear();
  Edit1->clear();
  Label6->setText(Q(FDocumentFolder));
  SpeedButton1->setChecked(FSettings.automatischloeschen);
  CheckBox2->setChecked(FSettings.katerinnern);
  SpeedButton2->setChecked(FSettings.automatischdatum);
  Panel4->setStyleSheet(FSettings.automatischdatum ? kLightGreen : kSilver);
  // Linking excludes deleting the source, so the delete layout and the toggle also follow
  // CheckBox3.
  ApplyDeleteLayout(FSettings.automatischloeschen && !CheckBox3->isChecked());
  SpeedButton1->setEnabled(!CheckBox3->isChecked());
  FCategoryChosen = false;
  const TImportDialogSettings remembered = ReadImportDialogSettings(rtl::TIniFile(FServices.Paths.SettingsFile()));
  FLetstesDok = remembered.letstesDok;
  FLetzteIdZeigen = remembered.letzteidzeigen;
  // The remembered category is preselected only when FLetzteIdZeigen was stored as true. Otherwise
  // the first category is selected.
  KategorienLaden(FLetzteIdZeigen ? FLetstesDok : std::string());
  // The file chooser opens straight away. Cancelling it leaves the path and name fields empty.
  Button1Click();
}

void TDokuform::ApplyDeleteLayout(bool Delete) {
  if (Delete) {
    BitBtn1->move(176, BitBtn1->y());
    // Both layouts end BitBtn2 at x 497: 280 + 217 when deleting, 392 + 105 when not.
    BitBtn2->setGeometry(280, BitBtn2->y(), 217, BitBtn2->height());
    BitBtn2->setText("Importieren + Source Löschen");
    Panel6->setStyleSheet(kLightGreen);
  } else {
    BitBtn2->setGeometry(392, BitBtn2->y(), 105, BitBtn2->height());
    BitBtn2->setText("Importieren");
    BitBtn1->move(288, BitBtn1->y());
    Panel6->setStyleSheet(kSilver);
  }
}

void TDokuform::KategorienLaden(const std::string& Name) {
  // Blocks the combo's signals while it is rebuilt and reselected.
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  int selected = 0;
  for (const TCategoryRow& row : ImportCategories(*FRows)) {
    // An empty name selects the first item, and with duplicate names the last match wins.
    if (row.Kategorie == Name && !Name.empty()) selected = ComboBox1->count();
    ComboBox1->addItem(Q(row.Kategorie), row.Kategorie_id);
    // Each item carries its Kategorie_id under Qt::UserRole (the addItem data) and its colour
    // under UserRole + 1. SelectedCategory and the colour panel read these back.
    ComboBox1->setItemData(ComboBox1->count() - 1, row.Farbe, Qt::UserRole + 1);
  }
  ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? selected : -1);
  // FCategoryChosen follows whether a name was asked for, not whether one was found.
  FCategoryChosen = !Name.empty();
  const QVariant colour = ComboBox1->currentData(Qt::UserRole + 1);
  // With no items there is no colour, and the panel loses its style.
  Panel2->setStyleSheet(colour.isValid() ? "background-color: " + ColourOfTColor(colour.toInt()).name() + ";"
                                         : QString());
  Label6->setText(Q(SelectedFolder()) + "/" + Edit1->text());
}

int TDokuform::SelectedCategory() const {
  const QVariant id = ComboBox1->currentData();
  // Returns -1 when nothing is selected.
  return id.isValid() ? id.toInt() : -1;
}

std::string TDokuform::SelectedCategoryName() const { return S(ComboBox1->currentText()); }

std::string TDokuform::SelectedFolder() const { return CategoryFolder(FDocumentFolder, SelectedCategoryName()); }

void TDokuform::ComboBox1CloseUp() {
  const QVariant colour = ComboBox1->currentData(Qt::UserRole + 1);
  if (colour.isValid()) Panel2->setStyleSheet("background-color: " + ColourOfTColor(colour.toInt()).name() + ";");
  Label6->setText(TailShortened(Q(SelectedFolder()) + "/" + Edit1->text(), 54, 55));
  // A user's pick counts as a choice for the reminder. It also stops the remembered category from
  // being reselected next time, since FLetzteIdZeigen is what done() stores.
  FCategoryChosen = true;
  FLetzteIdZeigen = false;
}

void TDokuform::Edit1Change() {
  Label6->setText(TailShortened(Q(SelectedFolder()) + "/" + Edit1->text(), 57, 57));
  // Every name change, including those made by the code, records the current category as the one
  // to remember.
  FLetstesDok = SelectedCategoryName();
}

void TDokuform::Button1Click() {
  TFileDialogRequest request;
  const std::optional<std::string> chosen = FServices.Prompter.OpenFile(request);
  // Cancelling the chooser keeps every field as it was.
  if (!chosen) return;
  const QString path = Q(*chosen);
  Label8->setText(path);
  // Label8 keeps the full path for the import. The panel shows at most 59 characters: beyond 60,
  // it shows the first 56 plus "...".
  Panel3->setText(path.size() > 60 ? path.left(56) + "..." : path);
  const std::string file = std::filesystem::path(*chosen).filename().string();
  if (file.empty()) throw rtl::Exception("Fehler in Pfadangabe");
  // This runs after Label8 is set, because it reads the path from there.
  ApplyFileDate();
  const std::size_t dot = file.rfind('.');
  // The extension starts at the last dot: "report.v2.pdf" gives ".pdf" and the name "report.v2".
  // With no dot, the name is the whole file name and the extension is empty.
  Edit2->setText(Q(dot == std::string::npos ? std::string() : file.substr(dot)));
  // When the text changes, this fires Edit1Change, which refreshes the storage label.
  Edit1->setText(Q(file.substr(0, dot)));
  Edit1->setFocus();
}

// The import date: the file's last write with CheckBox1, else today. The full
// path is asked, not the shortened one on show.
void TDokuform::ApplyFileDate() {
  rtl::TDateTime date = FServices.Clock.Today();
  if (CheckBox1->isChecked()) {
    const std::string written = LetzterSchreibZugriff(FServices.Files, S(Label8->text()), false);
    // When no date is found or the answer does not parse, the answer itself is shown as the
    // message and the date falls back to today.
    if (written == FileDateNotFound || !TryReadShownDate(written, date)) {
      FServices.Prompter.Information(written);
      date = FServices.Clock.Today();
    }
  }
  DateTimePicker1->setDate(QDateOf(date));
}

// QDate::addMonths clamps the day: the 31st moved into a 30-day month becomes the 30th.
void TDokuform::MoveMonth(int Months) { DateTimePicker1->setDate(DateTimePicker1->date().addMonths(Months)); }

void TDokuform::Button5Click() {
  if (!NewCategory) return;
  const std::optional<std::string> made = NewCategory();
  // Reloads the list and selects the new category, or the first one after a cancel. Raise and
  // activate then bring this dialog back to the front.
  KategorienLaden(made ? *made : std::string());
  raise();
  activateWindow();
}

void TDokuform::Button6Click() {
  const QDate date = DateTimePicker1->date();
  TKatAlsNameRequest request;
  request.Folder = SelectedFolder();
  request.Category = SelectedCategoryName();
  request.Name = S(Edit1->text());
  request.Extension = S(Edit2->text());
  request.Month = date.month();
  request.Year = date.year();
  request.WithDate = SpeedButton2->isChecked();
  const std::optional<std::string> name = KatAlsName(FServices.Files, request);
  // No name means the category folder could not be made, and the name field is then left alone.
  if (!name) {
    FServices.Prompter.Error("Der Ordner  \"" + request.Folder + "\"  konnte nicht angelegt werden");
    return;
  }
  // The new name also records the category through Edit1Change, and FLetzteIdZeigen makes the next
  // showing preselect it.
  Edit1->setText(Q(*name));
  FLetzteIdZeigen = true;
}

void TDokuform::CheckBox3Click() {
  if (CheckBox3->isChecked()) {
    // Linking leaves the source where it lies, so source deletion is disabled and its layout
    // dropped. Unchecking restores the toggle's own state and writes it to the settings.
    SpeedButton1->setEnabled(false);
    ApplyDeleteLayout(false);
  } else {
    SpeedButton1->setEnabled(true);
    FSettings.automatischloeschen = SpeedButton1->isChecked();
    ApplyDeleteLayout(FSettings.automatischloeschen);
  }
}

void TDokuform::BitBtn2Click() {
  // The reminder appears only when it is enabled, no category was chosen in this showing and none
  // is to be reselected.
  if (FSettings.katerinnern && !FLetzteIdZeigen && !FCategoryChosen) {
    TMyDLGRequest reminder;
    reminder.Caption = "Keine Kategorie ausgewählt...";
    reminder.Text = "Es wurde noch keine Kategorie ausgewählt!";
    reminder.Buttons = {"   Kategorie auswählen   ", "   Ignorieren   ", "   Abbrechen   "};
    reminder.DefBtn = 4;
    reminder.EscBtn = 2;
    const int answer = FServices.Prompter.MyDLG(reminder);
    // Answer 1 keeps the dialog open and opens the category list. Answers 0 and 3 keep it open.
    // Any other answer goes on with the import.
    if (answer == 1) {
      FPermission.Granted = false;
      ComboBox1->setFocus();
      ComboBox1->showPopup();
      return;
    }
    if (answer == 0 || answer == 3) {
      FPermission.Granted = false;
      return;
    }
  }
  // The permission is granted before the import so that accept() can close the dialog. The
  // outcomes that must stay open clear it again at the end.
  FPermission.Granted = true;
  TImportRequest request;
  request.Source = S(Label8->text());
  request.Name = S(Edit1->text());
  request.Extension = S(Edit2->text());
  request.Kategorie_id = SelectedCategory();
  request.Datum = DateOfQDate(DateTimePicker1->date());
  request.Link = CheckBox3->isChecked();
  // A linked document never has its source deleted, whatever the setting.
  request.DeleteSource = FSettings.automatischloeschen && !request.Link;
  const TDocumentResult result = [&] {
    // The tracking object lives only for the import call, so it ends before the result is handled.
    const TCopyProgressWindow::TTracking tracking(*FProgress, Label8->text());
    return FOperations->Import(request, tracking.Progress());
  }();
  switch (result) {
    // Done and Failed both close the dialog. A refused name returns focus to the name field, and
    // the remaining results keep the dialog open.
    case TDocumentResult::Done:
    case TDocumentResult::Failed:
      accept();
      return;
    case TDocumentResult::RefusedName:
      Edit1->setFocus();
      break;
    case TDocumentResult::Refused:
    case TDocumentResult::Cancelled:
      break;
  }
  FPermission.Granted = false;
}

void TDokuform::done(int Result) {
  // Every way of closing ends here, Esc and the title bar's close included. Without the permission
  // the close is ignored.
  if (!FPermission.Granted) return;
  rtl::TIniFile ini(FServices.Paths.SettingsFile());
  // The remembered category and its reselect flag are saved at each allowed close, whether after
  // an import or a cancel.
  WriteImportDialogSettings(ini, {FLetstesDok, FLetzteIdZeigen});
  QDialog::done(Result);
}
