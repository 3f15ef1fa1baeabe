/*
 * Builds the main window's controls, applies the settings state to them and answers the core's
 * catalogue callbacks: caption, catalogue list, status text and the opening or creating of a
 * catalogue. The constructor makes every control before reading the settings file, because
 * ApplySettings writes into those controls. Attach supplies the data module, the dialogs and the
 * bookmark panel afterwards; until then FModule is null, so opening and creating return at once.
 * Each modal step (a dialog, Connect, the key prompt of a new catalogue) runs inside a
 * TStayOnTopPause scope given the on-top setting.
 */
#include "app/ui/main.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QBoxLayout>
#include <QGridLayout>
#include <filesystem>

#include "app/core/BookmarkStore.h"
#include "app/core/CatalogueOpening.h"
#include "app/core/DateTexts.h"
#include "app/core/Version.h"
#include "app/core/datamodul.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/miniunit.h"
#include "app/ui/pwunit.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/DataSetTableModel.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"
#include "platform/ui/StyleManager.h"

namespace {

constexpr const char* kIndicatorOn = "background-color: #80ff80;";   // 8454016, light green
constexpr const char* kIndicatorOff = "background-color: #c0c0c0;";  // clSilver

// A 5 x 12 strip near the button's left edge, vertically centred: for the 24-high buttons made
// below, its top is (24 - 12) / 2 = 6. Mouse events pass through it, so clicks still reach the
// button.
QFrame* Indicator(QWidget* Button) {
  auto* frame = new QFrame(Button);
  frame->setGeometry(4, (Button->height() - 12) / 2, 5, 12);
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  return frame;
}

// OnTopClick and InternetClick pass the toggle's checked state here, so the strip and the setting
// always agree.
void Light(QFrame* Frame, bool On) { Frame->setStyleSheet(On ? kIndicatorOn : kIndicatorOff); }

// Every button made here has a height of 24 and the given width, fixed, so no layout can stretch
// it.
QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, int Width) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(Name);
  button->setFixedSize(Width, 24);
  return button;
}

// Checkable, so the click handlers can read the new state from isChecked.
QPushButton* Toggle(QWidget* Parent, const char* Name, const char* Caption, int Width) {
  QPushButton* button = Button(Parent, Name, Caption, Width);
  button->setCheckable(true);
  return button;
}

}  // namespace

TForm1::TForm1(TAppServices& Services, QWidget* Parent)
    : QMainWindow(Parent), FServices(Services), FList(Services.Paths.CatalogueListFile(), Services.Files) {
  setObjectName("Form1");
  setFixedSize(FixedWidth, FixedHeight);
  BuildControls();
  BuildMenu();
  BuildFavouriteMenus();
  BuildCategoryCommands();
  BuildMini();
  // Inserted at index 2 of On Top, Mini. and Internet, so the row reads On Top, Mini., Button15,
  // Internet, then the stretch.
  FWindowButtons->insertWidget(2, Button15);
  Button15->setFixedSize(60, 24);

  // Both calls only create what is missing; the error code is ignored, so a folder that cannot be
  // made does not stop the window from being built.
  FList.CreateIfMissing();
  std::error_code ignored;
  std::filesystem::create_directories(Services.Paths.CatalogueFolder(), ignored);

  // Read only after every control exists, because ApplySettings pushes each value into a control.
  FSettings = ReadMainSettings(rtl::TIniFile(Services.Paths.SettingsFile()));
  ApplySettings();
}

