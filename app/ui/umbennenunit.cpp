/*
 * Builds the rename dialog and lets only its own buttons close it: done passes on only when
 * FMayClose is set. Abbrechen sets FMayClose before reject. Speichern sets it for the rename and
 * keeps it only when Umbenennen returns Done. Execute lends the operations and the row for one
 * modal run.
 */
#include "app/ui/umbennenunit.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/core/DocumentOperations.h"
#include "app/ui/NameKeyFilter.h"
#include "platform/ui/GuardedApplication.h"

TUmbennungsform::TUmbennungsform(TAppServices& Services, QWidget* Parent) : QDialog(Parent), FServices(Services) {
  setObjectName("Umbennungsform");
  setWindowTitle("Dokument umbenennen");
  setFixedSize(460, 130);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 460, 70);
  Panel1->setFocusPolicy(Qt::StrongFocus);
  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 24, 428, 24);
  TNameKeyFilter::Install(Edit1);
  BitBtn1 = new QPushButton("Abbrechen", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(224, 84, 105, 30);
  BitBtn2 = new QPushButton("Speichern", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(338, 84, 105, 30);
  BitBtn2->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    FMayClose = true;
    reject();
  });
  connect(BitBtn2, &QPushButton::clicked, this, Guarded([this] { BitBtn2Click(); }));
}

bool TUmbennungsform::Execute(TDocumentOperations& Operations, const TDocumentRow& Row) {
  FOperations = &Operations;
  FRow = Row;
  const bool renamed = exec() == QDialog::Accepted;
  FOperations = nullptr;
  return renamed;
}

void TUmbennungsform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show, such as a restore from minimised, keeps the typed name instead of
  // refilling it.
  if (Event->spontaneous()) return;
  Edit1->setText(QString::fromStdString(FRow.Dokumentname));
  Panel1->setFocus();
}

void TUmbennungsform::BitBtn2Click() {
  // The permission is set before Umbenennen so that accept can pass through done, and it is taken
  // back when the rename does not succeed.
  FMayClose = true;
  const TDocumentResult result = FOperations->Umbenennen(FRow.ID, Edit1->text().toStdString());
  if (result == TDocumentResult::Done) {
    accept();
    return;
  }
  FMayClose = false;
  // Only a refused name puts the cursor back into the field; other results leave focus as it is.
  if (result == TDocumentResult::RefusedName) Edit1->setFocus();
}

void TUmbennungsform::done(int Result) {
  // The close box and Escape do nothing unless a button has granted FMayClose.
  if (FMayClose) QDialog::done(Result);
}
