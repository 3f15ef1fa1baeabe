/*
 * Builds the main window's list panel: a category grid and a document grid over two
 * TDocumentListGridModel instances, plus the controls for the date filter, month and year
 * stepping, search and document commands. Each filter control hands its click to the
 * TDocumentFilter, and Apply then redraws every control from the filter's state, shows any message
 * and may request a new listing. RequestListing merges all requests made in one event-loop pass
 * into a single listRequested signal. Clicking a column title flips or moves the sort order and
 * marks it with an arrow. The event filter handles focus on mouse-over, clicks on the search field
 * and the plus indicator, and Enter in the document grid.
 */
#include "app/ui/DocumentListPanel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/AppClock.h"
#include "app/core/DocumentListDisplay.h"
#include "app/core/Prompter.h"
#include "platform/ui/ColourCellDelegate.h"
#include "platform/ui/DataSetTableModel.h"

namespace {

// Copies the widget's palette, changes one role and writes it back; autofill makes labels and
// frames, which do not fill their background by default, actually draw the Window colour.
void Paint(QWidget& W, QPalette::ColorRole Role, const QColor& Colour) {
  QPalette p = W.palette();
  p.setColor(Role, Colour);
  W.setPalette(p);
  W.setAutoFillBackground(true);
}

// A field in one of the indicator colours: its text takes the colour that reads
// on it, since a design's own text colour (light in the dark ones) may not.
void PaintField(QLineEdit& Field, int Colour) {
  Paint(Field, QPalette::Base, ColourOfTColor(Colour));
  Paint(Field, QPalette::Text, ColourOfTColor(app::KontrastFarbe(Colour)));
}

// Only year and month are kept; the day is decoded and dropped, since the filter works in whole
// months.
void TodayOf(const IAppClock& Clock, int& Year, int& Month) {
  std::int32_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(Clock.Today(), y, m, d);
  Year = y;
  Month = m;
}

// Checkable, but the checked state a click leaves is overwritten by ShowFilter from the filter's
// own state.
QToolButton* Toggle(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Caption);
  b->setCheckable(true);
  return b;
}

// The coloured 8×20 strip beside a toggle; it has no text and gets its colour through Paint.
QFrame* Indicator(QWidget* Parent, const char* Name) {
  auto* f = new QFrame(Parent);
  f->setObjectName(QString::fromLatin1(Name));
  f->setFixedSize(8, 20);
  f->setFrameShape(QFrame::Panel);
  return f;
}

// Mouse tracking is set on the viewport too, because a scroll area's mouse events arrive at its
// viewport and MouseMove only comes without a pressed button while tracking is on. The custom
// context-menu policy is what makes customContextMenuRequested fire for BuildMenus.
QTableView* Grid(QWidget* Parent, const char* Name, QAbstractItemModel* Model) {
  auto* g = new QTableView(Parent);
  g->setObjectName(QString::fromLatin1(Name));
  g->setModel(Model);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setAlternatingRowColors(true);
  g->verticalHeader()->hide();
  g->horizontalHeader()->setSectionsClickable(true);
  g->setMouseTracking(true);
  g->viewport()->setMouseTracking(true);
  g->setContextMenuPolicy(Qt::CustomContextMenu);
  return g;
}

}  // namespace

// Order matters: Build creates FLabel1 and the grids that SetEarliestYear and the title setters
// write to, and ShowFilter runs last so the buttons start in the filter's state.
TDocumentListPanel::TDocumentListPanel(IPrompter& Prompter, const IAppClock& Clock, bool MonthMode, QWidget* Parent)
    : QWidget(Parent),
      FPrompter(Prompter),
      FClock(Clock),
      FCategoryModel(new TDocumentListGridModel(TDocumentListGridModel::TGrid::Categories, this)),
      FDocumentModel(new TDocumentListGridModel(TDocumentListGridModel::TGrid::Documents, this)) {
  int year = 0, month = 0;
  TodayOf(Clock, year, month);
  // The filter starts on today's month; SetEarliestYear below also takes this year as the lower
  // bound until it is called again.
  FFilter = std::make_unique<app::TDocumentFilter>(MonthMode, year, month);
  Build();
  BuildMenus();
  SetEarliestYear(year);
  SetDocumentOrder(FDocumentOrder, FDocumentAscending);
  SetCategoryOrder(FCategoryOrder, FCategoryAscending);
  ShowFilter();
}