TForm1::~TForm1() {
  // The bookmark panel goes first, before the members it was built over.
  RemoveBookmarkPanel();
  // The grids leave the dataset models before those go.
  DocumentList->SetCategorySource(nullptr);
  DocumentList->SetDocumentSource(nullptr);
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  setCentralWidget(client);

  // The catalogue row and the window buttons, at the top of the category column.
  auto* head = new QWidget;
  head->setObjectName("Kopf");
  Label5 = new QLabel("Datenbank:", head);
  Label5->setObjectName("Label5");
  ComboBox1 = new QComboBox(head);
  ComboBox1->setObjectName("ComboBox1");
  auto* favLabel = new QLabel("Favoriten DB 1 / 2", head);
  favLabel->setObjectName("Label6");
  // Both captions stay empty until ApplySettings sets them from Fav1name and Fav2name.
  Button12 = Button(head, "Button12", "", 80);
  Button13 = Button(head, "Button13", "", 80);
  // A renamed button hides behind its edit field; its column must keep its width.
  for (QPushButton* b : {Button12, Button13}) {
    QSizePolicy policy = b->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    b->setSizePolicy(policy);
  }
  OnTopButton = Toggle(head, "OnTopButton", "   On Top", 80);
  OnTopIndikator = Indicator(OnTopButton);
  MiniButton = Button(head, "MiniButton", "Mini.", 60);
  InternetButton = Toggle(head, "InternetButton", "  Internet", 80);
  InternetIndikator = Indicator(InternetButton);
  // Row 0 holds the labels, row 1 the catalogue box and the two favourite buttons, and row 2 the
  // window buttons across all three columns; column 0 stretches, so the box takes any extra width.
  auto* rows = new QGridLayout(head);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(Label5, 0, 0);
  rows->addWidget(favLabel, 0, 1, 1, 2);
  rows->addWidget(ComboBox1, 1, 0);
  rows->addWidget(Button12, 1, 1);
  rows->addWidget(Button13, 1, 2);
  rows->setColumnStretch(0, 1);
  FWindowButtons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{OnTopButton, MiniButton, InternetButton})
    FWindowButtons->addWidget(w);
  FWindowButtons->addStretch(1);
  rows->addLayout(FWindowButtons, 2, 0, 1, 3);

  DocumentList = new TDocumentListPanel(FServices.Prompter, FServices.Clock, FSettings.monatzeigen, client);
  DocumentList->SetHeader(head);
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->addWidget(DocumentList);

  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar1");
  // The window's size is fixed: a grip would only promise a resize.
  status->setSizeGripEnabled(false);
  setStatusBar(status);
  // Panel 0 shows the date, panel 1 the design and panel 2 the status text, at least 120, 200 and
  // 50 wide; only panel 2 stretches. ApplySettings, StyleChanged and StatusChanged find them by
  // these object names and use the result without a null check, so the names must stay.
  for (int i = 0; i < 3; ++i) {
    // The last panel shows the catalogue's path, which may be longer than the
    // window is wide.
    QLabel* panel = i == 2 ? new TElidedLabel(status) : new QLabel(status);
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    panel->setAlignment(Qt::AlignCenter);
    static constexpr int widths[] = {120, 200, 50};
    panel->setMinimumWidth(widths[i]);
    status->addWidget(panel, i == 2 ? 1 : 0);
  }

  connect(OnTopButton, &QPushButton::clicked, this, Guarded([this] { OnTopClick(); }));
  connect(InternetButton, &QPushButton::clicked, this, Guarded([this] { InternetClick(); }));
  connect(MiniButton, &QPushButton::clicked, this, Guarded([this] { showMinimized(); }));
}

// The bookmark panel does not exist yet on the first call, so InternetPanelZeigen only sizes the
// grid here; BuildBookmarkPanel calls it again once Panel11 exists.
void TForm1::ApplySettings() {
  Button12->setText(QString::fromStdString(FSettings.Fav1name));
  Button13->setText(QString::fromStdString(FSettings.Fav2name));
  OnTopButton->setChecked(FSettings.ontop);
  Light(OnTopIndikator, FSettings.ontop);
  setWindowFlag(Qt::WindowStaysOnTopHint, FSettings.ontop);
  InternetButton->setChecked(FSettings.MitFavoritenStartenInternet);
  Light(InternetIndikator, FSettings.MitFavoritenStartenInternet);
  InternetPanelZeigen(FSettings.MitFavoritenStartenInternet);
  DocumentList->SetAutoSelect(FSettings.autoselect);
  DocumentList->SetDocumentOrder(QString::fromStdString(FSettings.SortColumn), true);
  RefreshMenuChecks();

  setWindowTitle(QString::fromStdString("Papyrant - " + GetCurrentVersion_str()));
  SetStripes(FSettings.linien);
  StyleChanged();
  // Today's date comes from the services' clock, so a test clock decides what is shown here.
  statusBar()->findChild<QLabel*>("StatusPanel0")
      ->setText(QString::fromStdString("Heute:  " + ShownDate(FServices.Clock.Today())));
}

// FModule is set first, because the connections made next and the bookmark panel's options read
// it.
void TForm1::Attach(TDataModule1& Module, TBookmarkStore& Bookmarks, const TForm1Dialogs& Dialogs) {
  FModule = &Module;
  FDialogs = Dialogs;
  ConnectDocumentList();
  ConnectDocumentCommands();
  BuildBookmarkPanel(Bookmarks);
}

void TForm1::ShowModal(QDialog* Dialog) {
  // A null dialog is skipped, which covers dialogs Attach has not been given.
  if (Dialog == nullptr) return;
  TStayOnTopPause pause(this, FSettings.ontop);
  Dialog->exec();
}

void TForm1::StyleChanged() {
  TStyleManager::Instance().SetStyle(QString::fromStdString(FSettings.fdefaultStyleName));
  statusBar()->findChild<QLabel*>("StatusPanel1")->setText(" Design: " + TStyleManager::Instance().ActiveStyleName());
}

void TForm1::SetStripes(bool On) {
  // Every table under the document list, whatever its name.
  for (QTableView* grid : DocumentList->findChildren<QTableView*>()) grid->setAlternatingRowColors(On);
}

