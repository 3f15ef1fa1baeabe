/*
 * Shows the bookmark catalogue as a three-level tree (a root, then categories, then entries), with
 * an edit area beneath it and reorder buttons beside it. Inetfavoriten_laden rebuilds the tree
 * from the store, and TreeView1Change turns the current node into FAuswahl. The context-menu
 * actions read FAuswahl to toggle flags in the store or to open the edit area, and Button17Click
 * saves an edit and reloads the tree. No field holds the mode: it is read back from the tree's
 * geometry (its top for the edit modes, its left for reorder mode), so SetModus and
 * SpeedButton12Click must set exactly those values. While FBaut is set, selection handling is
 * suppressed during rebuilds.
 */
#include "app/ui/BookmarkPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <cstddef>
#include <iterator>

#include "app/core/AppServices.h"
#include "app/core/BookmarkStore.h"
#include "app/core/BookmarkTexts.h"
#include "app/core/Settings.h"
#include "app/ui/MenuImages.h"
#include "app/ui/PasswordField.h"
#include "app/ui/QtText.h"
#include "app/ui/favrubrikunit.h"
#include "platform/rtl/Exception.h"

namespace {

namespace texts = bookmarktexts;

// What a node stands for, kept in its data.
enum TKnoten { kWurzel = 0, kRubrik = 1, kAdresse = 2 };
// Item data roles: the kind of node, its database ID, and for a category its Kategorie_id.
// UserRole + 3, used without a name, holds a category's stored open state.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kKennungRole = Qt::UserRole + 2;

// Geometry of the tree in each mode.
constexpr int kLinksNormal = 4, kBreiteNormal = 609;
// Reorder mode moves the tree 92 pixels to the right and narrows it by 93. That leaves room for
// Label11 and the Hoch/Runter buttons, which span x 4 to 92.
constexpr int kLinksReihenfolge = 96, kBreiteReihenfolge = 516;
// Only the top and the height change between the edit modes, and the bottom stays near 441 (4+437,
// 61+380, 205+234=439). ImNormalModus and eventFilter compare the tree's y against these tops.
constexpr int kObenNormal = 4, kHoeheNormal = 437;
constexpr int kObenRubrik = 61, kHoeheRubrik = 380;
constexpr int kObenAdresse = 205, kHoeheAdresse = 234;

constexpr const char* kAdresseLabel10 = "Internetadresse (STRG + V, oder manuell)";
constexpr const char* kProgrammLabel10 = "Pfad eintragen >>>  Klick ins Feld";

// Colour is read as 0x00BBGGRR, with red in the low byte: 0x0000FF gives red 255, green 0, blue 0.
// The raw value is also kept in the "Color" property.
void Faerben(QFrame* Panel, unsigned Colour) {
  QPalette p = Panel->palette();
  p.setColor(QPalette::Window, QColor(Colour & 0xFF, (Colour >> 8) & 0xFF, (Colour >> 16) & 0xFF));
  Panel->setPalette(p);
  Panel->setProperty("Color", Colour);
}

// Makes a 5x12 colour bar that sits over the left edge of a toggle button and starts switched off.
QFrame* Indikator(QWidget* Parent, const char* Name, int X, int Y) {
  auto* f = new QFrame(Parent);
  f->setObjectName(Name);
  f->setAutoFillBackground(true);
  f->setGeometry(X, Y, 5, 12);
  Faerben(f, kIndikatorAus);
  return f;
}

QAction* Eintrag(QMenu* Menu, const char* Name, const char* Caption) {
  QAction* a = Menu->addAction(Q(Caption));
  a->setObjectName(Name);
  return a;
}

// The index is kept as the "ImageIndex" property alongside the icon taken from MenuImage.
void Bild(QAction* Action, int Index) {
  Action->setProperty("ImageIndex", Index);
  Action->setIcon(MenuImage(Index));
}

}  // namespace