TDocumentListPanel::~TDocumentListPanel() = default;

void TDocumentListPanel::Build() {
  FFilterHeader = new QLabel(QString::fromUtf8(FilterHeaderText), this);
  FFilterHeader->setObjectName(QStringLiteral("AnzeigeFilterPanel"));
  FFilterHeader->setAlignment(Qt::AlignCenter);
  FFilterHeader->setFrameShape(QFrame::Panel);
  FFilterHeader->setMargin(2);
  Paint(*FFilterHeader, QPalette::Window, ColourOfTColor(FilterHeaderColour));
  // The text takes the contrast colour of the header colour so it stays readable on it.
  Paint(*FFilterHeader, QPalette::WindowText, ColourOfTColor(app::KontrastFarbe(FilterHeaderColour)));
  FPanel3 = new QLabel(this);
  FPanel3->setObjectName(QStringLiteral("Panel3"));
  FPanel3->setAlignment(Qt::AlignCenter);
  FGrid1 = Grid(this, "XDBGrid1", FCategoryModel);
  // Column 0 is Farbe; with 17 and 291 pixels the two columns fit the 351-pixel category column.
  FGrid1->setItemDelegateForColumn(0, new TColourCellDelegate(FGrid1));
  FGrid1->setColumnWidth(0, 17);
  FGrid1->setColumnWidth(1, 291);
  FGrid1Count = new QLabel(this);
  FGrid1Count->setObjectName(QStringLiteral("XDBGrid1Count"));

  FFilterSwitch = Toggle(this, "SpeedButton1", QStringLiteral("   Zeitbegrenzen Ein/Aus"));
  FFilterIndicator = Indicator(this, "SpeedButton1Indicator");
  FLess = Toggle(this, "SpeedButton2", QStringLiteral("<="));
  FEqual = Toggle(this, "SpeedButton4", QStringLiteral("= "));
  FGreater = Toggle(this, "SpeedButton3", QStringLiteral(">="));
  // An exclusive group, so clicking one comparison button unchecks the other two.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(FLess);
  group->addButton(FEqual);
  group->addButton(FGreater);
  FPlus = Toggle(this, "SpeedButton5", QStringLiteral("  +"));
  FPlusIndicator = Indicator(this, "SpeedButton5Indicator");
  FLabel2 = new QLabel(this);
  FLabel2->setObjectName(QStringLiteral("Label2"));
  FEdit1 = new QLineEdit(this);
  FEdit1->setObjectName(QStringLiteral("Edit1"));
  FEdit1->setReadOnly(true);
  FEdit1->setAlignment(Qt::AlignCenter);
  FPanel4 = new QFrame(this);
  FPanel4->setObjectName(QStringLiteral("Panel4"));
  FPanel4->setFixedHeight(4);
  FLabel1 = new QLabel(this);
  FLabel1->setObjectName(QStringLiteral("Label1"));
  const auto button = [this](const char* Name, const QString& Caption) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
  };
  QPushButton* monthBack = button("Button9", QStringLiteral("◀ Monat"));
  QPushButton* monthForward = button("Button11", QStringLiteral("Monat ▶"));
  QPushButton* yearBack = button("Button2", QStringLiteral("◀ Jahr"));
  QPushButton* yearForward = button("Button3", QStringLiteral("Jahr ▶"));
  QPushButton* current = button("ButtonAktuell", QStringLiteral("aktuell"));
  QPushButton* clear = button("ButtonC", QStringLiteral("C"));

  auto* searchLabel = new QLabel(QStringLiteral("Suche:"), this);
  searchLabel->setObjectName(QStringLiteral("LabelSuche"));
  FEdit2 = new QLineEdit(this);
  FEdit2->setObjectName(QStringLiteral("Edit2"));
  FEdit2->setMouseTracking(true);
  searchLabel->setBuddy(FEdit2);
  // The field takes what its row leaves in the category column, not the width
  // it would like, which would widen the column.
  FEdit2->setSizePolicy(QSizePolicy::Ignored, FEdit2->sizePolicy().verticalPolicy());
  // The ignored width policy could otherwise shrink the field to nothing; the width of "Rechnung"
  // is its floor.
  FEdit2->setMinimumWidth(FEdit2->fontMetrics().horizontalAdvance(QStringLiteral("Rechnung")));
  FWordStart = Toggle(this, "SpeedButton7", QStringLiteral("   Suche am Wortbeginn (A..Z)"));
  // Word-start search is on from the start, so its indicator begins light green; the click handler
  // repaints it silver when turned off.
  FWordStart->setChecked(true);
  FWordStartIndicator = Indicator(this, "SpeedButton7Indicator");
  Paint(*FWordStartIndicator, QPalette::Window, ColourOfTColor(app::ColorLightGreen));

  FGrid2 = Grid(this, "XDBGrid2", FDocumentModel);
  // Columns 0, 2 and 3 are Farbe, Favorit and hataltenpfad, which the model fills with colour
  // only.
  for (int column : {0, 2, 3}) FGrid2->setItemDelegateForColumn(column, new TColourCellDelegate(FGrid2));
  FGrid2->setColumnWidth(0, 17);
  // The date column has no fixed width: it takes what a date or its title with
  // the sort mark needs, so that the name column keeps its 450 pixels in view.
  const int headerMargin = FGrid2->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, FGrid2->horizontalHeader());
  FGrid2->setColumnWidth(
      1, std::max(FGrid2->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000")) + 4 * headerMargin,
                  FGrid2->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Datum ▼")) +
                      4 * headerMargin));
  FGrid2->setColumnWidth(2, 17);
  FGrid2->setColumnWidth(3, 17);
  // The name column keeps 450 pixels; the date column width above is the larger of a date's width
  // and the title's width with its sort mark, each plus four header margins.
  FGrid2->setColumnWidth(4, 450);
  FGrid2Count = new QLabel(this);
  FGrid2Count->setObjectName(QStringLiteral("XDBGrid2Count"));
  QPushButton* import = button("Button1", QStringLiteral("Dokument"));
  QPushButton* explorer = button("OrdnerimExplorerffnen", QStringLiteral("Ordner im Explorer Öffnen"));
  auto* hint = new QLabel(QStringLiteral("(Doppel-Klick /Enter  >> Dok.-Start)"), this);
  hint->setObjectName(QStringLiteral("Label3"));
  // Holding Shift over a grid is what turns its mouse tracking on.
  auto* shiftHint = new QLabel(QStringLiteral("+ Shift = M.-Tracking"), this);
  shiftHint->setObjectName(QStringLiteral("LabelShift"));

  // Two columns. The document column holds the document grid from the top with
  // its count line below (and, while it shows, the bookmark panel below that), so
  // that the grid can be as high as the window gives it. The category column
  // holds the main window's own controls (SetHeader), the category list and the
  // controls of the filter, the search and the commands, which the bookmark
  // panel thus never covers.
  //
  // The category column has the width of the folder list panel that takes the
  // category list's place (351 pixels), enough for its columns of 17 and 291
  // pixels; the document side takes the rest.
  constexpr int CategoryColumnWidth = 351;
  FFilterHeader->setFixedWidth(CategoryColumnWidth);
  FPanel3->setFixedWidth(CategoryColumnWidth);
  FGrid1->setFixedWidth(CategoryColumnWidth);
  FGrid1Count->setFixedWidth(CategoryColumnWidth);
  // The month field is as wide as its longest text ("12 / 2024") needs.
  QStyleOptionFrame frame;
  frame.initFrom(FEdit1);
  frame.lineWidth = FEdit1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, FEdit1);
  const int monthText = FEdit1->fontMetrics().horizontalAdvance(QStringLiteral("00 / 0000"));
  // sizeFromContents adds the style's frame and padding to the text width (plus 4), so the field
  // fits "00 / 0000" whatever the style.
  FEdit1->setFixedWidth(
      FEdit1->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, QSize(monthText + 4, 0), FEdit1).width());
  // The trailing stretch keeps each row's widgets packed to the left.
  const auto row = [](std::initializer_list<QWidget*> Widgets) {
    auto* r = new QHBoxLayout;
    for (QWidget* w : Widgets) r->addWidget(w);
    r->addStretch(1);
    return r;
  };
  QHBoxLayout* monthRow = row({FLabel2, FPlusIndicator, FPlus});
  auto* monthColumn = new QVBoxLayout;
  monthColumn->addWidget(FEdit1);
  monthColumn->addWidget(FPanel4);
  // The row holds label, indicator and plus button at 0 to 2, so the month field with the 4-pixel
  // Panel4 strip under it goes in at 3 and the earliest-year label at 4, all before the stretch.
  monthRow->insertLayout(3, monthColumn);
  monthRow->insertWidget(4, FLabel1);
  // The category list gives up height, the rows below it do not.
  for (QLabel* label : {FLabel1, FLabel2, FFilterHeader, searchLabel, shiftHint, hint})
    label->setSizePolicy(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(FEdit2, 1);
  searchRow->addWidget(FWordStartIndicator);
  searchRow->addWidget(FWordStart);
  FLeft = new QVBoxLayout;
  FLeft->addWidget(FFilterHeader);
  FLeft->addWidget(FPanel3);
  // The category grid is the only item of the left column with a stretch factor, so it alone takes
  // or gives up height.
  FLeft->addWidget(FGrid1, 1);
  FLeft->addWidget(FGrid1Count);
  FLeft->addLayout(row({FFilterIndicator, FFilterSwitch, FLess, FEqual, FGreater}));
  FLeft->addLayout(monthRow);
  FLeft->addLayout(row({monthBack, monthForward, yearBack, yearForward}));
  // The Shift hint belongs to the grids' mouse tracking, beside the search; it
  // sits right of "aktuell" and "C", where the row has room.
  QHBoxLayout* currentRow = row({current, clear});
  currentRow->addWidget(shiftHint);
  FLeft->addLayout(currentRow);
  FLeft->addLayout(searchRow);
  FLeft->addLayout(row({import, explorer}));
  FLeft->addWidget(hint);
  // The count line belongs to the grid's foot.
  FRight = new QVBoxLayout;
  FRight->addWidget(FGrid2);
  FRight->addWidget(FGrid2Count);
  // SetBelowDocuments inserts at index 2, which is just before this stretch.
  FRight->addStretch(1);
  auto* all = new QHBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 4);
  all->addLayout(FLeft);
  // Only the document side stretches; the category side keeps its fixed 351 pixels.
  all->addLayout(FRight, 1);

  // Every filter control goes the same way: the filter method returns an effect, and Apply redraws
  // the controls and requests a listing when the effect asks for one.
  connect(FFilterSwitch, &QToolButton::clicked, this, [this] { Apply(FFilter->ToggleFilter()); });
  connect(FLess, &QToolButton::clicked, this,
          [this] { Apply(FFilter->PressComparison(app::TDateComparison::LessOrEqual)); });
  connect(FEqual, &QToolButton::clicked, this, [this] { Apply(FFilter->PressComparison(app::TDateComparison::Equal)); });
  connect(FGreater, &QToolButton::clicked, this,
          [this] { Apply(FFilter->PressComparison(app::TDateComparison::GreaterOrEqual)); });
  connect(FPlus, &QToolButton::clicked, this, [this] { Apply(FFilter->ClickPlus()); });
  // The plus indicator is a plain frame; its mouse press reaches eventFilter, which calls
  // PlusChanged.
  FPlusIndicator->installEventFilter(this);
  connect(monthBack, &QPushButton::clicked, this, [this] { Apply(FFilter->MonthBack()); });
  connect(monthForward, &QPushButton::clicked, this, [this] { Apply(FFilter->MonthForward()); });
  connect(yearBack, &QPushButton::clicked, this, [this] { Apply(FFilter->YearBack()); });
  connect(yearForward, &QPushButton::clicked, this, [this] { Apply(FFilter->YearForward()); });
  // Today is read again on each click, so "aktuell" and "C" follow the clock rather than the date
  // the panel was built on.
  connect(current, &QPushButton::clicked, this, [this] {
    int year = 0, month = 0;
    TodayOf(FClock, year, month);
    Apply(FFilter->Current(year, month));
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    int year = 0, month = 0;
    TodayOf(FClock, year, month);
    Apply(FFilter->Clear(year, month));
    // Clearing emits textChanged when there was text, so SearchChanged passes the empty search to
    // the filter as well.
    FEdit2->clear();
  });
  connect(FEdit2, &QLineEdit::textChanged, this, [this](const QString& Text) { SearchChanged(Text); });
  FEdit2->installEventFilter(this);
  // The search is cleared because its first-letter rule depends on this switch; a listing is
  // requested even if the field was already empty.
  connect(FWordStart, &QToolButton::clicked, this, [this](bool On) {
    Paint(*FWordStartIndicator, QPalette::Window, ColourOfTColor(On ? app::ColorLightGreen : app::ColorSilver));
    FEdit2->clear();
    RequestListing();
    FEdit2->setFocus();
  });
  connect(FGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Column) { DocumentTitleClicked(Column); });
  connect(FGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Column) { CategoryTitleClicked(Column); });
  // Double-click, Enter in the grid (eventFilter) and the Open menu item all emit the same
  // openDocumentRequested.
  connect(FGrid2, &QTableView::doubleClicked, this, [this] { emit openDocumentRequested(); });
  // The grids get key presses and the viewports get mouse moves and presses, so both are watched.
  FGrid1->installEventFilter(this);
  FGrid2->installEventFilter(this);
  FGrid1->viewport()->installEventFilter(this);
  FGrid2->viewport()->installEventFilter(this);
}

