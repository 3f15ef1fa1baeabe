/*
 * Runs the small dialog that stands in for the hidden main window. It shows one of two views in
 * the same place: a grid over the data module's document source (a TDataSetTableModel placed under
 * a TDocumentListGridModel), or a bookmark tree built from the module's mini bookmark queries.
 * Searching, sorting, listing and opening are handed to the IMiniHost. Zeigen runs FormShow, which
 * hides the main window and reads the window settings, and then exec. done writes those settings
 * and shows the main window again, and a window-manager close is routed through accept.
 * FHauptVerborgen, FRewriting, FMini and FAuswahl are the state the handlers share.
 */
#include "app/ui/miniunit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/DocumentListDisplay.h"
#include "app/core/MiniBookmarkTree.h"
#include "app/core/Prompter.h"
#include "app/core/datamodul.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/QtText.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/ColourCellDelegate.h"
#include "platform/ui/DataSetTableModel.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

// The document grid's columns in its model: Farbe, Datum, Favorit, hataltenpfad,
// Dokumentname; the mini grid shows the first, the fourth and the fifth.
constexpr int kFarbe = 0;
constexpr int kAlterPfad = 3;
constexpr int kName = 4;

constexpr const char* kCaption = "Papyrant (Mini) ...";
constexpr const char* kNameTitle = "Dokumenten-Name";
constexpr const char* kAufsteigend = "▲";
constexpr const char* kAbsteigend = "▼";
constexpr const char* kWurzel = "Meine Lesezeichen";
// SpeedButton3 carries kNurFav in the document view and kIntFav in the bookmark view; Button3Click
// and SpeedButton3Click swap the two.
constexpr const char* kNurFav = "  nur Fav.";
constexpr const char* kIntFav = "  Int.-Fav.";

// What a tree node stands for, and the ids it carries.
enum TNodeKind { kWurzelKnoten = 0, kSammelKnoten = 1, kEintragKnoten = 2 };
// Every node Inetfavoritenmini_laden creates carries a TNodeKind here, and TreeView1Change
// switches on it.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;        // an entry's `ID`, a category's `ID_Ikat`
constexpr int kRubrikIdRole = Qt::UserRole + 2;  // an entry's category `ID_Ikat`

// Turns the int colour into a QColor with ColourOfTColor and replaces the frame's whole style
// sheet with a background colour.
void Faerben(QFrame* Frame, unsigned Colour) {
  const QColor c = ColourOfTColor(static_cast<int>(Colour));
  Frame->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

// The indicator light used by the toggles' frames and by Panel5.
void Licht(QFrame* Frame, bool On) { Faerben(Frame, On ? kIndikatorAn : kIndikatorAus); }

// The captions of the browser buttons' prefixes, "Chrome" to "FireFox"; the other
// two have none.
QString BrowserName(int Button) {
  switch (Button) {
    case 0:
      return QStringLiteral("Google Chrome:");
    case 1:
      return QStringLiteral("Microsoft Edge:");
    case 2:
      return QStringLiteral("FireFox:");
    // Buttons 3 and 4, and any other value, give an empty name, so BrowserPraefix adds no spacing
    // for them.
    default:
      return QString();
  }
}

}  // namespace

