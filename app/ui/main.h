// The main window `Form1`: the catalogue row, the document list, the bookmark
// panel, the window buttons, the main menu and the status bar. Its create step
// (the constructor) turns the settings file into the settings state; showing it
// the first time chooses and opens the start catalogue; closing it writes the
// settings back. It is the view of the catalogue work of the core.
//
// The window's size is fixed at 1014 x 934.
//
// Ownership: the window owns its controls, the creator of new catalogues and the
// list of catalogues; the services, the data module and the password dialog are
// the caller's and must outlive it. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "app/core/AppServices.h"
#include "app/core/CatalogueCreation.h"
#include "app/core/CatalogueList.h"
#include "app/core/CatalogueView.h"
#include "app/core/Settings.h"
#include "app/ui/dokumentunit.h"

class QAction;
class QDialog;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class TDataModule1;
class TBookmarkPanel;
class TBookmarkStore;
class TDataSetTableModel;
class TDocumentListPanel;
class IMiniHost;
class TMiniform;
class TAboutBox;
class TEinstellform;
class Tdbpruefform;
class TFehlerform;
class TKatform;
class Tfavform;
class Tpwform;
class TSatelitenform;
class TUmbennungsform;
class TVerschiebeform;

// The windows the main window shows; made after it by the program's entry
// function, not owned by it.
struct TForm1Dialogs {
  Tpwform* pwform = nullptr;
  TEinstellform* Einstellform = nullptr;
  TAboutBox* AboutBox = nullptr;
  Tdbpruefform* dbpruefform = nullptr;
  TKatform* Katform = nullptr;
  TFehlerform* Fehlerform = nullptr;
  TDokuform* Dokuform = nullptr;
  TVerschiebeform* Verschiebeform = nullptr;
  TUmbennungsform* Umbennungsform = nullptr;
  // Gone before the data module closes its datasets at the end, whose last
  // document change must not reach it.
  QPointer<TMiniform> Miniform;
  Tfavform* favform = nullptr;              // the bookmark panel's move dialog
  TSatelitenform* Satelitenform = nullptr;  // the bookmark panel's credentials window
};

class TForm1;

// What the mini window asks of Form (its search, listings, order and browser).
std::unique_ptr<IMiniHost> MakeMiniHost(TForm1& Form);

class TForm1 final : public QMainWindow, public ICatalogueView {
  Q_OBJECT

 public:
  static constexpr int FixedWidth = 1014;
  static constexpr int FixedHeight = 934;
  // The document grid's height without and with the bookmark panel below it.
  static constexpr int DocumentGridHeight = 817;
  static constexpr int DocumentGridHeightWithBookmarks = 334;
  // The maker's web site, opened by "Hilfe".
  static constexpr const char* HelpAddress = "https://www.papyrant.de";

  // FormCreate: reads the settings file, creates "DB.txt" and the folder
  // "Datenbank" when missing.
  explicit TForm1(TAppServices& Services, QWidget* Parent = nullptr);
  ~TForm1() override;

  // The data module, the bookmark store over its queries and the dialogs, made
  // after the window; none is owned.
  void Attach(TDataModule1& Module, TBookmarkStore& Bookmarks, const TForm1Dialogs& Dialogs);
  // Destroys the bookmark panel before what Attach gave it goes.
  void RemoveBookmarkPanel();

  TSettings& Settings() { return FSettings; }
  TCatalogueList& CatalogueList() { return FList; }
  // The current catalogue name ("Dokumente.zdx"), empty when none is chosen.
  const std::string& CurrentName() const { return FSettings.letzteDatenbank; }
  // Which favourite button is highlighted: 0 none, 1 or 2.
  int HighlightedFavourite() const { return FHighlighted; }

  // The open catalogue's document folder, empty while none is chosen.
  std::string Dokumentenordner() const;
  // "Neue Dokumenten- Kategorie" (also the import dialog's "Kategorien"): the
  // category dialog, then the category with its folder; answers the new name.
  std::optional<std::string> NeueDokumentenKategorie();
  // "Datei + Zuordnungskontrolle": the consistency check dialog; the documents
  // are listed again after it.
  void KontrolleZeigen();

  // TForm1.DatenbankOeffnen: opens Path as the current catalogue.
  void DatenbankOeffnen(const std::string& Path);
  // TForm1.DatenbankErstellen, then opening what was made; false when nothing was.
  bool DatenbankErstellenUndOeffnen();
  void InternetPanelZeigen(bool Show);
  // Applies the style of the settings state and shows its name in the status bar.
  void StyleChanged();
  // Stripe colour of both grids: the platform's default or none.
  void SetStripes(bool On);
  // Highlights the favourite button whose catalogue is the selected one.
  void FavouriteHighlight();

  // TForm1.dokumentezeigen: lists the documents of the current category under
  // the list's filter, search and order, and shows the count. The category list
  // keeps its row. Nothing while no catalogue is connected.
  void dokumentezeigen();
  // TForm1.katanzeigen: the category list in its order, on "Alle Dokumente"
  // (alle) or on the first category named katnam; the category change follows.
  void katanzeigen(bool alle, const std::string& katnam);
  TDocumentListPanel& DocumentListPanel() { return *DocumentList; }
  // TForm1.Button15Click ("Klein"): the mini window, modally; the main window
  // is hidden meanwhile. MiniShown: whether it stands in for the main window
  // now (from its show step on, so that its first listing is its own).
  void Button15Click();
  bool MiniShown() const;

