// The main window's document list: the grids over the data module's category
// and document sources, the category change, and the listings the list asks for
// (filter buttons, search, title clicks, the menus' category items).
#include <QTableView>
#include <filesystem>

#include "app/core/DocumentListDisplay.h"
#include "app/core/DocumentListing.h"
#include "app/core/DocumentRows.h"
#include "app/core/datamodul.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "app/ui/miniunit.h"
#include "platform/data/Field.h"
#include "platform/ui/DataSetTableModel.h"
#include "platform/ui/GuardedApplication.h"

namespace {

// The katnam that both favourites paths, categoryChosen and ShowCategories, pass to katanzeigen.
constexpr const char* kMeineFavoriten = "Meine Favoriten";

}  // namespace

// FModule must be set before this runs, since its sources are dereferenced unchecked. The form
// owns both table models, and they must outlive the panel's use of them.
void TForm1::ConnectDocumentList() {
  FKatModel = std::make_unique<TDataSetTableModel>();
  FKatModel->SetDataSource(&FModule->Katsource);
  FDokuModel = std::make_unique<TDataSetTableModel>();
  FDokuModel->SetDataSource(&FModule->Dokusource);
  DocumentList->SetCategorySource(FKatModel.get());
  DocumentList->SetDocumentSource(FDokuModel.get());
  // Data change of Katsource: a new row of the category list, by a click, a key
  // or a reopening.
  connect(FKatModel.get(), &TDataSetTableModel::DataChange, this, Guarded([this] { KategorieGeaendert(); }));
  // Data change of Dokusource: a new current document, in either window's grid.
  connect(FDokuModel.get(), &TDataSetTableModel::DataChange, this, Guarded([this] { DokumentGeaendert(); }));
  connect(DocumentList, &TDocumentListPanel::listRequested, this, Guarded([this] { dokumentezeigen(); }));
  // Relisting keeps the current category by reading its name from the grid's current row. With no
  // current row, the name is empty.
  connect(DocumentList, &TDocumentListPanel::categoryListRequested, this, Guarded([this] {
            const TDocumentListGridModel& grid = DocumentList->CategoryGrid();
            const int row = FKatModel->CurrentRow();
            const QString current = row < 0 ? QString() : grid.FieldValue(row, "Kategorie").toString();
            katanzeigen(false, current.toStdString());
          }));
  // Favourites true lists with alle false and the favourites name; false lists all categories.
  connect(DocumentList, &TDocumentListPanel::categoryChosen, this,
          Guarded([this](bool Favourites) { katanzeigen(!Favourites, kMeineFavoriten); }));
  connect(DocumentList, &TDocumentListPanel::fileDateRequested, this, Guarded([this] { DateiErstelltAm(); }));
}

void TForm1::KategorieGeaendert() {
  // Read from the grid's rows, not the dataset: this runs also while the data
  // module closes its datasets at the end.
  const int row = FKatModel->CurrentRow();
  const TDocumentListGridModel& grid = DocumentList->CategoryGrid();
  // No current row means an empty header with colour 0, for example after the query closes.
  if (row < 0) {
    DocumentList->ShowCategory(false, QString(), 0);
    return;
  }
  DocumentList->ShowCategory(true, grid.FieldValue(row, "Kategorie").toString(),
                             grid.FieldValue(row, "Farbe").toInt());
}

// Only the mini window's title follows the current document. It gets the folder that
// Pfad_ermitteln derives from the document's Kat_tab_ID.
void TForm1::DokumentGeaendert() {
  if (!MiniShown() || FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  TZDXQuery& dokuquery = FModule->Dokuquery;
  if (!dokuquery.Active() || dokuquery.IsEmpty()) return;
  const std::string folder = Pfad_ermitteln(*FModule, DocumentList->DocumentFolder().toStdString(),
                                            dokuquery.FieldByName("Kat_tab_ID").AsInteger());
  FDialogs.Miniform->setWindowTitle(QString::fromStdString(folder));
}

void TForm1::dokumentezeigen() {
  if (FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  TZDXQuery& katquery = FModule->Katquery;
  const bool hasCategory = katquery.Active() && !katquery.IsEmpty();
  // While the mini window shows, its favourites toggle chooses the documents.
  const int category = app::DocumentListCategory(hasCategory ? katquery.FieldByName("Kategorie_id").AsInteger() : 0,
                                                 MiniShown(), FSettings.nurinetfavmini);
  const std::string kategorie = hasCategory ? katquery.FieldByName("Kategorie").AsString() : std::string();
  DocumentList->ListingDone();
  // No count means the counts on both windows keep their previous text.
  const std::optional<int> count = app::dokumentezeigen(*FModule, DocumentList->ListState(category));
  if (!count) return;
  const QString countText =
      QString::fromStdString(app::DocumentCountText(kategorie, *count, DocumentList->Filter().CountSuffix()));
  DocumentList->SetDocumentCount(countText);
  if (MiniShown()) FDialogs.Miniform->Anzahl(countText);
}

void TForm1::katanzeigen(bool alle, const std::string& katnam) {
  if (FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  // The order column and direction come from the panel, so each relisting keeps the order the user
  // chose.
  app::katanzeigen(*FModule, DocumentList->CategoryOrderColumn().toStdString(), DocumentList->CategoryAscending(),
                   alle, katnam);
  // The count is read after the listing, so it reflects the new query.
  DocumentList->SetCategoryCount(FModule->Katquery.RecordCount());
}

void TForm1::OrderReset(const std::string& DocumentOrder) {
  // The document order is the given column ascending; the category order is reset to name
  // ascending.
  DocumentList->SetDocumentOrder(QString::fromStdString(DocumentOrder), true);
  DocumentList->SetCategoryOrder(QStringLiteral("Kategorie"), true);
}

void TForm1::EarliestYearChanged(int Year) { DocumentList->SetEarliestYear(Year); }

void TForm1::ShowCategories(bool Favourites) { katanzeigen(!Favourites, kMeineFavoriten); }

void TForm1::ShowDocuments() { dokumentezeigen(); }

void TForm1::Finished() {
  // Focus goes to the grid named XDBGrid1 only if the panel has one.
  if (auto* grid = DocumentList->findChild<QTableView*>(QStringLiteral("XDBGrid1"))) grid->setFocus();
}

void TForm1::DateiErstelltAm() {
  if (FModule == nullptr || !FModule->ZDXDatabase1.Connected()) return;
  TZDXQuery& dokuquery = FModule->Dokuquery;
  if (!dokuquery.Active() || dokuquery.IsEmpty()) return;
  std::string file = dokuquery.FieldByName("Fremdpfad").AsString();
  // Documents kept at an outside path use Fremdpfad as stored. Others join their category folder
  // and name, so folder "Docs/Steuer" and name "a.pdf" give "Docs/Steuer/a.pdf".
  if (!dokuquery.FieldByName("hataltenpfad").AsBoolean()) {
    const std::string folder = Pfad_ermitteln(*FModule, DocumentList->DocumentFolder().toStdString(),
                                              dokuquery.FieldByName("Kat_tab_ID").AsInteger());
    file = (std::filesystem::path(folder) / dokuquery.FieldByName("Dokumentname").AsString()).string();
  }
  FServices.Prompter.Information(app::LetzterSchreibZugriff(FServices.Files, file, true));
}