void TDocumentListPanel::BuildMenus() {
  FDocumentMenu = new QMenu(this);
  FDocumentMenu->setObjectName(QStringLiteral("DocumentMenu"));
  // The main window runs the document commands; it finds them by these names.
  const auto item = [this](const char* Name, const QString& Caption) {
    QAction* a = FDocumentMenu->addAction(Caption);
    a->setObjectName(QString::fromLatin1(Name));
    return a;
  };
  FOpen = item("Dokumentffnen1", QStringLiteral("Dokument öffnen"));
  FInfo = item("DokumentInfoPfad1", QStringLiteral("Dokument Info (Pfad)"));
  FExplorer = item("OrdnerimExplorerffnen1", QStringLiteral("Ordner im Explorer Öffnen"));
  FMove = item("DokumentVerschieben1", QStringLiteral("Dokument Verschieben"));
  FRename = item("DokumentUmbenennen1", QStringLiteral("Dokument Umbenennen"));
  FFavourite = item("AlsFavoritsetzen1", QStringLiteral("Dokument als Favorit setzen"));
  FUnlink = item("VerknpfungLschen1", QStringLiteral("Verknüpfung Löschen"));
  FDeleteFile = item("DateiLschenVerknpfung1", QStringLiteral("Datei Löschen (+ Verknüpfung)"));
  FDocumentMenu->addSeparator();
  // The category entries have no object name: the panel handles them itself, false meaning all
  // documents and true the favourites.
  QAction* all = FDocumentMenu->addAction(QStringLiteral("Kategorie - Alle Dokumente"));
  QAction* favourites = FDocumentMenu->addAction(QStringLiteral("Kategorie - Meine Favoriten"));
  FDocumentMenu->addSeparator();
  QAction* fileDate = FDocumentMenu->addAction(QStringLiteral("Datum, Datei erstellt am ?"));
  fileDate->setObjectName(QStringLiteral("DatumDateierstelltam1"));
  connect(fileDate, &QAction::triggered, this, [this] { emit fileDateRequested(); });
  connect(all, &QAction::triggered, this, [this] { emit categoryChosen(false); });
  connect(favourites, &QAction::triggered, this, [this] { emit categoryChosen(true); });
  // The enabled states and the favourite caption are worked out anew from the current row each
  // time the menu opens.
  connect(FDocumentMenu, &QMenu::aboutToShow, this, [this] { PrepareDocumentMenu(); });
  connect(FOpen, &QAction::triggered, this, [this] { emit openDocumentRequested(); });

  FCategoryMenu = new QMenu(this);
  FCategoryMenu->setObjectName(QStringLiteral("CategoryMenu"));
  FFromFolder = FCategoryMenu->addAction(QStringLiteral("Erstellung Kategorie vom Ordner-Name"));
  FFromFolder->setObjectName(QStringLiteral("ErstellungKategorievomOrdnerName1"));
  FCategoryMenu->addSeparator();
  QAction* all1 = FCategoryMenu->addAction(QStringLiteral("Kategorie - Alle Dokumente"));
  QAction* favourites1 = FCategoryMenu->addAction(QStringLiteral("Kategorie - Meine Favoriten"));
  connect(all1, &QAction::triggered, this, [this] { emit categoryChosen(false); });
  connect(favourites1, &QAction::triggered, this, [this] { emit categoryChosen(true); });
  connect(FCategoryMenu, &QMenu::aboutToShow, this, [this] { PrepareCategoryMenu(); });

  connect(FGrid2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FDocumentMenu->popup(FGrid2->viewport()->mapToGlobal(At)); });
  connect(FGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FCategoryMenu->popup(FGrid1->viewport()->mapToGlobal(At)); });
}

