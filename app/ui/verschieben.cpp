/*
 * Builds the move dialog. Execute lends the operations and rows for one modal run, and a
 * non-spontaneous show fills the caption and the target list through FormShow. Picking a target
 * updates the colour panel and the label. The move runs only from BitBtn2Click, while a progress
 * window tracks it. Closing is gated by the shared FPermission: done passes on only when it is
 * granted, which Abbrechen does; BitBtn2Click keeps the permission when the move is Done or
 * Failed.
 */
#include "app/ui/verschieben.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "app/core/DocumentOperations.h"
#include "app/ui/CopyProgressWindow.h"
#include "app/ui/DocumentListGridModel.h"
#include "platform/ui/GuardedApplication.h"

namespace {

// Wraps a category name in double quotes for the caption and the label.
QString Quoted(const std::string& Text) { return "\"" + QString::fromStdString(Text) + "\""; }

}  // namespace

TVerschiebeform::TVerschiebeform(TAppServices& Services, TClosePermission& Permission, QWidget* Parent)
    : QDialog(Parent), FServices(Services), FPermission(Permission) {
  setObjectName("Verschiebeform");
  setWindowTitle("Dokument Verschieben");
  setFixedSize(460, 170);
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(16, 14, 428, 18);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(16, 50, 360, 24);
  ComboBox1->setMaxVisibleItems(12);
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(384, 50, 24, 24);
  Panel2->setAutoFillBackground(true);
  BitBtn1 = new QPushButton("Abbrechen", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(224, 120, 105, 30);
  BitBtn2 = new QPushButton("Verschieben", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(338, 120, 105, 30);
  BitBtn2->setDefault(true);
  FProgress = new TCopyProgressWindow(this);

  // activated comes only from the user's choice, so FormShow calls ComboBox1CloseUp itself after
  // filling the list.
  connect(ComboBox1, &QComboBox::activated, this, Guarded([this] { ComboBox1CloseUp(); }));
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    FPermission.Granted = true;
    reject();
  });
  connect(BitBtn2, &QPushButton::clicked, this, Guarded([this] { BitBtn2Click(); }));
}

std::string TVerschiebeform::KategorieNameErmitteln(TDocumentRows& Rows, int Kategorie_id) {
  try {
    // A look-up that throws any std::exception falls through to the default name, as does a
    // missing row.
    if (const std::optional<TCategoryRow> row = Rows.Category(Kategorie_id)) return row->Kategorie;
  } catch (const std::exception&) {
    // The caption only names the category; a failed look-up names none.
  }
  return AllDocumentsCategory;
}

bool TVerschiebeform::Execute(TDocumentOperations& Operations, TDocumentRows& Rows, const TDocumentRow& Row) {
  FOperations = &Operations;
  FRows = &Rows;
  FRow = Row;
  const bool moved = exec() == QDialog::Accepted;
  FOperations = nullptr;
  FRows = nullptr;
  return moved;
}

void TVerschiebeform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) Guarded([this] { FormShow(); })();
}

void TVerschiebeform::FormShow() {
  FFrom = KategorieNameErmitteln(*FRows, FRow.Kat_tab_ID);
  setWindowTitle("Dokument Verschieben von  " + Quoted(FFrom) + "  nach ...?");
  Label2->setText("Verschieben von  " + Quoted(FFrom) + "  nach ...?     ");
  ComboBox1->clear();
  // Each item carries Kategorie_id under the default data role and the category colour under
  // Qt::UserRole + 1, which ComboBox1CloseUp reads back.
  for (const TCategoryRow& row : MoveTargets(*FRows, FRow.Kat_tab_ID)) {
    ComboBox1->addItem(QString::fromStdString(row.Kategorie), row.Kategorie_id);
    ComboBox1->setItemData(ComboBox1->count() - 1, row.Farbe, Qt::UserRole + 1);
  }
  // With no targets the index is -1, so currentData is invalid and BitBtn2Click reports that there
  // is nothing to move to.
  ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
  ComboBox1CloseUp();
}

void TVerschiebeform::ComboBox1CloseUp() {
  const QVariant colour = ComboBox1->currentData(Qt::UserRole + 1);
  // Without a current item the colour panel gets an empty style sheet.
  Panel2->setStyleSheet(colour.isValid() ? "background-color: " + ColourOfTColor(colour.toInt()).name() + ";"
                                         : QString());
  Label2->setText("Verschieben von  " + Quoted(FFrom) + "   nach  " + Quoted(ComboBox1->currentText().toStdString()) +
                  "   ");
}

void TVerschiebeform::BitBtn2Click() {
  // Granted before the move so that accept can pass through done; the permission is withdrawn
  // again on every path that keeps the dialog open.
  FPermission.Granted = true;
  const QVariant target = ComboBox1->currentData();
  if (!target.isValid()) {
    FServices.Prompter.Information("Es gibt keine andere Kategorie, in die das Dokument verschoben werden kann!");
    FPermission.Granted = false;
    return;
  }
  const TDocumentResult result = [&] {
    // The tracking object lives only inside the lambda, so the progress window's tracking ends
    // before the dialog is accepted.
    const TCopyProgressWindow::TTracking tracking(*FProgress, QString::fromStdString(FRow.Dokumentname));
    return FOperations->Verschieben(FRow.ID, target.toInt(), tracking.Progress());
  }();
  // Done and Failed both end the dialog with accept; any other result leaves it open and revokes
  // the permission.
  if (result == TDocumentResult::Done || result == TDocumentResult::Failed) {
    accept();
    return;
  }
  FPermission.Granted = false;
}

void TVerschiebeform::done(int Result) {
  if (FPermission.Granted) QDialog::done(Result);
}
