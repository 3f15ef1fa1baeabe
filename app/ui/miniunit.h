// The mini window `Miniform` "Papyrant (Mini) ...": a small window that stands
// in for the main window. It shows either the document list of the open
// catalogue (a grid over the main window's document query, searched through the
// main window's search field) or a bookmark tree of its own, and can stay on top
// of other windows. The main window shows it modally with "Klein" and is hidden
// while it shows; " Groß" closes it and brings the main window back, and so does
// every other way the window can close, so the main window is never left hidden.
//
// The tree's nodes carry the ids of their rows: an entry is opened by its id,
// whatever names other entries share with it.
//
// The grid's extended options of the original grid component have no
// counterpart here. The window's settings (`minileft`, `minitop`, `isttop`,
// `mitinternetstarten`) are read when it is shown and written when it closes; the
// ones it shares with the main window live in the main window's settings state.
//
// Ownership: the window owns its controls and its model of the document query;
// the host, the data module and the services must outlive it. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "app/core/BookmarkRows.h"
#include "app/core/Settings.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModule1;
class TDataSetTableModel;
class TDocumentListGridModel;
struct TAppServices;

// What the mini window asks of the main window.
class IMiniHost {
 public:
  virtual ~IMiniHost() = default;

  // The main window, hidden while the mini window shows.
  virtual QWidget& Hauptfenster() = 0;
  // The main window's settings state (`minirubrikzeigen`, `nurinetfavmini`,
  // `autoselect`, `ministart`, `verstecken`, `ontop`).
  virtual TSettings& Einstellungen() = 0;
  // The main window's search field `Edit2` takes Text; its change handler lists.
  virtual void Suchtext(const QString& Text) = 0;
  // The main window's toggle "   Suche am Wortbeginn (A..Z)".
  virtual void WortbeginnSuche(bool On) = 0;
  // Lists the documents again (`TForm1.dokumentezeigen`); while the mini window
  // shows, only favourites when `nurinetfavmini` is on.
  virtual void dokumentezeigen() = 0;
  // Reopens the category list on "Alle Dokumente" (`TForm1.katanzeigen`).
  virtual void katanzeigenAlle() = 0;
  // Opens the current document (`TForm1.startdok`).
  virtual void startdok() = 0;
  // The document list's order; Sortieren sets it and lists again.
  virtual QString SortColumn() const = 0;
  virtual bool SortAscending() const = 0;
  virtual void Sortieren(const QString& Column, bool Ascending) = 0;
  // The colour of "Meine Favoriten" for the linked-document marks.
  virtual int FavoritenFarbe() const = 0;
  // The main window's pressed browser button, 0 "Chrome" to 4 "AVG"; pressing one.
  virtual int Browser() const = 0;
  virtual void BrowserDruecken(int Button) = 0;
  // Opens the entry ID by the opening rule with the pressed browser, then the
  // credentials window when the entry asks for it; a program is started for Owner.
  virtual void EintragOeffnen(int ID, QWidget& Owner) = 0;
};

class TMiniform final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int ClientWidth = 401;
  static constexpr int ClientHeight = 446;

  TMiniform(IMiniHost& Host, TDataModule1& Module, TAppServices& Services, QWidget* Parent = nullptr);
  ~TMiniform() override;

  // The show step, then the window modally until it is left; the main window is
  // hidden meanwhile and shown again afterwards.
  int Zeigen();

  // Rebuilds the bookmark tree; neither flag changes what it does.
  void Inetfavoritenmini_laden(bool aufgeklappt = false, bool nummersortierung = true);

  // The current bookmark selection of the tree.
  const TBookmarkSelection& Auswahl() const { return FAuswahl; }
  // Whether the window shows the bookmark tree (else the document list).
  bool Lesezeichenansicht() const;
  // Whether the window stands in for the main window: from its show step until
  // it is left. The main window's listings and document changes go to it then.
  bool Zeigt() const { return FHauptVerborgen; }
  // The count header of the document list (`XDBGrid1Count`), shortened to the
  // narrow name column.
  void Anzahl(const QString& CountText);

  // Closes the window; the settings are written and the main window comes back.
  void done(int Result) override;

 protected:
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Build();
  void BuildMenus();
  void FormShow();
  void ObenHalten();
  void Button3Click();
  void Edit1Change(const QString& Text);
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void Button2Click();
  void BeendenClick();
  void BitBtn1Click();
  void Button4Click();
  void Button5Click();
  void MainGro1Click();
  void PWSattelit1Click();
  void VersteckenClick();
  void TitleClick(int Column);
  void TreeView1Change(QTreeWidgetItem* Node);
  void TreeView1DblClick();
  QString BrowserPraefix(const char* Abstand) const;

  IMiniHost& FHost;
  TDataModule1& FModule;
  TAppServices& FServices;
  TMiniWindowSettings FMini;
  TBookmarkSelection FAuswahl;
  int FMainTop = 0;          // the main window's top before the mini window showed
  bool FHauptVerborgen = false;
  bool FRewriting = false;   // the search field's own change of its text

  // Owned by the window (Qt parent), as every control below.
  TDataSetTableModel* FSource;
  TDocumentListGridModel* FGridModel;
  QMenuBar* MainMenu1;
  QTableView* XDBGrid1;
  QLabel* XDBGrid1Count;
  QTreeWidget* TreeView1;
  QLineEdit* Edit1;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QPushButton* SpeedButton3;
  QFrame* Panel2;
  QFrame* Panel3;
  QFrame* Panel4;
  QFrame* Panel5;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* BitBtn1;
  QMenu* PopupMenu1;
  QAction* KeineRubrikenanzeigen1;
  QAction* ProgrammstartimMinifenster3;
  QAction* AutoSelect2;
  QAction* Verstecken1;
  QAction* MitInternetStarten1;
  QAction* PWSattelit1;
  QAction* MainGro1;
  QAction* Beenden1;
};