TMiniform::TMiniform(IMiniHost& Host, TDataModule1& Module, TAppServices& Services, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FHost(Host),
      FModule(Module),
      FServices(Services),
      FSource(new TDataSetTableModel(this)),
      FGridModel(new TDocumentListGridModel(TDocumentListGridModel::TGrid::Documents, this)) {
  setObjectName(QStringLiteral("Miniform"));
  setWindowTitle(Q(kCaption));
  // BuildMenus connects to XDBGrid1, TreeView1 and Button5, so Build must have created them first.
  Build();
  BuildMenus();
  // The dialog keeps one fixed size: the client's 401 by 446, plus the menu bar's own height above
  // it.
  setFixedSize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
  FSource->SetDataSource(&FModule.Dokusource);
  FGridModel->SetSourceModel(FSource);
  FSource->FollowView(XDBGrid1);
}

TMiniform::~TMiniform() {
  // The window may end while shown (the program ends under it): the main window
  // must not stay hidden.
  if (FHauptVerborgen) FHost.Hauptfenster().show();
}

void TMiniform::Build() {
  // The layout only stacks the menu bar over a fixed-size client; every control inside the client
  // is placed by absolute geometry.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  outer->addWidget(MainMenu1);
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(ClientWidth, ClientHeight);
  outer->addWidget(client);

  Edit1 = new QLineEdit(client);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setAlignment(Qt::AlignCenter);
  Edit1->setGeometry(8, 6, 385, 24);
  Edit1->setMouseTracking(true);

  // Makes a checkable button with a 5 by 12 frame over its left edge as its light. For a height of
  // 24 the frame sits at top + (24 - 12) / 2 = top + 6. The frame lets mouse events through, so
  // clicks reach the button underneath.
  const auto toggle = [client](const char* Name, const char* Caption, QRect Place) {
    auto* b = new QPushButton(Q(Caption), client);
    b->setObjectName(Q(Name));
    b->setCheckable(true);
    b->setGeometry(Place);
    auto* f = new QFrame(client);
    f->setGeometry(Place.left() + 4, Place.top() + (Place.height() - 12) / 2, 5, 12);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return std::pair{b, f};
  };
  std::tie(SpeedButton1, Panel2) = toggle("SpeedButton1", "  On Top", {8, 34, 80, 24});
  std::tie(SpeedButton2, Panel3) = toggle("SpeedButton2", "  Suche am Wortbeginn (A..Z)", {92, 34, 212, 24});
  std::tie(SpeedButton3, Panel4) = toggle("SpeedButton3", kNurFav, {308, 34, 85, 24});
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel4->setObjectName(QStringLiteral("Panel4"));

  XDBGrid1 = new QTableView(client);
  XDBGrid1->setObjectName(QStringLiteral("XDBGrid1"));
  // The count header sits under the grid, as the main window's does.
  XDBGrid1->setGeometry(8, 62, 385, 316);
  XDBGrid1->setModel(FGridModel);
  XDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  XDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  XDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  XDBGrid1->verticalHeader()->hide();
  XDBGrid1->horizontalHeader()->setSectionsClickable(true);
  // Room for two text lines plus 6 pixels, so the header can show a title with its sort mark.
  XDBGrid1->horizontalHeader()->setMinimumHeight(2 * XDBGrid1->fontMetrics().height() + 6);
  // Columns 1 and 2 are kept in the model but not shown.
  XDBGrid1->setColumnHidden(1, true);
  XDBGrid1->setColumnHidden(2, true);
  XDBGrid1->setItemDelegateForColumn(kFarbe, new TColourCellDelegate(XDBGrid1));
  XDBGrid1->setItemDelegateForColumn(kAlterPfad, new TColourCellDelegate(XDBGrid1));
  XDBGrid1->setColumnWidth(kFarbe, 17);
  XDBGrid1->setColumnWidth(kAlterPfad, 17);
  XDBGrid1->setColumnWidth(kName, 320);
  XDBGrid1->setMouseTracking(true);
  XDBGrid1->viewport()->setMouseTracking(true);
  XDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // TitleClick resets these same titles before it marks the clicked column.
  FGridModel->SetTitle(kFarbe, QStringLiteral(" "));
  FGridModel->SetTitle(kAlterPfad, QStringLiteral("x"));
  XDBGrid1Count = new QLabel(client);
  XDBGrid1Count->setObjectName(QStringLiteral("XDBGrid1Count"));
  XDBGrid1Count->setGeometry(8, 380, 385, 20);

  TreeView1 = new QTreeWidget(client);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  // The tree takes the grid's place and also covers the count label: 62 + 338 = 400, which is the
  // label's bottom (380 + 20). It is 379 wide, so Panel5 fits at 389.
  TreeView1->setGeometry(8, 62, 379, 338);
  TreeView1->setHeaderHidden(true);
  TreeView1->setSortingEnabled(false);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TreeView1->setMouseTracking(true);
  TreeView1->viewport()->setMouseTracking(true);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView1->hide();
  Panel5 = new QFrame(client);
  Panel5->setObjectName(QStringLiteral("Panel5"));
  Panel5->setGeometry(389, 62, 4, 338);
  Panel5->hide();

  const auto button = [client](const char* Name, const char* Caption, QRect Place) {
    auto* b = new QPushButton(Q(Caption), client);
    b->setObjectName(Q(Name));
    b->setGeometry(Place);
    // With autoDefault off, a QDialog does not press a focused push button on Return;
    // keyPressEvent gives Return its own meaning.
    b->setAutoDefault(false);
    return b;
  };
  Button1 = button("Button1", "Mini. ", {8, 408, 60, 30});
  Button2 = button("Button2", " Groß", {72, 408, 60, 30});
  Button3 = button("Button3", "Internet", {136, 408, 80, 30});
  Button4 = button("Button4", "   Browser", {220, 408, 85, 30});
  Button5 = button("Button5", "Rubrik Zu", {309, 408, 84, 30});
  // Button4 and Button5 are shown only in the bookmark view.
  Button4->hide();
  Button5->hide();
  // Below the visible client area, as it has always been.
  BitBtn1 = button("BitBtn1", "&Schließen", {8, ClientHeight + 10, 90, 26});

  connect(Edit1, &QLineEdit::textChanged, this, Guarded([this](const QString& Text) { Edit1Change(Text); }));
  // eventFilter clears the field on a mouse press and focuses it on a mouse move when autoselect
  // is on.
  Edit1->installEventFilter(this);
  connect(SpeedButton1, &QPushButton::clicked, this, Guarded([this] { SpeedButton1Click(); }));
  connect(SpeedButton2, &QPushButton::clicked, this, Guarded([this] { SpeedButton2Click(); }));
  connect(SpeedButton3, &QPushButton::clicked, this, Guarded([this] { SpeedButton3Click(); }));
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { showMinimized(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));
  connect(XDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          Guarded([this](int Column) { TitleClick(Column); }));
  connect(XDBGrid1, &QTableView::doubleClicked, this, Guarded([this] { FHost.startdok(); }));
  // Key events reach the view itself, but mouse moves reach its viewport, so both are filtered.
  XDBGrid1->installEventFilter(this);
  XDBGrid1->viewport()->installEventFilter(this);
  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          Guarded([this](QTreeWidgetItem* Node, QTreeWidgetItem*) { TreeView1Change(Node); }));
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, Guarded([this] { TreeView1DblClick(); }));
  TreeView1->viewport()->installEventFilter(this);
}