TBookmarkPanel::TBookmarkPanel(TBookmarkStore& Store, TAppServices& Services, TSettings& Settings,
                               Tfavform& Favform, TSatelitenform& Satelitenform, TBookmarkPanelOptions Options,
                               QWidget* Parent)
    : QWidget(Parent),
      FStore(Store),
      FServices(Services),
      FSettings(Settings),
      FOptions(std::move(Options)),
      FFavform(Favform),
      FSatelitenform(Satelitenform) {
  setObjectName("Panel11");
  setFixedSize(617, 514);

  // These helpers create child controls owned by the panel at fixed pixel positions, 16 high for
  // labels, 24 for edits and 26 for buttons.
  auto label = [this](const char* Name, const char* Caption, int X, int Y, int W) {
    auto* l = new QLabel(Q(Caption), this);
    l->setObjectName(Name);
    l->setGeometry(X, Y, W, 16);
    return l;
  };
  auto edit = [this](const char* Name, int X, int Y, int W) {
    auto* e = new QLineEdit(this);
    e->setObjectName(Name);
    e->setGeometry(X, Y, W, 24);
    return e;
  };
  auto button = [this](const char* Name, const char* Caption, int X, int Y, int W) {
    auto* b = new QPushButton(Q(Caption), this);
    b->setObjectName(Name);
    b->setGeometry(X, Y, W, 26);
    return b;
  };

  // The edit area, behind the tree in normal mode.
  Label9 = label("Label9", texts::kNeueRubrik, 8, 2, 400);
  Edit5 = edit("Edit5", 8, 20, 400);
  Button17 = button("Button17", "Speichern", 416, 19, 90);
  Button18 = button("Button18", "Verwerfen", 512, 19, 90);
  Label10 = label("Label10", kAdresseLabel10, 8, 50, 590);
  Edit6 = edit("Edit6", 8, 68, 595);
  CheckBox1 = new QCheckBox(QStringLiteral("Programmstart Einrichten"), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(8, 98, 250, 20);
  CheckBox2 = new QCheckBox(QStringLiteral("Mit Benutzer und PW"), this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(270, 98, 250, 20);
  Label12 = label("Label12", "Benutzer:", 8, 126, 70);
  Edit7 = edit("Edit7", 80, 122, 220);
  Label13 = label("Label13", "Password:", 310, 126, 70);
  Edit8 = edit("Edit8", 380, 122, 223);
  ShowAsStars(*Edit8);
  Button22 = button("Button22", "Browser", 8, 160, 80);
  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName("ComboBox2");
  // The names are in the same order as the browser toggle buttons, and an entry's Brow is used as
  // an index into this list.
  ComboBox2->addItems({"Chrome", "Edge", "FireFox", "Brave", "AVG"});
  ComboBox2->setGeometry(94, 160, 150, 26);
  ComboBox2->setCurrentIndex(0);
  Button23 = button("Button23", "Browser", 250, 160, 80);

  // Beside the tree in reorder mode.
  Label11 = label("Label11", "", 4, 10, 88);
  // Hoch, Runter and Label11 stay hidden until reorder mode is switched on.
  Button19 = button("Button19", "Hoch", 4, 40, 88);
  Button20 = button("Button20", "Runter", 4, 72, 88);
  for (QWidget* w : {static_cast<QWidget*>(Label11), static_cast<QWidget*>(Button19),
                     static_cast<QWidget*>(Button20)}) {
    w->hide();
  }

  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TreeView1->setAllColumnsShowFocus(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setExpandsOnDoubleClick(false);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView1->setMouseTracking(true);
  // The filter on the viewport lets a click in the tree discard an open edit and lets mouse
  // movement give the tree focus; see eventFilter.
  TreeView1->viewport()->installEventFilter(this);
  TreeView1->setGeometry(kLinksNormal, kObenNormal, kBreiteNormal, kHoeheNormal);
  // Raised so that at its normal top of 4 the tree covers the edit area placed underneath it.
  TreeView1->raise();

  // The row below the tree.
  Button16 = button("Button16", "Alle Auf", 4, 448, 80);
  Button21 = button("Button21", "M", 88, 448, 30);
  // A click restores the saved open states; the context menu offers to save them.
  Button21->setContextMenuPolicy(Qt::CustomContextMenu);
  auto toggle = [this](const char* Name, const char* Caption, int X, int Y, int W) {
    auto* b = new QToolButton(this);
    b->setObjectName(Name);
    b->setText(Q(Caption));
    b->setCheckable(true);
    b->setGeometry(X, Y, W, 26);
    return b;
  };
  SpeedButton12 = toggle("SpeedButton12", "  Verschieben", 124, 448, 110);
  Panel13 = Indikator(this, "Panel13", 128, 455);
  SpeedButton13 = toggle("SpeedButton13", "  Internet Fav.", 240, 448, 120);
  Panel14 = Indikator(this, "Panel14", 244, 455);
  Panel12 = Indikator(this, "Panel12", 370, 455);

  FBrowserGroup = new QButtonGroup(this);
  // The group is exclusive, so checking one browser button unchecks the others. Button IDs 0 to 4
  // index FSettings.browser and FBrowserButtons, and WelcherBrowser reports them one-based.
  FBrowserGroup->setExclusive(true);
  const char* const names[kBrowserAnzahl] = {"SpeedButton9", "SpeedButton10", "SpeedButton11", "SpeedButton14",
                                             "SpeedButton15"};
  const char* const captions[kBrowserAnzahl] = {"Chrome", "Edge", "FireFox", "Brave", "AVG"};
  for (int i = 0; i < kBrowserAnzahl; ++i) {
    // The buttons sit 100 pixels apart, so the fifth one starts at x 404.
    FBrowserButtons[i] = toggle(names[i], captions[i], 4 + i * 100, 482, 96);
    FBrowserGroup->addButton(FBrowserButtons[i], i);
  }
  FBrowserButtons[0]->setChecked(true);

  Favoritenpopup = new QMenu(this);
  Favoritenpopup->setObjectName("Favoritenpopup");
  NeueRubrik1 = Eintrag(Favoritenpopup, "NeueRubrik1", "Neue Rubrik");
  RubrikalsFavorit1 = Eintrag(Favoritenpopup, "RubrikalsFavorit1", "Rubrik als Favorit");
  Rubriknamendern1 = Eintrag(Favoritenpopup, "Rubriknamendern1", "Rubrik-Name Ändern");
  Rubrikverstecken1 = Eintrag(Favoritenpopup, "Rubrikverstecken1", "Rubrik verstecken");
  Favoritenpopup->addSeparator();
  NeueInternetadresse1 = Eintrag(Favoritenpopup, "NeueInternetadresse1", "Neue Internetadresse / Programm");
  ndernInternetadresseProgramm1 =
      Eintrag(Favoritenpopup, "ndernInternetadresseProgramm1", "Ändern - Internetadresse / Programm");
  AlsInternetFavorit1 = Eintrag(Favoritenpopup, "AlsInternetFavorit1", "Als Internet Favorit");
  AdresseVerschiebennachRubrik1 =
      Eintrag(Favoritenpopup, "AdresseVerschiebennachRubrik1", "Adresse Verschieben nach Rubrik");
  Adresseverstecken1 = Eintrag(Favoritenpopup, "Adresseverstecken1", "Adresse verstecken");
  EintragLschen1 = Eintrag(Favoritenpopup, "EintragLschen1", "Eintrag Löschen");
  Mempopup = new QMenu(this);
  Mempopup->setObjectName("Mempopup");
  SaveMemory1 = Eintrag(Mempopup, "SaveMemory1", "Save Memory");

  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Node) { TreeView1Change(Node); });
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1DblClick(); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    FavoritenpopupPopup();
    Favoritenpopup->popup(TreeView1->viewport()->mapToGlobal(At));
  });
  connect(NeueRubrik1, &QAction::triggered, this, [this] { NeueRubrik1Click(); });
  // Each toggle action changes one flag in the store and then rebuilds the whole tree, which
  // clears the selection.
  connect(RubrikalsFavorit1, &QAction::triggered, this, [this] {
    FStore.KatInetFavoritUmschalten(FAuswahl.RubrikID);
    Inetfavoriten_laden();
  });
  connect(Rubriknamendern1, &QAction::triggered, this, [this] { Rubriknamendern1Click(); });
  connect(Rubrikverstecken1, &QAction::triggered, this, [this] {
    FStore.RubrikVersteckenUmschalten(FAuswahl.RubrikID);
    Inetfavoriten_laden();
  });
  connect(NeueInternetadresse1, &QAction::triggered, this, [this] { NeueInternetadresse1Click(); });
  connect(ndernInternetadresseProgramm1, &QAction::triggered, this, [this] { ndernInternetadresseProgramm1Click(); });
  connect(AlsInternetFavorit1, &QAction::triggered, this, [this] {
    FStore.InetFavoritUmschalten(FAuswahl.AdresseID);
    Inetfavoriten_laden();
  });
  connect(AdresseVerschiebennachRubrik1, &QAction::triggered, this, [this] { AdresseVerschiebennachRubrik1Click(); });
  connect(Adresseverstecken1, &QAction::triggered, this, [this] {
    FStore.AdresseVersteckenUmschalten(FAuswahl.AdresseID);
    Inetfavoriten_laden();
  });
  connect(EintragLschen1, &QAction::triggered, this, [this] { EintragLschen1Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
  connect(Button18, &QPushButton::clicked, this, [this] { Verwerfen(); });
  connect(Button19, &QPushButton::clicked, this, [this] { HochRunter(true); });
  connect(Button20, &QPushButton::clicked, this, [this] { HochRunter(false); });
  connect(Button22, &QPushButton::clicked, this, [this] {
    const int i = ComboBox2->currentIndex();
    // Steps back with wrap-around: index 0 goes to 4, and so does -1 (no item).
    ComboBox2->setCurrentIndex(i <= 0 ? kBrowserAnzahl - 1 : i - 1);
  });
  connect(Button23, &QPushButton::clicked, this, [this] {
    const int i = ComboBox2->currentIndex();
    // Steps forward with wrap-around: index 4 goes back to 0.
    ComboBox2->setCurrentIndex(i >= kBrowserAnzahl - 1 ? 0 : i + 1);
  });
  connect(SpeedButton12, &QToolButton::clicked, this, [this] { SpeedButton12Click(); });
  connect(SpeedButton13, &QToolButton::clicked, this, [this] { SpeedButton13Click(); });
  connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
  connect(Button21, &QPushButton::clicked, this, [this] { Button21Click(); });
  connect(Button21, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { Mempopup->popup(Button21->mapToGlobal(At)); });
  connect(SaveMemory1, &QAction::triggered, this, [this] { SaveMemory1Click(); });
  // These filters send Enter presses and the click that opens the file picker through eventFilter.
  Edit5->installEventFilter(this);
  Edit6->installEventFilter(this);
  // Tab (and Enter in the name field) runs through the form as it reads: the
  // name, the address and what belongs to the entry, then the two buttons, then
  // the tree and the row below it.
  QWidget* chain[] = {Edit5,     Edit6,     CheckBox1, CheckBox2, Edit7,    Edit8,   Button22,
                      ComboBox2, Button23,  Button17,  Button18,  TreeView1, Button16, Button21,
                      SpeedButton12, SpeedButton13};
  // Each widget is linked to the one after it, giving a single tab chain in array order.
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
  // Runs before the tree has any data, and disables the edit-area controls that lie under the tree
  // in normal mode.
  SetModus(TModus::Normal);
  EinstellungenAnzeigen();
}

TBookmarkPanel::~TBookmarkPanel() = default;

// Returns the first item, in preorder over the whole tree, whose text equals SucheItem. It returns
// null for a null tree, an empty text or no match.
QTreeWidgetItem* TBookmarkPanel::TreeItemSuchen(QTreeWidget* TV, const QString& SucheItem) {
  if (TV == nullptr || SucheItem.isEmpty()) return nullptr;
  for (QTreeWidgetItemIterator it(TV); *it != nullptr; ++it) {
    if ((*it)->text(0) == SucheItem) return *it;
  }
  return nullptr;
}

// Both flags are ignored; the store filters by the settings' hide and internet-favourite flags.
void TBookmarkPanel::Inetfavoriten_laden(bool /*nichtamstart*/, bool /*selbstbestimmt*/) {
  const auto tree = FStore.Inetfavoriten_laden({FSettings.verstecken, FSettings.nurinetfav});
  // FBaut stays set while items are cleared and added, so the currentItemChanged signals of the
  // rebuild leave FAuswahl alone. The single explicit TreeView1Change(nullptr) afterwards then
  // clears the selection.
  FBaut = true;
  TreeView1->clear();
  auto* root = new QTreeWidgetItem(TreeView1, {QStringLiteral("Meine Lesezeichen")});
  root->setData(0, kKindRole, kWurzel);
  for (const TBookmarkTreeCategory& c : tree) {
    auto* node = new QTreeWidgetItem(root, {Q(c.Name)});
    node->setData(0, kKindRole, kRubrik);
    node->setData(0, kIdRole, c.ID_Ikat);
    node->setData(0, kKennungRole, c.IKategorie_id);
    // The open state read from the store is kept on the node for GespeicherteZustaende.
    node->setData(0, Qt::UserRole + 3, c.geoeffnet);
    for (const TBookmarkTreeEntry& e : c.Entries) {
      auto* leaf = new QTreeWidgetItem(node, {Q(e.Name)});
      leaf->setData(0, kKindRole, kAdresse);
      leaf->setData(0, kIdRole, e.ID);
    }
  }
  TreeView1->setCurrentItem(nullptr);
  FBaut = false;
  TreeView1Change(nullptr);
  TreeView1->collapseAll();
  root->setExpanded(true);
  // The stored open states are reapplied only while Button16 offers "Alle Auf".
  if (Button16->text() == QStringLiteral("Alle Auf")) GespeicherteZustaende(false);
}

// Uses the same FBaut guard as the rebuild, followed by one explicit clearing of the selection.
void TBookmarkPanel::BaumLeeren() {
  FBaut = true;
  TreeView1->clear();
  FBaut = false;
  TreeView1Change(nullptr);
}

// With FrischGelesen false, each node's state stored at build time is used. With true, the store
// is asked again for each category, and a missing category counts as closed. Nodes are only ever
// opened here, never closed, so callers collapse the tree first.
void TBookmarkPanel::GespeicherteZustaende(bool FrischGelesen) {
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  if (root == nullptr) return;
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* node = root->child(i);
    bool open = node->data(0, Qt::UserRole + 3).toBool();
    if (FrischGelesen) {
      const auto c = FStore.Rubrik(node->data(0, kIdRole).toInt());
      open = c && c->geoeffnet;
    }
    if (open) node->setExpanded(true);
  }
}