void TDocumentListPanel::SetCategorySource(QAbstractItemModel* Source) {
  FCategoryModel->SetSourceModel(Source);
  // When the source is a TDataSetTableModel, it is also tied to its grid through FollowView.
  if (auto* table = qobject_cast<TDataSetTableModel*>(Source)) table->FollowView(FGrid1);
}

void TDocumentListPanel::SetDocumentSource(QAbstractItemModel* Source) {
  FDocumentModel->SetSourceModel(Source);
  if (auto* table = qobject_cast<TDataSetTableModel*>(Source)) table->FollowView(FGrid2);
}

void TDocumentListPanel::SetEarliestYear(int Year) {
  FFilter->SetEarliestYear(Year);
  FLabel1->setText(QStringLiteral("(min. %1)").arg(Year));
}

// The column is first normalised by DocumentOrderColumn; all titles are reset and only the order
// column gets a mark, e.g. Datum ascending shows "Datum ▲".
void TDocumentListPanel::SetDocumentOrder(const QString& Column, bool Ascending) {
  FDocumentOrder = QString::fromStdString(app::DocumentOrderColumn(Column.toStdString()));
  FDocumentAscending = Ascending;
  FDocumentModel->ResetTitles();
  const int column = static_cast<int>(FDocumentModel->FieldNames().indexOf(FDocumentOrder));
  FDocumentModel->SetTitle(column, FDocumentModel->Caption(column) + (Ascending ? " ▲" : " ▼"));
}