void TMiniform::BuildMenus() {
  const auto check = [](QMenu* Menu, const char* Name, const char* Caption, bool Checked) {
    QAction* a = Menu->addAction(Q(Caption));
    a->setObjectName(Q(Name));
    a->setCheckable(true);
    a->setChecked(Checked);
    return a;
  };
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  KeineRubrikenanzeigen1 = check(PopupMenu1, "KeineRubrikenanzeigen1", "Rubriken (Internet) anzeigen", true);
  PopupMenu1->addSeparator();
  ProgrammstartimMinifenster3 =
      check(PopupMenu1, "ProgrammstartimMinifenster3", "Programmstart im Minifenster", false);
  AutoSelect2 = check(PopupMenu1, "AutoSelect2", "Auto - Select  ", false);
  Verstecken1 = check(PopupMenu1, "Verstecken1", "Verstecken", false);
  Verstecken1->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
  Verstecken1->setVisible(false);
  // An invisible item takes no shortcut: the window takes it for the item.
  auto* shortcut = new QShortcut(Verstecken1->shortcut(), this);
  // trigger() on a checkable action flips its check first. Each Ctrl+Alt+X therefore toggles the
  // state, and VersteckenClick reads the new value.
  connect(shortcut, &QShortcut::activated, this, Guarded([this] { Verstecken1->trigger(); }));

  // The category switch is usable only while Button5 shows, which means in the bookmark view.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { KeineRubrikenanzeigen1->setEnabled(Button5->isVisible()); });
  // The requested position is in viewport coordinates, so it is mapped from the viewport to the
  // screen.
  connect(XDBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(XDBGrid1->viewport()->mapToGlobal(At)); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(At)); });

  // The checked state is minirubrikzeigen; the tree is rebuilt so categories appear or vanish at
  // once.
  connect(KeineRubrikenanzeigen1, &QAction::triggered, this, Guarded([this](bool On) {
            FHost.Einstellungen().minirubrikzeigen = On;
            Inetfavoritenmini_laden(false, true);
          }));
  // These two write into the host's settings state only; this file writes no ini entry for them.
  connect(ProgrammstartimMinifenster3, &QAction::triggered, this,
          [this](bool On) { FHost.Einstellungen().ministart = On; });
  connect(AutoSelect2, &QAction::triggered, this, [this](bool On) { FHost.Einstellungen().autoselect = On; });
  connect(Verstecken1, &QAction::triggered, this, Guarded([this] { VersteckenClick(); }));

  QMenu* settings = MainMenu1->addMenu(QStringLiteral("Einstellungen-Mini"));
  settings->setObjectName(QStringLiteral("EinstellungenMini1"));
  // Its state goes into FMini only when done runs.
  MitInternetStarten1 = check(settings, "MitInternetStarten1", "Mit Internet Starten", true);
  QMenu* reset = MainMenu1->addMenu(QStringLiteral("Reset Position"));
  reset->setObjectName(QStringLiteral("ResetPosition1"));
  PWSattelit1 = reset->addAction(QStringLiteral("Benutzer/PW - Form"));
  PWSattelit1->setObjectName(QStringLiteral("PWSattelit1"));
  MainGro1 = reset->addAction(QStringLiteral("Main Form - Groß "));
  MainGro1->setObjectName(QStringLiteral("MainGro1"));
  Beenden1 = MainMenu1->addAction(QStringLiteral("Beenden"));
  Beenden1->setObjectName(QStringLiteral("Beenden1"));
  connect(PWSattelit1, &QAction::triggered, this, Guarded([this] { PWSattelit1Click(); }));
  connect(MainGro1, &QAction::triggered, this, Guarded([this] { MainGro1Click(); }));
  connect(Beenden1, &QAction::triggered, this, Guarded([this] { BeendenClick(); }));
}