// Keeps reorder mode's left and width while changing the top and height, so the two modes combine:
// an address edit in reorder mode places the tree at (96, 205) with size 516x234.
void TBookmarkPanel::SetModus(TModus Modus) {
  const int left = ImReihenfolgeModus() ? kLinksReihenfolge : kLinksNormal;
  const int width = ImReihenfolgeModus() ? kBreiteReihenfolge : kBreiteNormal;
  switch (Modus) {
    case TModus::Normal:
      TreeView1->setGeometry(left, kObenNormal, width, kHoeheNormal);
      break;
    case TModus::Rubrik:
      TreeView1->setGeometry(left, kObenRubrik, width, kHoeheRubrik);
      break;
    case TModus::Adresse:
      TreeView1->setGeometry(left, kObenAdresse, width, kHoeheAdresse);
      break;
  }
  // Leaving an edit forgets the row being edited and clears the password field, so the password
  // does not stay in the hidden control.
  if (Modus == TModus::Normal) {
    FEditID = 0;
    Edit8->clear();
  }
  // What the tree covers in a mode takes no focus and no key: Tab must not reach a
  // field the user cannot see, nor Space a hidden "Speichern".
  for (QWidget* w : {static_cast<QWidget*>(Edit5), static_cast<QWidget*>(Button17), static_cast<QWidget*>(Button18)})
    w->setEnabled(Modus != TModus::Normal);
  for (QWidget* w : {static_cast<QWidget*>(Edit6), static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                     static_cast<QWidget*>(Edit7), static_cast<QWidget*>(Edit8), static_cast<QWidget*>(Button22),
                     static_cast<QWidget*>(ComboBox2), static_cast<QWidget*>(Button23)})
    w->setEnabled(Modus == TModus::Adresse);
}

