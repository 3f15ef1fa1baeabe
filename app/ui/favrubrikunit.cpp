/*
 * Asks the user which bookmark category an entry should move to. Waehlen fills the labels and the
 * choice list, keeping the ids in FTargets at the same positions as the list items. It then runs
 * the dialog modally and returns the chosen id, or nothing on cancel or when there is no target.
 */
#include "app/ui/favrubrikunit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/core/BookmarkTexts.h"
#include "app/core/Prompter.h"

Tfavform::Tfavform(IPrompter& Prompter, QWidget* Parent) : QDialog(Parent), FPrompter(Prompter) {
  setObjectName("favform");
  setWindowTitle(QStringLiteral("Internet Favoriten Verschieben"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Von Rubrik:"), this), 0, 0);
  Label3 = new QLabel(this);
  Label3->setObjectName("Label3");
  grid->addWidget(Label3, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 1, 0);
  Label4 = new QLabel(this);
  Label4->setObjectName("Label4");
  grid->addWidget(Label4, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Nach Rubrik:"), this), 2, 0);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setMaxVisibleItems(10);
  ComboBox1->setMinimumWidth(250);
  grid->addWidget(ComboBox1, 2, 1, 1, 2);
  Button1 = new QPushButton(QStringLiteral("Verschieben"), this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Abbrechen"), this);
  Button2->setObjectName("Button2");
  grid->addWidget(Button1, 3, 1);
  grid->addWidget(Button2, 3, 2);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<int> Tfavform::Waehlen(const std::string& From, const std::string& Entry,
                                     const std::vector<TBookmarkCategory>& Targets) {
  Label3->setText(QString::fromStdString(From));
  Label4->setText(QString::fromStdString(Entry));
  ComboBox1->clear();
  FTargets.clear();
  for (const TBookmarkCategory& c : Targets) {
    ComboBox1->addItem(QString::fromStdString(c.IKategorie));
    // FTargets[i] is the id of list item i, because the two are filled in the same order.
    FTargets.push_back(c.IKategorie_id);
  }
  ComboBox1->setCurrentIndex(Targets.empty() ? -1 : 0);
  if (exec() != QDialog::Accepted) return std::nullopt;
  const int chosen = ComboBox1->currentIndex();
  // Guards the lookup against a list with no selection or an index past the end of FTargets.
  if (chosen < 0 || chosen >= static_cast<int>(FTargets.size())) return std::nullopt;
  return FTargets[static_cast<std::size_t>(chosen)];
}

void Tfavform::Button1Click() {
  // OK with nothing selected tells the user and keeps the dialog open.
  if (ComboBox1->currentIndex() < 0) {
    FPrompter.Information(bookmarktexts::kKeinZiel);
    return;
  }
  accept();
}
