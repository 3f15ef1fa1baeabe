// Tfavform "Internet Favoriten Verschieben": the small dialog that asks into
// which bookmark category an entry moves. It offers the categories it is given
// (the caller leaves out the entry's own) by name and answers the chosen
// category's number; with nothing to offer, "Verschieben" refuses with a
// message and the dialog stays open.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "app/core/BookmarkRows.h"

class IPrompter;
class QComboBox;
class QLabel;
class QPushButton;

class Tfavform final : public QDialog {
  Q_OBJECT

 public:
  // Prompter must outlive the dialog; Parent (may be nullptr) owns it.
  explicit Tfavform(IPrompter& Prompter, QWidget* Parent = nullptr);

  // Shows the dialog modally for the entry Entry of the category From; answers
  // the `IKategorie_id` of the chosen target, nothing when cancelled.
  std::optional<int> Waehlen(const std::string& From, const std::string& Entry,
                             const std::vector<TBookmarkCategory>& Targets);

 private:
  void Button1Click();

  IPrompter& FPrompter;
  std::vector<int> FTargets;  // `IKategorie_id` per item of ComboBox1
  QLabel* Label3;             // owned by the dialog, as every control below
  QLabel* Label4;
  QComboBox* ComboBox1;
  QPushButton* Button1;
  QPushButton* Button2;
};