// Each mode is read back from the geometry, so setting any other y or x on TreeView1 changes what
// these report.
bool TBookmarkPanel::ImNormalModus() const { return TreeView1->y() == kObenNormal; }
bool TBookmarkPanel::ImReihenfolgeModus() const { return TreeView1->x() == kLinksReihenfolge; }

void TBookmarkPanel::TreeView1Change(QTreeWidgetItem* Node) {
  if (FBaut) return;
  // A selection change ends an open edit as "Verwerfen" does: the edit belongs to
  // the row it was started on.
  if (!ImNormalModus()) Verwerfen();
  // FAuswahl is reset first, so no node, the root, or a node of unknown kind leaves no selection.
  FAuswahl = {};
  Label11->clear();
  if (Node == nullptr) return;
  const int kind = Node->data(0, kKindRole).toInt();
  if (kind == kAdresse) {
    // An entry's category comes from its parent node, which in the tree built by
    // Inetfavoriten_laden is a category node.
    FAuswahl.RubrikID = Node->parent()->data(0, kIdRole).toInt();
    FAuswahl.Rubrik = Node->parent()->text(0).toStdString();
    FAuswahl.AdresseID = Node->data(0, kIdRole).toInt();
    FAuswahl.Adresse = Node->text(0).toStdString();
    Label11->setText(QStringLiteral("Adresse"));
    // Checks the browser button that BrowserDerAdresse picks for the entry; a negative result
    // leaves the current button as it is.
    if (const auto entry = FStore.Adresse(FAuswahl.AdresseID)) {
      const int button = BrowserDerAdresse(*entry);
      if (button >= 0) FBrowserButtons[static_cast<std::size_t>(button)]->setChecked(true);
    }
  } else if (kind == kRubrik) {
    FAuswahl.RubrikID = Node->data(0, kIdRole).toInt();
    FAuswahl.Rubrik = Node->text(0).toStdString();
    // The built-in category gets no "Rubrik" label, so HochRunter, which tests that label, never
    // moves it.
    if (Node->data(0, kKennungRole).toInt() != kEingebauteRubrikKennung) Label11->setText(QStringLiteral("Rubrik"));
  }
}

