// The document list of the main window: the category grid `XDBGrid1` under the
// header panel "Dokumenten - Anzeige - Filter" and the category's own header
// `Panel3`, the document grid `XDBGrid2`, the date filter's buttons, the
// month field `Edit1` and the search field `Edit2`. The main window embeds it,
// owns the catalogue and lists the documents when asked (`listRequested`): the
// panel keeps the filter, search and order state and shows what the listing gave.
//
// Requests to list arrive from every button, title click and keystroke; those that
// arrive before the listing runs (keystrokes queued behind a slow listing) merge
// into one listing of the latest state, which shows what listing on every change
// would have shown last.
//
// The grids' extended options of the original grid component (list update modes,
// system buttons and markers) have no counterpart here; mouse tracking is always
// on, as the autoselect focus needs it. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/core/DocumentFilter.h"
#include "app/core/DocumentListQuery.h"
#include "app/ui/DocumentListGridModel.h"

class IAppClock;
class IPrompter;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

class TDocumentListPanel : public QWidget {
  Q_OBJECT

 public:
  // MonthMode is the stored month mode; the filter starts with today's month.
  TDocumentListPanel(IPrompter& Prompter, const IAppClock& Clock, bool MonthMode, QWidget* Parent = nullptr);
  ~TDocumentListPanel() override;

  app::TDocumentFilter& Filter() { return *FFilter; }
  TDocumentListGridModel& CategoryGrid() { return *FCategoryModel; }
  TDocumentListGridModel& DocumentGrid() { return *FDocumentModel; }
  // The rows the grids show: models with one column per field of the category
  // and the document query (a dataset's table model keeps its dataset's record in
  // step with the grid's current row). The models must outlive the panel or be
  // replaced first.
  void SetCategorySource(QAbstractItemModel* Source);
  void SetDocumentSource(QAbstractItemModel* Source);

  // While no catalogue is connected, title clicks do nothing.
  void SetConnected(bool Connected) { FConnected = Connected; }
  // A catalogue opened: its earliest year for "Jahr" and `Label1`.
  void SetEarliestYear(int Year);
  // The order of each list; the column's title shows the mark.
  void SetDocumentOrder(const QString& Column, bool Ascending);
  void SetCategoryOrder(const QString& Column, bool Ascending);
  QString DocumentOrderColumn() const { return FDocumentOrder; }
  bool DocumentAscending() const { return FDocumentAscending; }
  QString CategoryOrderColumn() const { return FCategoryOrder; }
  bool CategoryAscending() const { return FCategoryAscending; }
  void SetAutoSelect(bool On) { FAutoSelect = On; }
  // The document folder; without one the category menu cannot make categories
  // from folder names.
  void SetDocumentFolder(const QString& Folder) { FDocumentFolder = Folder; }
  const QString& DocumentFolder() const { return FDocumentFolder; }

  // What the next listing of Category shows.
  app::TDocumentListState ListState(int Category) const;

  // The category change: the header in the category's colour and name (or none),
  // the search emptied, the documents listed.
  void ShowCategory(bool HasRow, const QString& Kategorie, int Farbe);
  // The main window's own controls, at the top of the category column.
  void SetHeader(QWidget* Header);
  // The folder list panel covers the category list from `Panel3` down while it
  // shows: the header panel above names it, and names the filter again after.
  void SetFolderListShown(bool Shown);
  // The header panel over the category list.
  static constexpr const char* FilterHeaderText = "Dokumenten - Anzeige - Filter";
  static constexpr int FilterHeaderColour = 3513087;
  // A widget shown below the document grid's count line while it is visible
  // (the bookmark panel); the panel takes it over.
  void SetBelowDocuments(QWidget* Below);

  // The count header of the name column and that of the category grid.
  void SetDocumentCount(const QString& Text);
  void SetCategoryCount(int Rows);

  QMenu& DocumentMenu() { return *FDocumentMenu; }
  QMenu& CategoryMenu() { return *FCategoryMenu; }
  // Enabling and captions as the menus show them when they open.
  void PrepareDocumentMenu();
  void PrepareCategoryMenu();

  // Merged into one listing, run once control returns to the event loop.
  void RequestListing();
  // A listing of the present state ran: a request still waiting would show the
  // same and is dropped.
  void ListingDone() { FPending = false; }

 signals:
  void listRequested();
  // The category list is to be reopened in its order, on the current category.
  void categoryListRequested();
  // Double click or Enter on a document.
  void openDocumentRequested();
  // "Kategorie - Alle Dokumente" or "Kategorie - Meine Favoriten" of a menu.
  void categoryChosen(bool Favourites);
  // "Datum, Datei erstellt am ?" on the current document.
  void fileDateRequested();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Build();
  void BuildMenus();
  void ShowFilter();
  void Apply(const app::TFilterEffect& Effect);
  void SearchChanged(const QString& Text);
  void DocumentTitleClicked(int Column);
  void CategoryTitleClicked(int Column);
  int CurrentDocumentRow() const;

  IPrompter& FPrompter;
  const IAppClock& FClock;
  std::unique_ptr<app::TDocumentFilter> FFilter;
  TDocumentListGridModel* FCategoryModel;
  TDocumentListGridModel* FDocumentModel;
  bool FConnected = false;
  bool FAutoSelect = false;
  bool FPending = false;
  bool FRewriting = false;  // the search field's own change of its text
  QString FDocumentFolder;
  QString FDocumentOrder = QStringLiteral("Datum");
  bool FDocumentAscending = true;
  QString FCategoryOrder = QStringLiteral("Kategorie");
  bool FCategoryAscending = true;
  QVBoxLayout* FLeft = nullptr;   // the category column
  QVBoxLayout* FRight = nullptr;  // the document column

  QTableView* FGrid1;
  QTableView* FGrid2;
  QLabel* FFilterHeader;
  QLabel* FPanel3;
  QFrame* FPanel4;
  QLabel* FGrid1Count;
  QLabel* FGrid2Count;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLabel* FLabel1;
  QLabel* FLabel2;
  QToolButton* FFilterSwitch;  // SpeedButton1
  QToolButton* FLess;          // SpeedButton2
  QToolButton* FEqual;         // SpeedButton4
  QToolButton* FGreater;       // SpeedButton3
  QToolButton* FPlus;          // SpeedButton5
  QToolButton* FWordStart;     // SpeedButton7
  QFrame* FFilterIndicator;
  QFrame* FPlusIndicator;
  QFrame* FWordStartIndicator;
  QMenu* FDocumentMenu;
  QMenu* FCategoryMenu;
  QAction* FOpen;
  QAction* FInfo;
  QAction* FExplorer;
  QAction* FUnlink;
  QAction* FFavourite;
  QAction* FMove;
  QAction* FRename;
  QAction* FDeleteFile;
  QAction* FFromFolder;
};