void TMiniform::Anzahl(const QString& CountText) {
  // The count text goes through std::string for MiniCountText and comes back as the label's text.
  XDBGrid1Count->setText(QString::fromStdString(app::MiniCountText(CountText.toStdString())));
}

// The view is read off Button3's caption: it reads "Dokumente" exactly while the tree is shown.
bool TMiniform::Lesezeichenansicht() const { return Button3->text() == QStringLiteral("Dokumente"); }

int TMiniform::Zeigen() {
  FormShow();
  const int result = exec();
  return result;
}

void TMiniform::FormShow() {
  TSettings& s = FHost.Einstellungen();
  KeineRubrikenanzeigen1->setChecked(s.minirubrikzeigen);
  // Word-start search is switched on at every show, whatever it was before.
  SpeedButton2->setChecked(true);
  // The main list searches as the pressed toggle says.
  FHost.WortbeginnSuche(true);
  SpeedButton3->setChecked(s.nurinetfavmini);
  Licht(Panel3, true);
  Licht(Panel4, s.nurinetfavmini);

  // The main window goes out of sight: hidden, its place kept for its return.
  QWidget& main = FHost.Hauptfenster();
  // Only the top is kept; done moves the main window back to this top at whatever x it has then.
  FMainTop = main.y();
  main.hide();
  // Tells done and the destructor that the main window must be shown again.
  FHauptVerborgen = true;

  FMini = ReadMiniWindowSettings(rtl::TIniFile(FServices.Paths.SettingsFile()));
  MitInternetStarten1->setChecked(FMini.mitinternetstarten);
  AutoSelect2->setChecked(s.autoselect);
  ProgrammstartimMinifenster3->setChecked(s.ministart);
  SpeedButton1->setChecked(FMini.isttop);

  FGridModel->SetFavouriteColour(FHost.FavoritenFarbe());
  FGridModel->SetTitle(kName, Q(kNameTitle) + " " + Q(kAufsteigend));
  move(FMini.minileft, FMini.minitop);

  FHost.katanzeigenAlle();
  // FRewriting makes Edit1Change ignore this clear; the host's search is reset by the next line
  // instead.
  FRewriting = true;
  Edit1->clear();
  FRewriting = false;
  FHost.Suchtext(QString());

  // Twice: the view stays as it was, and both the tree and the list are fresh.
  Button3Click();
  Button3Click();

  // verstecken is forced on at each show. VersteckenClick then stores the checked state, rebuilds
  // the tree and colours Panel5.
  s.verstecken = true;
  Verstecken1->setChecked(true);
  VersteckenClick();

  // When the window was left in the document view, mitinternetstarten switches it to the tree.
  if (FMini.mitinternetstarten && !Lesezeichenansicht()) Button3Click();
  ObenHalten();
  Edit1->setFocus();
}