void TBookmarkPanel::TreeView1DblClick() {
  // A double-click opens an entry only while the tree is at its normal left edge; in reorder mode
  // its x is 96.
  if (!FAuswahl.IstAdresse() || TreeView1->x() > 5) return;
  EintragOeffnen(FAuswahl.AdresseID);
}

void TBookmarkPanel::EintragOeffnen(int ID, QWidget* Owner) {
  const int button = FBrowserGroup->checkedId();
  // checkedId is -1 when no browser button is checked, and an empty browser text is passed in that
  // case.
  const std::string browser = button >= 0 ? FSettings.browser[static_cast<std::size_t>(button)] : std::string();
  if (AdresseOeffnen(FStore, ID, browser, FServices.Launcher, FServices.Prompter, FOptions.Lookup)) {
    FSatelitenform.Zeigen(ID, Owner);
    // Closing the credentials window ends the selection.
    if (QTreeWidgetItem* root = TreeView1->topLevelItem(0); root != nullptr && isVisible()) {
      TreeView1->setCurrentItem(root);
    }
  }
}

void TBookmarkPanel::FavoritenpopupPopup() {
  // Opening the menu first leaves reorder mode, unchecking the toggle and running its handler so
  // the layout follows.
  if (ImReihenfolgeModus()) {
    SpeedButton12->setChecked(false);
    SpeedButton12Click();
  }
  // These three stay enabled whatever is selected; ndernInternetadresseProgramm1Click itself does
  // nothing without an entry.
  for (QAction* a : {NeueRubrik1, NeueInternetadresse1, ndernInternetadresseProgramm1}) a->setEnabled(true);
  if (FAuswahl.IstAdresse()) {
    const auto entry = FStore.Adresse(FAuswahl.AdresseID);
    const bool favourite = entry && entry->InetFavorit;
    AlsInternetFavorit1->setEnabled(true);
    AlsInternetFavorit1->setText(favourite ? QStringLiteral("Kein Internet Favorit mehr")
                                           : QStringLiteral("Als Internet Favorit setzen"));
    Bild(AlsInternetFavorit1, favourite ? 18 : 19);
    RubrikalsFavorit1->setEnabled(false);
    // The hide toggles are offered only while FSettings.verstecken is off.
    Adresseverstecken1->setVisible(!FSettings.verstecken);
    Adresseverstecken1->setEnabled(true);
    const bool hidden = entry && entry->Favversteckt;
    Adresseverstecken1->setText(hidden ? QStringLiteral("Adresse nicht mehr verstecken")
                                       : QStringLiteral("Adresse verstecken"));
    Bild(Adresseverstecken1, hidden ? 19 : 18);
    AdresseVerschiebennachRubrik1->setEnabled(true);
    EintragLschen1->setEnabled(true);
    Rubriknamendern1->setEnabled(false);
    Rubrikverstecken1->setVisible(false);
  } else if (FAuswahl.IstRubrik()) {
    const auto category = FStore.Rubrik(FAuswahl.RubrikID);
    AdresseVerschiebennachRubrik1->setEnabled(false);
    EintragLschen1->setEnabled(false);
    AlsInternetFavorit1->setEnabled(false);
    Rubriknamendern1->setEnabled(true);
    Rubrikverstecken1->setVisible(!FSettings.verstecken);
    Rubrikverstecken1->setEnabled(true);
    const bool hidden = category && category->versteckt;
    Rubrikverstecken1->setText(hidden ? QStringLiteral("Rubrik nicht mehr verstecken")
                                      : QStringLiteral("Rubrik verstecken"));
    Bild(Rubrikverstecken1, hidden ? 19 : 18);
    Adresseverstecken1->setVisible(false);
    const bool favourite = category && category->KatInetFavorit;
    RubrikalsFavorit1->setEnabled(true);
    RubrikalsFavorit1->setText(favourite ? QStringLiteral("Rubrik ist kein Favorit mehr")
                                         : QStringLiteral("Rubrik als Favorit setzen"));
    Bild(RubrikalsFavorit1, favourite ? 18 : 19);
  } else {
    // With nothing or the root selected, every action bound to a row is disabled and both hide
    // toggles are hidden.
    for (QAction* a : {AdresseVerschiebennachRubrik1, EintragLschen1, Rubriknamendern1, AlsInternetFavorit1,
                       RubrikalsFavorit1}) {
      a->setEnabled(false);
    }
    Adresseverstecken1->setVisible(false);
    Rubrikverstecken1->setVisible(false);
  }
}