// Same as SetDocumentOrder but for the category grid, e.g. Kategorie descending shows "Kategorie
// ▼", while column 0 shows only the mark.
void TDocumentListPanel::SetCategoryOrder(const QString& Column, bool Ascending) {
  FCategoryOrder = QString::fromStdString(app::CategoryOrderColumn(Column.toStdString()));
  FCategoryAscending = Ascending;
  FCategoryModel->ResetTitles();
  const int column = static_cast<int>(FCategoryModel->FieldNames().indexOf(FCategoryOrder));
  const QString mark = Ascending ? QStringLiteral("▲") : QStringLiteral("▼");
  // The colour column is too narrow for more than the mark.
  FCategoryModel->SetTitle(column, column == 0 ? mark : FCategoryModel->Caption(column) + " " + mark);
}

// Joins the given category, the filter's fields and the document sort order into one listing
// state.
app::TDocumentListState TDocumentListPanel::ListState(int Category) const {
  app::TDocumentListState s;
  s.Category = Category;
  FFilter->FillListState(s);
  s.OrderColumn = FDocumentOrder.toStdString();
  s.Ascending = FDocumentAscending;
  return s;
}

// With a row, Panel3 shows ">>>  name  <<<" in the category colour with contrasting text, and the
// strip under the month field takes the same colour. Without a row only the strip goes back to the
// button colour; Panel3 keeps what it showed. Any listing request caused by clearing the search
// merges with the one made here.
void TDocumentListPanel::ShowCategory(bool HasRow, const QString& Kategorie, int Farbe) {
  if (HasRow) {
    const QColor colour = ColourOfTColor(Farbe);
    Paint(*FPanel4, QPalette::Window, colour);
    Paint(*FPanel3, QPalette::Window, colour);
    Paint(*FPanel3, QPalette::WindowText, ColourOfTColor(app::KontrastFarbe(Farbe)));
    FPanel3->setText(QStringLiteral(">>>  ") + Kategorie + QStringLiteral("  <<<"));
  } else {
    Paint(*FPanel4, QPalette::Window, QApplication::palette().color(QPalette::Button));
  }
  FEdit2->clear();
  RequestListing();
}