void TMiniform::ObenHalten() {
  Licht(Panel2, FMini.isttop);
  // Runs on every activation; the comparison leaves the window's flags alone when they already
  // match FMini.isttop.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != FMini.isttop) SetStayOnTop(*this, FMini.isttop);
}

void TMiniform::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) ObenHalten();
  QDialog::changeEvent(Event);
}

void TMiniform::done(int Result) {
  // Only a shown window has a position worth saving. A second call after QDialog::done has hidden
  // the window writes nothing.
  if (isVisible()) {
    FMini.minileft = x();
    FMini.minitop = y();
    FMini.mitinternetstarten = MitInternetStarten1->isChecked();
    rtl::TIniFile ini(FServices.Paths.SettingsFile());
    WriteMiniWindowSettings(ini, FMini);
  }
  QDialog::done(Result);
  if (FHauptVerborgen) {
    // The main window comes back whichever way the window was left.
    FHauptVerborgen = false;
    QWidget& main = FHost.Hauptfenster();
    // The main list is emptied of the mini window's search before the main window returns.
    FHost.Suchtext(QString());
    main.move(main.x(), FMainTop);
    main.show();
    FHost.katanzeigenAlle();
  }
}

void TMiniform::closeEvent(QCloseEvent* Event) {
  // Closing by the window manager leaves as " Groß" does.
  Event->ignore();
  Button2Click();
}

void TMiniform::keyPressEvent(QKeyEvent* Event) {
  // Escape would leave the window without " Groß"; the window has no cancel.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  // Return opens the current document only from the grid; elsewhere it is swallowed so no button
  // fires.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    if (XDBGrid1->hasFocus()) FHost.startdok();
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TMiniform::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseMove: {
      QWidget* target = nullptr;
      if (Watched == XDBGrid1->viewport()) target = XDBGrid1;
      if (Watched == TreeView1->viewport()) target = TreeView1;
      if (Watched == Edit1) target = Edit1;
      // With autoselect on, merely moving the mouse over the grid, the tree or the search field
      // gives it the focus.
      if (target != nullptr && FHost.Einstellungen().autoselect && !target->hasFocus()) target->setFocus();
      break;
    }
    case QEvent::MouseButtonPress:
      // Clearing fires textChanged, so Edit1Change also sends the empty search to the host.
      if (Watched == Edit1) Edit1->clear();
      break;
    case QEvent::KeyPress:
      if (Watched == XDBGrid1) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          // The grid opens the document and consumes the key, so the grid itself never handles
          // this Return.
          FHost.startdok();
          return true;
        }
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TMiniform::Button3Click() {
  if (!Lesezeichenansicht()) {
    Button3->setText(QStringLiteral("Dokumente"));
    XDBGrid1->hide();
    Button4->show();
    Button5->show();
    TreeView1->show();
    Panel5->show();
    XDBGrid1Count->hide();
    // The tree is rebuilt each time the bookmark view opens.
    Inetfavoritenmini_laden(false, true);
    SpeedButton3->setText(Q(kIntFav));
  } else {
    SpeedButton3->setText(Q(kNurFav));
    Button3->setText(QStringLiteral("Internet"));
    TreeView1->hide();
    Button4->hide();
    Button5->hide();
    Panel5->hide();
    XDBGrid1->show();
    XDBGrid1Count->show();
    // The tree's selection writes the title, so the document view puts the caption back.
    setWindowTitle(Q(kCaption));
    // Through Edit1Change this clears the host's search before the documents are listed again.
    Edit1->clear();
    FHost.dokumentezeigen();
  }
}