  // ICatalogueView
  void CaptionChanged() override;
  void Connect(const std::function<void()>& Action) override;
  void CatalogueListChanged(const std::string& Name) override;
  void ClearBookmarkTree() override;
  void OrderReset(const std::string& DocumentOrder) override;
  void EarliestYearChanged(int Year) override;
  void ShowCategories(bool Favourites) override;
  void ShowDocuments() override;
  void LoadBookmarks() override;
  void StatusChanged(const std::string& Text) override;
  void Finished() override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ApplySettings();
  void RefreshMenuChecks();
  // FormShow's choice of the start catalogue; false when the three-way question
  // was cancelled (the rest of the show step is skipped then).
  bool OpenStartCatalogue();
  void FormShow();
  // FormClose: every key of the main window, in the file's order.
  void FormClose();
  void Highlight(int Button);
  void ProgrammNachScreenMitte();
  void OnTopClick();
  void InternetClick();
  void NeuenDatenbankPfadAngeben();
  // Marks the window connected or not as the catalogue is after an error.
  void ShowConnectionAfterError();
  void BuildFavouriteMenus();
  void FavoritMenuVorbereiten(int Favourite, QMenu* Menu);
  void FavoritSetzen(int Favourite, QAction* Item);
  void FavoritClick(int Favourite);
  void ComboBox1Select(int Index);
  // "Taste umbenennen": the field Edit3 (Edit4) takes the button's place.
  void TasteUmbenennen(int Favourite);
  void TasteUmbenennenEnde(int Favourite);
  // "Pfad für Speicherung der Dokumente".
  void DokumentenordnerWaehlen();
  void DatenbankSichernClick();
  void DatenbankReparierenClick();
  // "Verstecken ": the bookmark panel, when there is one, follows at once.
  void VersteckenClick(bool On);
  // The category commands and the folder list panel (mainCategories.cpp).
  void BuildCategoryCommands();
  void KategorieAendernClick();
  void OrdnerListeZeigen();
  void OrdnerListeSchliessen();
  void OrdnerAlleAuswaehlen();
  void OrdnerZaehlen();
  void KategorienAusOrdnernClick();
  // Shows Dialog modally with the on-top rule.
  void ShowModal(QDialog* Dialog);
  void BuildMini();
  // The grids over the data module's sources and the list's requests.
  void ConnectDocumentList();
  // The category change: header colours and caption, search emptied, documents listed.
  void KategorieGeaendert();
  // The document change: while the mini window shows, its caption names the
  // current document's category folder.
  void DokumentGeaendert();
  // "Datum, Datei erstellt am ?": the last write of the current document's file.
  void DateiErstelltAm();
  // mainDocuments.cpp: "Dokument", the folder button and the document menu's
  // commands, each on the current row of the document list.
  void ConnectDocumentCommands();
  void Button1Click();
  void Dokumentbefehl(const QString& Command);
  // The bookmark panel over the bookmark store.
  void BuildBookmarkPanel(TBookmarkStore& Bookmarks);

  TAppServices& FServices;
  TSettings FSettings;
  TCatalogueList FList;
  TCatalogueCreator FCreator;
  TDataModule1* FModule = nullptr;  // not owned
  // The rows of Katsource and Dokusource as the grids read them.
  std::unique_ptr<TDataSetTableModel> FKatModel;
  std::unique_ptr<TDataSetTableModel> FDokuModel;
  TForm1Dialogs FDialogs;
  bool FShown = false;
  int FHighlighted = 0;

  QLabel* Label5;  // owned by the window, as every control below
  QComboBox* ComboBox1;
  QPushButton* Button12;
  QPushButton* Button13;
  QLineEdit* Edit3;  // takes Button12's place while its caption is edited
  QLineEdit* Edit4;  // the same for Button13
  QPushButton* OnTopButton;
  QFrame* OnTopIndikator;
  QPushButton* InternetButton;
  QFrame* InternetIndikator;
  QPushButton* MiniButton;
  QPushButton* Button15;  // "Klein"
  TDocumentListPanel* DocumentList;
  TBookmarkPanel* Panel11 = nullptr;  // made with the data module
  QHBoxLayout* FWindowButtons;        // "   On Top", "Mini.", "Klein", "  Internet"
  QMenu* Optionen;
  QAction* Programmstart;         // "Programmstart mit Fav.1 - Datenbank"
  QAction* Minifenster;           // "Programmstart im Minifenster"
  QAction* StartMitFavoriten;     // "Start mit Favoriten (Dok.)"
  QAction* InternetAnzeigen;      // "Internet Anzeigen"
  QAction* AutoSelect;            // "Auto - Select  "
  QAction* Verstecken;            // "Verstecken "
  QAction* OrdnerKategorien;      // the "DB" menu's categories from folders
  QWidget* Panel7;                // the folder list panel, over the category grid
  QListWidget* CheckListBox1;
  QLabel* Panel7Label5;           // "(n von m Ausgewählt)", Label5 of the panel
  QPushButton* Button8;           // "Alle Auswählen (m)" / "Alle Abwählen (m)"
  QPushButton* Button10;          // "n Kategorien aus ausgewählten Ordnern erstellen"
  QPushButton* Button7;           // "Exit / Kategorien Anzeigen"
};