// The header goes above everything else in the category column.
void TDocumentListPanel::SetHeader(QWidget* Header) { FLeft->insertWidget(0, Header); }

void TDocumentListPanel::SetFolderListShown(bool Shown) {
  FFilterHeader->setText(Shown ? QStringLiteral("Kategorien aus Ordnerliste erstellen")
                               : QString::fromUtf8(FilterHeaderText));
  // The folder list lies over the category grid: the grid's scroll bars would show
  // beside it and scroll rows nobody sees.
  const Qt::ScrollBarPolicy bars = Shown ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  FGrid1->setVerticalScrollBarPolicy(bars);
  FGrid1->setHorizontalScrollBarPolicy(bars);
}

void TDocumentListPanel::SetBelowDocuments(QWidget* Below) {
  // Under the count line, above the stretch that takes what the grid leaves.
  FRight->insertWidget(2, Below, 0, Qt::AlignLeft | Qt::AlignTop);
}

void TDocumentListPanel::SetDocumentCount(const QString& Text) { FGrid2Count->setText(Text); }
void TDocumentListPanel::SetCategoryCount(int Rows) { FGrid1Count->setText(QString::number(Rows)); }

// -1 only when the list is empty; with rows but no current index the first row counts, so the menu
// commands then act on row 0.
int TDocumentListPanel::CurrentDocumentRow() const {
  if (FDocumentModel->rowCount() == 0) return -1;
  const int row = FGrid2->currentIndex().row();
  return row < 0 ? 0 : row;
}