void TMiniform::Edit1Change(const QString& Text) {
  // Ignores changes this window makes itself: FormShow's clear and the upper-casing below.
  if (FRewriting) return;
  // Only a single character is upper-cased, by the current locale. Typing "a" sets "A"; that
  // nested change is ignored, and this call goes on with "A". Longer texts are left as typed.
  if (SpeedButton2->isChecked() && Text.size() == 1) {
    const QString upper = QLocale().toUpper(Text);
    if (upper != Text) {
      FRewriting = true;
      Edit1->setText(upper);
      FRewriting = false;
    }
  }
  Edit1->setCursorPosition(static_cast<int>(Edit1->text().size()));
  // While the field holds text its background shows the indicator colour; an empty field gets its
  // default style back.
  Edit1->setStyleSheet(Edit1->text().isEmpty()
                           ? QString()
                           // Dark text: the styles' light text is unreadable on the light indicator colour.
                           : QStringLiteral("QLineEdit { background-color: %1; color: black; }")
                                 .arg(ColourOfTColor(static_cast<int>(kIndikatorAn)).name()));
  FHost.Suchtext(Edit1->text());
  Edit1->setFocus();
  Edit1->setCursorPosition(static_cast<int>(Edit1->text().size()));
}

void TMiniform::SpeedButton1Click() {
  // Kept in FMini and written to the settings file when done runs.
  FMini.isttop = SpeedButton1->isChecked();
  ObenHalten();
}

void TMiniform::SpeedButton2Click() {
  Licht(Panel3, SpeedButton2->isChecked());
  FHost.WortbeginnSuche(SpeedButton2->isChecked());
  // The clear resets the host's search through Edit1Change.
  Edit1->clear();
  Edit1->setFocus();
}

void TMiniform::SpeedButton3Click() {
  FHost.Einstellungen().nurinetfavmini = SpeedButton3->isChecked();
  if (Lesezeichenansicht()) {
    SpeedButton3->setText(Q(kIntFav));
    // The tree is rebuilt with the new favourites filter; in the document view, dokumentezeigen
    // lists by nurinetfavmini.
    Inetfavoritenmini_laden(false, true);
  } else {
    Edit1->clear();
    FHost.dokumentezeigen();
    SpeedButton3->setText(Q(kNurFav));
  }
  Licht(Panel4, SpeedButton3->isChecked());
}

// accept reaches done, which saves the settings and brings the main window back.
void TMiniform::Button2Click() { accept(); }

void TMiniform::BeendenClick() {
  Button2Click();
  // The main window closes once the modal loop has ended.
  QWidget* main = &FHost.Hauptfenster();
  // done has already shown the main window again when the posted close reaches it.
  QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
}

void TMiniform::BitBtn1Click() {
  // Applies the host's ontop setting to the main window, and restores this window from minimised.
  SetStayOnTop(FHost.Hauptfenster(), FHost.Einstellungen().ontop);
  if (isMinimized()) showNormal();
}

