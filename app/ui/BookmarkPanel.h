// The bookmark panel `Panel11` of the main window: the tree `TreeView1` of
// bookmark categories and entries under the root "Meine Lesezeichen", the edit
// area above it, the reorder buttons, the filters, the expand buttons, the
// browser buttons and the tree's context menu `Favoritenpopup`.
//
// The edit area has four modes, and the tree's place stands for the mode:
// normal (top 4, height 437), category name (top 61, height 380), entry (top 205,
// height 234) and reorder (left 96, width 516; otherwise left 4, width 609).
//
// Tree nodes carry the id of their row and every command acts on the id of the
// selected node; an edit saves exactly the row it loaded, and a selection change
// while the edit area is open ends the edit without saving.
//
// The panel works on the main window's settings state: it reads `verstecken`,
// `nurinetfav`, `autoselect`, the browser executables and `welcherbrowser`
// there and writes `nurinetfav` back when its button is pressed.
//
// Ownership: the panel owns its controls; the move dialog and the credentials
// window are the program's (made once with the other windows), and they, the
// store, the services and the settings must outlive it.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/core/BookmarkOpening.h"
#include "app/core/BookmarkRows.h"
#include "app/ui/satelitenunit.h"

struct TSettings;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TBookmarkStore;
class Tfavform;
struct TAppServices;

// Colours of the indicator panels (0x00BBGGRR).
inline constexpr unsigned kIndikatorAn = 8454016;   // light green
inline constexpr unsigned kIndikatorAus = 12632256; // silver
inline constexpr unsigned kVersteckenAus = 7961087; // light red

struct TBookmarkPanelOptions {
  TProgramLookup Lookup = TProgramLookup::System();
  // Whether the open catalogue is encrypted; a password saved into one that is
  // not is asked for first.
  std::function<bool()> KatalogVerschluesselt;
};

class TBookmarkPanel final : public QWidget {
  Q_OBJECT

 public:
  // Favform moves an entry, Satelitenform shows an entry's credentials.
  TBookmarkPanel(TBookmarkStore& Store, TAppServices& Services, TSettings& Settings, Tfavform& Favform,
                 TSatelitenform& Satelitenform, TBookmarkPanelOptions Options = {}, QWidget* Parent = nullptr);
  ~TBookmarkPanel() override;

  // Rebuilds the tree from the catalogue; neither flag changes what it does.
  void Inetfavoriten_laden(bool nichtamstart = false, bool selbstbestimmt = true);

  // The tree without any node (a catalogue is about to open); an open edit ends.
  void BaumLeeren();

  // The first node in index order whose text is SucheItem; nullptr when none.
  static QTreeWidgetItem* TreeItemSuchen(QTreeWidget* TV, const QString& SucheItem);

  const TBookmarkSelection& Auswahl() const { return FAuswahl; }

  // Shows the settings state: the favourites button and its indicator, the
  // hide indicator and the browser button of `welcherbrowser`.
  void EinstellungenAnzeigen();
  // The menu item "Verstecken ": `verstecken` stored, tree rebuilt, `Panel12` coloured.
  void SetVerstecken(bool Value);
  // `welcherbrowser` of the pressed browser button: 1 to 5.
  int WelcherBrowser() const;
  // Presses the browser button Button, 0 "Chrome" to 4 "AVG".
  void BrowserDruecken(int Button);
  // Opens the entry ID with the pressed browser button's setting, then shows the
  // credentials window when the entry asks for it (the mini window's tree opens
  // its entries here too, as Owner of the credentials window).
  void EintragOeffnen(int ID, QWidget* Owner = nullptr);

  TSatelitenform& Satelitenform() { return FSatelitenform; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  enum class TModus { Normal, Rubrik, Adresse };
  void SetModus(TModus Modus);
  bool ImNormalModus() const;
  bool ImReihenfolgeModus() const;

  void TreeView1Change(QTreeWidgetItem* Node);
  void TreeView1DblClick();
  void FavoritenpopupPopup();
  void NeueRubrik1Click();
  void Rubriknamendern1Click();
  void NeueInternetadresse1Click();
  void ndernInternetadresseProgramm1Click();
  void AdresseVerschiebennachRubrik1Click();
  void EintragLschen1Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void Button17Click();
  void Verwerfen();
  void HochRunter(bool hoch);
  void SpeedButton12Click();
  void SpeedButton13Click();
  void Button16Click();
  void Button21Click();
  void SaveMemory1Click();
  void Edit6Click();
  // Applies the stored expanded state of every category node.
  void GespeicherteZustaende(bool FrischGelesen);
  // Selects the node of the category (Entry false) or entry with that id.
  void KnotenWaehlen(bool Entry, int Id);
  bool PasswordSpeichernErlaubt(const std::string& Password, int ID);

  TBookmarkStore& FStore;
  TAppServices& FServices;
  TSettings& FSettings;
  TBookmarkPanelOptions FOptions;
  TBookmarkSelection FAuswahl;
  bool FNeuerEintrag = false;  // "Neue Internetadresse / Programm" started the edit
  int FEditID = 0;             // the row the edit loaded (an entry's `ID` or a category's `ID_Ikat`)
  bool FBaut = false;          // the tree is being rebuilt: its changes are not selections

  // Owned by the panel (Qt parent), as every control below.
  QTreeWidget* TreeView1;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label13;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QLineEdit* Edit7;
  QLineEdit* Edit8;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QComboBox* ComboBox2;
  QPushButton* Button16;
  QPushButton* Button17;
  QPushButton* Button18;
  QPushButton* Button19;
  QPushButton* Button20;
  QPushButton* Button21;
  QPushButton* Button22;
  QPushButton* Button23;
  QToolButton* SpeedButton12;
  QToolButton* SpeedButton13;
  std::array<QToolButton*, kBrowserAnzahl> FBrowserButtons{};
  QButtonGroup* FBrowserGroup;
  QFrame* Panel12;
  QFrame* Panel13;
  QFrame* Panel14;
  QMenu* Favoritenpopup;
  QAction* NeueRubrik1;
  QAction* RubrikalsFavorit1;
  QAction* Rubriknamendern1;
  QAction* Rubrikverstecken1;
  QAction* NeueInternetadresse1;
  QAction* ndernInternetadresseProgramm1;
  QAction* AlsInternetFavorit1;
  QAction* AdresseVerschiebennachRubrik1;
  QAction* Adresseverstecken1;
  QAction* EintragLschen1;
  QMenu* Mempopup;
  QAction* SaveMemory1;
  Tfavform& FFavform;
  TSatelitenform& FSatelitenform;
};