void TBookmarkPanel::NeueRubrik1Click() {
  Label9->setText(Q(texts::kNeueRubrik));
  SetModus(TModus::Rubrik);
  // FEditID 0 marks a new category, so Button17Click inserts instead of renaming.
  FEditID = 0;
  Edit5->clear();
  Edit5->setFocus();
}

void TBookmarkPanel::Rubriknamendern1Click() {
  Label9->setText(Q(texts::kRubrikUmbenennen));
  SetModus(TModus::Rubrik);
  // FEditID stays 0 unless a category is selected, and Button17Click renames only with a non-zero
  // ID.
  FEditID = FAuswahl.IstRubrik() ? FAuswahl.RubrikID : 0;
  Edit5->setText(Q(FAuswahl.Rubrik));
  Edit5->setFocus();
}

void TBookmarkPanel::NeueInternetadresse1Click() {
  // For entries, FNeuerEintrag (not FEditID) decides between insert and change in Button17Click.
  FNeuerEintrag = true;
  Label9->setText(Q(texts::kNeueAdresse));
  SetModus(TModus::Adresse);
  FEditID = 0;
  for (QLineEdit* e : {Edit5, Edit6, Edit7, Edit8}) e->clear();
  for (QCheckBox* c : {CheckBox1, CheckBox2}) {
    c->setVisible(true);
    c->setChecked(false);
  }
  // The handlers are called directly because setChecked does not emit clicked. They reset the
  // labels and hide the credential fields.
  CheckBox1Click();
  CheckBox2Click();
  Edit5->setFocus();
}

void TBookmarkPanel::ndernInternetadresseProgramm1Click() {
  // Without an entry (nothing or a category selected, or the entry gone) there is
  // no row to change: an edit area opened on none would let "Speichern" drop what
  // the user typed without a word, so nothing happens.
  const auto entry = FAuswahl.IstAdresse() ? FStore.Adresse(FAuswahl.AdresseID) : std::nullopt;
  if (!entry) return;
  FNeuerEintrag = false;
  SetModus(TModus::Adresse);
  FEditID = entry->ID;
  Edit5->setText(Q(entry->Inetadressename));
  Edit6->setText(Q(entry->Inetadresse));
  CheckBox1->setVisible(true);
  CheckBox2->setVisible(true);
  CheckBox1->setChecked(entry->istprogramm);
  CheckBox2->setChecked(entry->mitpwstarten);
  CheckBox1Click();
  CheckBox2Click();
  // Filled only after CheckBox2Click, which clears the user name and password fields.
  Edit7->setText(Q(entry->Benutzer));
  Edit8->setText(Q(entry->Password));
  // A stored browser index outside 0 to 4 falls back to the first browser.
  ComboBox2->setCurrentIndex(entry->Brow >= 0 && entry->Brow < kBrowserAnzahl ? entry->Brow : 0);
}

void TBookmarkPanel::CheckBox1Click() {
  const bool program = CheckBox1->isChecked();
  Label9->setText(Q(program ? texts::kNeuesProgramm : texts::kNeueAdresse));
  Label10->setText(Q(program ? kProgrammLabel10 : kAdresseLabel10));
}

void TBookmarkPanel::CheckBox2Click() {
  // Every toggle clears both credential fields, so unchecking and checking again loses whatever
  // was typed.
  Edit7->clear();
  Edit8->clear();
  const bool shown = CheckBox2->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(Edit7), static_cast<QWidget*>(Edit8), static_cast<QWidget*>(Label12),
                     static_cast<QWidget*>(Label13)}) {
    w->setVisible(shown);
  }
}

// A password may be saved without a question when it is empty, when the optional
// KatalogVerschluesselt callback exists and returns true, or when the stored entry already holds
// the same password. Otherwise the user's OK or Cancel decides, and Cancel leaves the edit open.
bool TBookmarkPanel::PasswordSpeichernErlaubt(const std::string& Password, int ID) {
  if (Password.empty()) return true;
  if (FOptions.KatalogVerschluesselt && FOptions.KatalogVerschluesselt()) return true;
  if (ID != 0) {
    const auto stored = FStore.Adresse(ID);
    if (stored && stored->Password == Password) return true;
  }
  return FServices.Prompter.WarningOkCancel(texts::kPasswordUnverschluesselt);
}