// A linked entry (hataltenpfad true) allows open, info, explorer, unlink and favourite but not
// move, rename or file deletion; the favourite item's caption follows the row's Favorit value.
void TDocumentListPanel::PrepareDocumentMenu() {
  const int row = CurrentDocumentRow();
  const bool some = row >= 0;
  const bool linked = some && StoredBoolean(FDocumentModel->FieldValue(row, QStringLiteral("hataltenpfad")));
  const bool favourite = some && StoredBoolean(FDocumentModel->FieldValue(row, QStringLiteral("Favorit")));
  for (QAction* a : {FOpen, FInfo, FExplorer, FUnlink, FFavourite}) a->setEnabled(some);
  for (QAction* a : {FMove, FRename, FDeleteFile}) a->setEnabled(some && !linked);
  if (some)
    FFavourite->setText(favourite ? QStringLiteral("Dokument aus Favorit entfernen")
                                  : QStringLiteral("Dokument als Favorit setzen"));
}

void TDocumentListPanel::PrepareCategoryMenu() {
  // An empty folder path disables the item and its caption says no folder is chosen yet.
  const bool folder = !FDocumentFolder.isEmpty();
  FFromFolder->setEnabled(folder);
  FFromFolder->setText(folder ? QStringLiteral("Erstellung Kategorie vom Ordner-Name")
                              : QStringLiteral("Noch kein Dokumenten Ordner ausgewählt"));
}

// Merges requests: the first one schedules a zero-delay timer, later ones before it fires return
// at once, so several triggers in one event pass, e.g. a cleared search plus a new category, give
// one listRequested. If FPending is false when the timer fires, nothing is emitted.
void TDocumentListPanel::RequestListing() {
  if (FPending) return;
  FPending = true;
  QTimer::singleShot(0, this, [this] {
    if (!FPending) return;
    FPending = false;
    emit listRequested();
  });
}

// The controls are redrawn before any message is shown, and the listing request comes last.
void TDocumentListPanel::Apply(const app::TFilterEffect& Effect) {
  ShowFilter();
  if (!Effect.Information.empty()) FPrompter.Information(Effect.Information);
  if (Effect.List) RequestListing();
}