void TForm1::InternetPanelZeigen(bool Show) {
  // The panel sits below the grid's count line (the document list lays it out).
  if (auto* grid = DocumentList->findChild<QTableView*>("XDBGrid2"))
    grid->setFixedHeight(Show ? DocumentGridHeightWithBookmarks : DocumentGridHeight);
  // Panel11 is null until Attach builds it.
  if (Panel11 != nullptr) Panel11->setVisible(Show);
}

void TForm1::OnTopClick() {
  FSettings.ontop = OnTopButton->isChecked();
  Light(OnTopIndikator, FSettings.ontop);
  SetStayOnTop(*this, FSettings.ontop);
}

void TForm1::InternetClick() {
  FSettings.MitFavoritenStartenInternet = InternetButton->isChecked();
  Light(InternetIndikator, FSettings.MitFavoritenStartenInternet);
  InternetPanelZeigen(FSettings.MitFavoritenStartenInternet);
  // Bookmarks load only when the panel exists and the data module is connected; otherwise only the
  // toggle, strip and layout change.
  if (Panel11 != nullptr && FModule != nullptr && FModule->ZDXDatabase1.Connected())
    Panel11->Inetfavoriten_laden(false, true);
}

void TForm1::CaptionChanged() {
  QString caption = QString::fromStdString("Papyrant - " + GetCurrentVersion_str());
  // With a folder "/daten" the caption ends in   -   (Dokumentenordner:
  // "/daten/Dokumenten-Kategorie"); an empty folder leaves only the version caption.
  if (const std::string folder = Dokumentenordner(); !folder.empty()) {
    caption += QString::fromStdString("   -   (Dokumentenordner:  \"" +
                                      (std::filesystem::path(folder) / "Dokumenten-Kategorie").string() + "\")");
  }
  setWindowTitle(caption);
}

void TForm1::Connect(const std::function<void()>& Action) {
  TStayOnTopPause pause(this, FSettings.ontop);
  Action();
}

void TForm1::CatalogueListChanged(const std::string& Name) {
  const std::vector<TCatalogueEntry> entries = FList.Entries();
  ComboBox1->clear();
  int selected = -1;
  for (const TCatalogueEntry& entry : entries) {
    // Only the first entry whose file name equals Name is selected: with "a.zdx" listed under two
    // folders, index 0 wins. Each item carries its group's full path as data, which FavoritClick
    // looks up with findData. When no entry matches, index -1 leaves the box with nothing
    // selected.
    if (entry.Group.FileName == Name && selected < 0) selected = ComboBox1->count();
    ComboBox1->addItem(QString::fromStdString(entry.Caption), QString::fromStdString(entry.Group.Path));
  }
  ComboBox1->setCurrentIndex(selected);
  Label5->setText(QString("Aktive DB - (%1 gesamt)").arg(entries.size()));
}

void TForm1::StatusChanged(const std::string& Text) {
  statusBar()->findChild<QLabel*>("StatusPanel2")->setText(QString::fromStdString(Text));
}

void TForm1::DatenbankOeffnen(const std::string& Path) {
  if (FModule == nullptr) return;
  // The document folder is the one of the group of Path itself: a name listed
  // under two folders must not lend the other group's folder, and a path not yet
  // registered has none.
  const std::optional<TCatalogueGroup> group = FList.GroupOfPath(Path);
  // Set before opening, so the list has the folder as soon as the catalogue connects.
  DocumentList->SetDocumentFolder(QString::fromStdString(group ? group->Folder : std::string()));
  const TCatalogueOpened opened =
      ::DatenbankOeffnen(Path, {*FModule, FServices.Prompter, FList, FServices.Clock, FSettings}, *this);
  DocumentList->SetConnected(opened.Connected);
  // The favourites colour is taken only from a catalogue that actually connected.
  if (opened.Connected) DocumentList->DocumentGrid().SetFavouriteColour(opened.FavouritesColour);
}

bool TForm1::DatenbankErstellenUndOeffnen() {
  // False without a data module or password dialog, and also when the creator made nothing.
  if (FModule == nullptr || FDialogs.pwform == nullptr) return false;
  std::optional<std::string> made;
  try {
    made = DatenbankErstellen(
        {FCreator, *FModule, FServices.Prompter, FList, FServices.Paths}, [this]() -> std::optional<TCatalogueKey> {
          TStayOnTopPause pause(this, FSettings.ontop);
          return FDialogs.pwform->AskKey();
        });
  } catch (...) {
    // The creator has opened the earlier catalogue again; its lists were closed
    // with it. The error itself goes on to the exception box.
    ShowConnectionAfterError();
    // Rethrown unchanged after the window shows what the catalogue is now.
    throw;
  }
  if (!made) return false;
  DatenbankOeffnen(*made);
  return true;
}
