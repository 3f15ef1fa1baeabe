// The main window's side of the mini window: the button "Klein", the start in
// the mini window, and what the mini window asks of the main window (its search
// field, its listings, its order and its browser buttons).
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/core/datamodul.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/DocumentListPanel.h"
#include "app/ui/main.h"
#include "app/ui/miniunit.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StayOnTopPause.h"

namespace {

// Serves the mini window by forwarding each request to the form and its document list panel. It
// holds the form by reference, so it must not outlive it.
class TMainMiniHost final : public IMiniHost {
 public:
  explicit TMainMiniHost(TForm1& Form) : FForm(Form) {}

  QWidget& Hauptfenster() override { return FForm; }
  TSettings& Einstellungen() override { return FForm.Settings(); }
  void Suchtext(const QString& Text) override {
    // The search text is set only if the field named Edit2 exists.
    if (auto* edit = FForm.DocumentListPanel().findChild<QLineEdit*>(QStringLiteral("Edit2"))) edit->setText(Text);
  }
  void WortbeginnSuche(bool On) override {
    auto* button = FForm.DocumentListPanel().findChild<QAbstractButton*>(QStringLiteral("SpeedButton7"));
    // Clicking only on a difference runs the button's own handlers and leaves an already matching
    // state alone.
    if (button != nullptr && button->isChecked() != On) button->click();
  }
  void dokumentezeigen() override { FForm.dokumentezeigen(); }
  void katanzeigenAlle() override { FForm.katanzeigen(true, std::string()); }
  // Emitting the panel's signal takes the same path as opening from the main grid.
  void startdok() override { emit FForm.DocumentListPanel().openDocumentRequested(); }
  QString SortColumn() const override { return FForm.DocumentListPanel().DocumentOrderColumn(); }
  bool SortAscending() const override { return FForm.DocumentListPanel().DocumentAscending(); }
  // The order is set before the relisting, so the new listing uses it.
  void Sortieren(const QString& Column, bool Ascending) override {
    FForm.DocumentListPanel().SetDocumentOrder(Column, Ascending);
    FForm.dokumentezeigen();
  }
  int FavoritenFarbe() const override { return FForm.DocumentListPanel().DocumentGrid().FavouriteColour(); }
  int Browser() const override {
    const TBookmarkPanel* panel = Lesezeichen();
    // Returns a 0-based number: a WelcherBrowser of 1 gives 0. Without a bookmark panel, the saved
    // setting is used.
    return panel != nullptr ? panel->WelcherBrowser() - 1 : FForm.Settings().welcherbrowser - 1;
  }
  void BrowserDruecken(int Button) override {
    if (TBookmarkPanel* panel = Lesezeichen()) panel->BrowserDruecken(Button);
  }
  void EintragOeffnen(int ID, QWidget& Owner) override {
    if (TBookmarkPanel* panel = Lesezeichen()) panel->EintragOeffnen(ID, &Owner);
  }

 private:
  // Returns the first bookmark panel among the form's children, or null when there is none.
  TBookmarkPanel* Lesezeichen() const { return FForm.findChild<TBookmarkPanel*>(); }

  TForm1& FForm;
};

}  // namespace

void TForm1::BuildMini() {
  Button15 = new QPushButton("Klein", centralWidget());
  Button15->setObjectName("Button15");
  Button15->setGeometry(695, 26, 60, 24);
  connect(Button15, &QPushButton::clicked, this, Guarded([this] { Button15Click(); }));
}

// The caller owns the returned host.
std::unique_ptr<IMiniHost> MakeMiniHost(TForm1& Form) { return std::make_unique<TMainMiniHost>(Form); }

bool TForm1::MiniShown() const { return FDialogs.Miniform != nullptr && FDialogs.Miniform->Zeigt(); }

void TForm1::Button15Click() {
  if (FModule == nullptr || FDialogs.Miniform == nullptr) return;
  // The pause lasts until Zeigen returns.
  TStayOnTopPause pause(this, FSettings.ontop);
  FDialogs.Miniform->Zeigen();
}