void TBookmarkPanel::Button17Click() {
  // The kind of edit is told apart by Label9's text, which the menu handlers and CheckBox1Click
  // set. Those texts must therefore stay distinct from one another.
  const QString kind = Label9->text();
  const std::string name = Edit5->text().toStdString();
  const bool entryKind = kind == Q(texts::kNeueAdresse) || kind == Q(texts::kNeuesProgramm);
  if (kind == Q(texts::kNeueRubrik) || kind == Q(texts::kRubrikUmbenennen)) {
    // A non-empty refusal text is shown, and the edit area stays open with what was typed.
    if (const std::string refused = texts::RubrikPruefen(name); !refused.empty()) {
      FServices.Prompter.Information(refused);
      return;
    }
    if (kind == Q(texts::kNeueRubrik)) {
      FStore.RubrikEinfuegen(name);
    } else if (FEditID != 0) {
      FStore.RubrikUmbenennen(FEditID, name);
    }
  } else if (entryKind) {
    TBookmarkEdit edit;
    edit.Name = name;
    edit.Adresse = Edit6->text().toStdString();
    edit.istprogramm = CheckBox1->isChecked();
    edit.mitpwstarten = CheckBox2->isChecked();
    edit.Benutzer = Edit7->text().toStdString();
    edit.Password = Edit8->text().toStdString();
    // currentIndex is -1 when no item is selected, and 0 is stored in that case.
    edit.Brow = ComboBox2->currentIndex() < 0 ? 0 : ComboBox2->currentIndex();
    if (const std::string refused = texts::AdresseEingabePruefen(edit); !refused.empty()) {
      FServices.Prompter.Information(refused);
      return;
    }
    if (FNeuerEintrag) {
      if (!PasswordSpeichernErlaubt(edit.Password, 0)) return;
      FStore.AdresseEinfuegen(edit);
    } else if (FEditID != 0) {
      if (!PasswordSpeichernErlaubt(edit.Password, FEditID)) return;
      FStore.AdresseAendern(FEditID, edit);
    }
  }
  // Reached after every save, and also for any other Label9 text: it closes the edit and rebuilds
  // the tree.
  SetModus(TModus::Normal);
  Inetfavoriten_laden();
}

void TBookmarkPanel::Verwerfen() { SetModus(TModus::Normal); }

void TBookmarkPanel::EintragLschen1Click() {
  if (!FAuswahl.IstAdresse()) return;
  if (!FServices.Prompter.ConfirmationOkCancel(texts::LoeschenFrage(FAuswahl.Adresse))) return;
  FStore.AdresseLoeschen(FAuswahl.AdresseID);
  Inetfavoriten_laden();
}

void TBookmarkPanel::AdresseVerschiebennachRubrik1Click() {
  // The check boxes are hidden even when nothing is selected and the method returns on the next
  // line.
  CheckBox1->setVisible(false);
  CheckBox2->setVisible(false);
  if (!FAuswahl.IstAdresse()) return;
  // Copied so that the move uses the row it started on, whatever happens to FAuswahl while the
  // dialog is open.
  const TBookmarkSelection chosen = FAuswahl;
  const auto target =
      FFavform.Waehlen(chosen.Rubrik, chosen.Adresse, FStore.Verschiebeziele(chosen.RubrikID, FSettings.verstecken));
  if (!target) return;
  // The entry or its target may have gone meanwhile (another copy of the program
  // shares the catalogue): then nothing moved, and the user is told so.
  bool moved = false;
  try {
    // An rtl::Exception from the store counts as nothing moved; exceptions of other types pass on
    // up.
    moved = FStore.AdresseVerschieben(chosen.AdresseID, *target);
  } catch (const rtl::Exception&) {
  }
  if (!moved) FServices.Prompter.Information(texts::kUnbekannterFehler);
  Inetfavoriten_laden();
}

// Finds the first node of the wanted kind with that ID, opens its parent, then selects it and
// scrolls to it. With no match, only the focus moves to the tree.
void TBookmarkPanel::KnotenWaehlen(bool Entry, int Id) {
  for (QTreeWidgetItemIterator it(TreeView1); *it != nullptr; ++it) {
    const int kind = (*it)->data(0, kKindRole).toInt();
    if (kind == (Entry ? kAdresse : kRubrik) && (*it)->data(0, kIdRole).toInt() == Id) {
      if ((*it)->parent() != nullptr) (*it)->parent()->setExpanded(true);
      TreeView1->setCurrentItem(*it);
      TreeView1->scrollToItem(*it);
      break;
    }
  }
  TreeView1->setFocus();
}

void TBookmarkPanel::HochRunter(bool hoch) {
  // Copied because a reload rebuilds the tree and resets FAuswahl, while the IDs are needed
  // afterwards to select the moved node again.
  const TBookmarkSelection chosen = FAuswahl;
  // Tests the label rather than FAuswahl, so the built-in category, which has no label, is never
  // moved.
  if (Label11->text() == QStringLiteral("Rubrik")) {
    if (FStore.RubrikHochRunter(chosen.RubrikID, hoch, FSettings.verstecken)) Inetfavoriten_laden();
    KnotenWaehlen(false, chosen.RubrikID);
  } else if (chosen.IstAdresse()) {
    if (FStore.AdresseHochRunter(chosen.AdresseID, hoch, FSettings.verstecken)) Inetfavoriten_laden();
    KnotenWaehlen(true, chosen.AdresseID);
  }
}