void TMiniform::MainGro1Click() {
  // Without a settings file nothing is reset and no message is shown.
  if (!std::filesystem::exists(FServices.Paths.SettingsFile())) return;
  rtl::TIniFile ini(FServices.Paths.SettingsFile());
  ResetMainWindowPlace(ini);
  FHost.Hauptfenster().move(300, 300);
  // Keeps done from moving the main window back to its old top: on leaving, it ends at (300, 300).
  FMainTop = 300;
  FServices.Prompter.Information("Die Position der Main Form - Groß  wurde resettet");
}

void TMiniform::PWSattelit1Click() {
  if (!std::filesystem::exists(FServices.Paths.SettingsFile())) return;
  rtl::TIniFile ini(FServices.Paths.SettingsFile());
  ResetCredentialsWindowPlace(ini);
  FServices.Prompter.Information("Die Position der Benutzer/PW - Form wurde resettet");
}

void TMiniform::VersteckenClick() {
  FHost.Einstellungen().verstecken = Verstecken1->isChecked();
  Inetfavoritenmini_laden(false, true);
  // Panel5 shows kIndikatorAn while entries are hidden and kVersteckenAus otherwise.
  Faerben(Panel5, FHost.Einstellungen().verstecken ? kIndikatorAn : kVersteckenAus);
}

void TMiniform::TitleClick(int Column) {
  // Sorting is ignored without a database connection, and for the two hidden columns.
  if (!FModule.ZDXDatabase1.Connected()) return;
  if (Column != kFarbe && Column != kAlterPfad && Column != kName) return;
  FGridModel->SetTitle(kFarbe, QStringLiteral(" "));
  FGridModel->SetTitle(kAlterPfad, QStringLiteral("x"));
  FGridModel->SetTitle(kName, Q(kNameTitle));
  const QString field = FGridModel->FieldNames()[Column];
  const bool same = field.compare(FHost.SortColumn(), Qt::CaseInsensitive) == 0;
  // Clicking the sorted column flips its direction; another column keeps the current direction.
  // Sorted by name ascending, a click on the name gives "Dokumenten-Name ▼". A following click on
  // the colour column keeps descending and shows "▼" there.
  const bool ascending = same ? !FHost.SortAscending() : FHost.SortAscending();
  const QString mark = Q(ascending ? kAufsteigend : kAbsteigend);
  FGridModel->SetTitle(Column, Column == kName ? Q(kNameTitle) + " " + mark : mark);
  FHost.Sortieren(field, ascending);
}

void TMiniform::Inetfavoritenmini_laden(bool /*aufgeklappt*/, bool /*nummersortierung*/) {
  const TSettings& s = FHost.Einstellungen();
  // The blocker keeps clear and insertion from firing TreeView1Change, so FAuswahl is reset by
  // hand below.
  const QSignalBlocker quiet(TreeView1);
  TreeView1->clear();
  FAuswahl = {};
  // Panel5 is coloured before the connection check, so it is right even when the tree stays empty.
  Faerben(Panel5, s.verstecken ? kIndikatorAn : kVersteckenAus);
  if (!FModule.ZDXDatabase1.Connected()) return;
  const bool favourites = SpeedButton3->isChecked();
  const std::vector<TBookmarkTreeCategory> tree =
      MiniLesezeichen(FModule.miniinetkatquery, FModule.miniinetadressquery, {s.verstecken, favourites});

  auto* root = new QTreeWidgetItem(TreeView1, {Q(kWurzel)});
  root->setData(0, kKindRole, kWurzelKnoten);
  QTreeWidgetItem* collector = nullptr;
  // Without categories, one collector node under the root holds every entry. It carries no id, so
  // selecting it gives RubrikID 0 in TreeView1Change.
  if (!s.minirubrikzeigen) {
    collector = new QTreeWidgetItem(root, {favourites ? QStringLiteral("Internet Favoriten")
                                                      : QStringLiteral("Alle meine Internet Lesezeichen")});
    collector->setData(0, kKindRole, kSammelKnoten);
  }
  for (const TBookmarkTreeCategory& category : tree) {
    QTreeWidgetItem* parent = collector;
    if (s.minirubrikzeigen) {
      parent = new QTreeWidgetItem(root, {Q(category.Name)});
      parent->setData(0, kKindRole, kSammelKnoten);
      parent->setData(0, kIdRole, category.ID_Ikat);
    }
    for (const TBookmarkTreeEntry& entry : category.Entries) {
      auto* node = new QTreeWidgetItem(parent, {Q(entry.Name)});
      node->setData(0, kKindRole, kEintragKnoten);
      node->setData(0, kIdRole, entry.ID);
      // Entries keep their real category id even under the collector, where the parent's text is
      // the collector's caption.
      node->setData(0, kRubrikIdRole, category.ID_Ikat);
    }
  }
  // The tree ends fully expanded, which matches the "Rubrik Zu" caption set next.
  TreeView1->collapseAll();
  TreeView1->expandAll();
  Button5->setText(QStringLiteral("Rubrik Zu"));
}