void TDocumentListPanel::ShowFilter() {
  const app::TDocumentFilter& f = *FFilter;
  // The blockers hold back toggled and other signals while the checked states are copied from the
  // filter.
  const QSignalBlocker b1(FFilterSwitch), b2(FLess), b3(FEqual), b4(FGreater), b5(FPlus);
  FFilterSwitch->setChecked(f.FilterOn());
  FLess->setChecked(f.Pressed() == app::TDateComparison::LessOrEqual);
  FEqual->setChecked(f.Pressed() == app::TDateComparison::Equal);
  FGreater->setChecked(f.Pressed() == app::TDateComparison::GreaterOrEqual);
  FPlus->setChecked(f.PlusDown());
  FLabel2->setText(QString::fromStdString(f.Label2()));
  FEdit1->setText(QString::fromStdString(f.MonthField()));
  PaintField(*FEdit1, f.MonthFieldColor());
  Paint(*FFilterIndicator, QPalette::Window, ColourOfTColor(f.FilterIndicatorColor()));
  Paint(*FPlusIndicator, QPalette::Window, ColourOfTColor(f.PlusIndicatorColor()));
}

// Setting the text below re-enters through textChanged; FRewriting makes that inner call return at
// once. Example: with word start on, typing "r" rewrites the field to "R" with the cursor after
// it, and the outer call goes on with "R". Only a one-character text is changed, so later letters
// stay as typed.
void TDocumentListPanel::SearchChanged(const QString& Text) {
  if (FRewriting) return;
  QString text = Text;
  if (FWordStart->isChecked() && text.size() == 1) {
    // The word's first letter in upper case, by the user's locale.
    const QString upper = QLocale().toUpper(text);
    if (upper != text) {
      text = upper;
      FRewriting = true;
      FEdit2->setText(text);
      FEdit2->setCursorPosition(static_cast<int>(text.size()));
      FRewriting = false;
    }
  }
  // White means no search, light green an active one.
  PaintField(*FEdit2, text.isEmpty() ? app::ColorWhite : app::ColorLightGreen);
  Apply(FFilter->SetSearchText(text.toStdString()));
}

// Ignored until FConnected is set and for columns outside the grid. The same column flips the
// direction, another column keeps it: with Datum ▲, a click on Datum gives Datum ▼, and then a
// click on Dokumentname gives Dokumentname ▼. Focus goes back to the search field.
void TDocumentListPanel::DocumentTitleClicked(int Column) {
  if (!FConnected || Column < 0 || Column >= FDocumentModel->columnCount()) return;
  const QString field = FDocumentModel->FieldNames()[Column];
  SetDocumentOrder(field, field == FDocumentOrder ? !FDocumentAscending : FDocumentAscending);
  RequestListing();
  FEdit2->setFocus();
}

// As for documents, but the category list is asked for through categoryListRequested, not
// listRequested.
void TDocumentListPanel::CategoryTitleClicked(int Column) {
  if (!FConnected || Column < 0 || Column >= FCategoryModel->columnCount()) return;
  const QString field = FCategoryModel->FieldNames()[Column];
  SetCategoryOrder(field, field == FCategoryOrder ? !FCategoryAscending : FCategoryAscending);
  emit categoryListRequested();
  FEdit2->setFocus();
}

// Mouse moves over a viewport count as moves over its grid; while FAutoSelect is set, the grid or
// search field under the mouse takes the focus.
bool TDocumentListPanel::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseMove: {
      QWidget* target = Watched == FGrid1->viewport() ? FGrid1 : Watched == FGrid2->viewport() ? FGrid2
                                                                                               : qobject_cast<QWidget*>(Watched);
      if (FAutoSelect && target != nullptr && (target == FGrid1 || target == FGrid2 || target == FEdit2) &&
          !target->hasFocus())
        target->setFocus();
      break;
    }
    case QEvent::MouseButtonPress:
      // The press still reaches the field after it is cleared, since the case breaks instead of
      // returning true.
      if (Watched == FEdit2) {
        FEdit2->clear();
        RequestListing();
      } else if (Watched == FPlusIndicator) {
        Apply(FFilter->PlusChanged());
      }
      break;
    case QEvent::KeyPress:
      if (Watched == FGrid2) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          emit openDocumentRequested();
          // Returning true consumes the key, so the grid does not also act on Enter itself.
          return true;
        }
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(Watched, Event);
}