// Reorder mode keeps the tree's top and height and changes only its left and width, which
// ImReihenfolgeModus then reads back as x 96. Switching it on first discards any open edit.
void TBookmarkPanel::SpeedButton12Click() {
  const bool on = SpeedButton12->isChecked();
  if (on) {
    Verwerfen();
    TreeView1->setGeometry(kLinksReihenfolge, TreeView1->y(), kBreiteReihenfolge, TreeView1->height());
    Faerben(Panel13, kIndikatorAn);
  } else {
    TreeView1->setGeometry(kLinksNormal, TreeView1->y(), kBreiteNormal, TreeView1->height());
    Faerben(Panel13, kIndikatorAus);
  }
  for (QWidget* w : {static_cast<QWidget*>(Label9), static_cast<QWidget*>(Label10),
                     static_cast<QWidget*>(Edit5), static_cast<QWidget*>(Edit6)}) {
    w->setVisible(!on);
  }
  if (on) {
    CheckBox1->setVisible(false);
    CheckBox2->setVisible(false);
  }
  for (QWidget* w : {static_cast<QWidget*>(Label11), static_cast<QWidget*>(Button19),
                     static_cast<QWidget*>(Button20)}) {
    w->setVisible(on);
  }
}

void TBookmarkPanel::SpeedButton13Click() {
  // The filter flag is written into the settings, and the tree is reloaded with it.
  FSettings.nurinetfav = SpeedButton13->isChecked();
  Faerben(Panel14, FSettings.nurinetfav ? kIndikatorAn : kIndikatorAus);
  Inetfavoriten_laden();
}

void TBookmarkPanel::EinstellungenAnzeigen() {
  SpeedButton13->setChecked(FSettings.nurinetfav);
  Faerben(Panel14, FSettings.nurinetfav ? kIndikatorAn : kIndikatorAus);
  // When off, the hide indicator uses kVersteckenAus rather than kIndikatorAus.
  Faerben(Panel12, FSettings.verstecken ? kIndikatorAn : kVersteckenAus);
  const int pressed = FSettings.welcherbrowser;
  // welcherbrowser is one-based: 1 checks the first button, and 0 or any value above 5 leaves the
  // current button.
  if (pressed >= 1 && pressed <= kBrowserAnzahl) FBrowserButtons[static_cast<std::size_t>(pressed - 1)]->setChecked(true);
}

void TBookmarkPanel::SetVerstecken(bool Value) {
  FSettings.verstecken = Value;
  Faerben(Panel12, Value ? kIndikatorAn : kVersteckenAus);
  Inetfavoriten_laden();
}

// Returns 1 to 5 for the checked button, or 0 when none is checked (checkedId -1).
int TBookmarkPanel::WelcherBrowser() const { return FBrowserGroup->checkedId() + 1; }

// Zero-based, unlike WelcherBrowser; values outside 0 to 4 are ignored.
void TBookmarkPanel::BrowserDruecken(int Button) {
  if (Button >= 0 && Button < kBrowserAnzahl) FBrowserButtons[static_cast<std::size_t>(Button)]->setChecked(true);
}

void TBookmarkPanel::Button16Click() {
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  if (root == nullptr) return;
  // Switches between all nodes open and only the root open. The button text holds the state, and
  // Inetfavoriten_laden reads it too.
  if (Button16->text() == QStringLiteral("Alle Auf")) {
    TreeView1->expandAll();
    Button16->setText(QStringLiteral("Alle Zu"));
  } else {
    TreeView1->collapseAll();
    root->setExpanded(true);
    Button16->setText(QStringLiteral("Alle Auf"));
  }
}

void TBookmarkPanel::Button21Click() {
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  if (root == nullptr) return;
  TreeView1->collapseAll();
  root->setExpanded(true);
  // Closes everything, then opens the categories the store now marks as open.
  GespeicherteZustaende(true);
}

void TBookmarkPanel::SaveMemory1Click() {
  QTreeWidgetItem* root = TreeView1->topLevelItem(0);
  if (root == nullptr) return;
  // Saves each category's ID together with whether it is expanded now; only the root's direct
  // children are saved.
  std::vector<std::pair<int, bool>> states;
  for (int i = 0; i < root->childCount(); ++i) {
    states.emplace_back(root->child(i)->data(0, kIdRole).toInt(), root->child(i)->isExpanded());
  }
  FStore.SaveMemory(states);
}

void TBookmarkPanel::Edit6Click() {
  // The file picker opens only while the edit is for a program, and it starts at the root folder.
  if (Label9->text() != Q(texts::kNeuesProgramm)) return;
  TFileDialogRequest request;
  request.InitialFolder = "/";
  if (const auto chosen = FServices.Prompter.OpenFile(request)) Edit6->setText(Q(*chosen));
}

bool TBookmarkPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == TreeView1->viewport()) {
    // The filter sees the press before the tree does, so an open edit ends before the click
    // selects anything.
    if (Event->type() == QEvent::MouseButtonPress && !ImNormalModus()) Verwerfen();
    // With autoselect on, hovering over the tree in normal mode gives it focus.
    if (Event->type() == QEvent::MouseMove && FSettings.autoselect && ImNormalModus() && !TreeView1->hasFocus()) {
      TreeView1->setFocus();
    }
  } else if (Watched == Edit6 && Event->type() == QEvent::MouseButtonPress) {
    Edit6Click();
  } else if ((Watched == Edit5 || Watched == Edit6) && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter saves from the address field, and from the name field only in category mode (tree
      // top at 61). In address mode, Enter in the name field moves on to the next control.
      if (Watched == Edit6 || TreeView1->y() == kObenRubrik) {
        Button17Click();
      } else {
        focusNextChild();
      }
      // Returning true consumes the Enter, so the line edit does not also act on it.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