QString TMiniform::BrowserPraefix(const char* Abstand) const {
  const QString name = BrowserName(FHost.Browser());
  // For button 1 and "    " this gives "Microsoft Edge:    "; for buttons 3 and 4 it is empty.
  return name.isEmpty() ? QString() : name + Q(Abstand);
}

void TMiniform::TreeView1Change(QTreeWidgetItem* Node) {
  // The selection is emptied on every change, so a category or the root leaves no address behind.
  FAuswahl = {};
  if (Node == nullptr) return;
  const QString prefix = BrowserPraefix("    ");
  switch (Node->data(0, kKindRole).toInt()) {
    case kEintragKnoten:
      FAuswahl.RubrikID = Node->data(0, kRubrikIdRole).toInt();
      // In collector mode this is the collector's caption, not the category's name.
      FAuswahl.Rubrik = Node->parent()->text(0).toStdString();
      FAuswahl.AdresseID = Node->data(0, kIdRole).toInt();
      FAuswahl.Adresse = Node->text(0).toStdString();
      setWindowTitle(prefix + Node->text(0));
      break;
    case kSammelKnoten:
      FAuswahl.RubrikID = Node->data(0, kIdRole).toInt();
      FAuswahl.Rubrik = Node->text(0).toStdString();
      // The category named by kEingebauteRubrik shows only the browser prefix as the title.
      setWindowTitle(Node->text(0) == Q(kEingebauteRubrik) ? prefix : prefix + Node->text(0));
      break;
    default:
      setWindowTitle(prefix);
      break;
  }
}

void TMiniform::TreeView1DblClick() {
  // Only a selection that IstAdresse accepts is opened; this window is passed as the owner.
  if (!FAuswahl.IstAdresse()) return;
  FHost.EintragOeffnen(FAuswahl.AdresseID, *this);
}

void TMiniform::Button4Click() {
  const int now = FHost.Browser();
  // The cycle covers only buttons 0 to 2; while the host has button 3 or 4, nothing changes. From
  // 2 the next is (2 + 1) % 3 = 0.
  if (now > 2) return;
  const int next = (now + 1) % 3;
  FHost.BrowserDruecken(next);
  setWindowTitle(BrowserPraefix("   "));
}

void TMiniform::Button5Click() {
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  // The tree has no root when Inetfavoritenmini_laden returned without a database connection.
  if (root == nullptr) return;
  // The caption tracks the state: "Rubrik Zu" closes every category and leaves the root open; the
  // other caption expands everything again.
  if (Button5->text() == QStringLiteral("Rubrik Zu")) {
    TreeView1->collapseAll();
    root->setExpanded(true);
    Button5->setText(QStringLiteral("Rubrik Auf"));
  } else {
    root->setExpanded(false);
    TreeView1->expandAll();
    Button5->setText(QStringLiteral("Rubrik Zu"));
  }
}
