// The category dialog `Katform`: a name field `Edit1`, the colour panel `Panel2`
// and the buttons "Abbrechen" and "Speichern", in two modes set before each
// showing: a new category, or a change of the current one.
//
// Typing one of the characters " * , / : < > ? \ into the name does nothing;
// since pasted text passes that filter, "Speichern" checks the whole name (the
// name rule, then an existing category, the changed one itself excepted) and
// refuses to close with the reason. The built-in categories keep their names:
// their field is disabled and only the colour can change.
//
// Ownership: the dialog owns its controls; the data module and the prompter
// must outlive it. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "app/core/Categories.h"

class IPrompter;
class QLineEdit;
class QPushButton;
class TDataModule1;

enum class TKatMode : std::uint8_t { New, Change };

class TKatform final : public QDialog {
  Q_OBJECT

 public:
  TKatform(TDataModule1& Module, IPrompter& Prompter, QWidget* Parent = nullptr);

  // The show step: New takes an empty name and the default colour of the next
  // number; Change takes Row's name and colour.
  void Vorbereiten(TKatMode Mode, const std::optional<app::TCategoryRow>& Row = std::nullopt);

  TKatMode Mode() const { return FMode; }
  std::string Name() const;
  std::int32_t Colour() const { return FColour; }

  void accept() override;
  void reject() override;

 protected:
  // The focus goes to the name, or to the colour when the name is fixed.
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SetColour(std::int32_t Colour);
  void Panel2Click();

  TDataModule1& FModule;
  IPrompter& FPrompter;
  TKatMode FMode = TKatMode::New;
  std::optional<std::int32_t> FOwnRow;  // ID_kat of the changed category
  std::int32_t FColour = 0;
  QLineEdit* Edit1;     // owned by the dialog, as every control below
  QPushButton* Panel2;  // "Klick - Farbe der Kategorie auswählen"
};
