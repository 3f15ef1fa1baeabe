// TSatelitenform "Klick für Benutzer / PW": the small stay-on-top window that
// copies an entry's user name or password to the clipboard on request and
// closes itself after a countdown of 10 to 40 seconds. Its position, the
// auto-close choice and the countdown length come from the settings when it is
// shown and go back when it closes.
//
// The password goes to the clipboard marked as a secret; whatever the window
// copied leaves the clipboard when the countdown ends, unless the clipboard holds
// something else by then. A window closed before (after "PW" with auto-close, so
// that the password can still be pasted) lets the countdown run on hidden until
// it clears the clipboard; so does the window's end.
//
// The countdown ticks once a second through a countdown tick of its own (a Qt
// timer in the program; tests give the ticks by hand).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <memory>
#include <string>

#include "app/core/CountdownTakt.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class TBookmarkStore;
struct TAppServices;

// The countdown list: opening it stops the countdown, closing it starts it again.
class TCountdownComboBox final : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;
  void hidePopup() override;

 signals:
  void DropDown();
  void CloseUp();

 private:
  bool FOffen = false;
};

class TSatelitenform final : public QDialog {
  Q_OBJECT

 public:
  // Store and Services must outlive the window; the settings are those of
  // Services.Paths.SettingsFile(). Without Takt the countdown ticks from a Qt
  // timer once a second.
  TSatelitenform(TBookmarkStore& Store, TAppServices& Services, QWidget* Parent = nullptr,
                 std::unique_ptr<ICountdownTakt> Takt = nullptr);
  ~TSatelitenform() override;

  // Shows the window modally for the entry ID (`ID` of Inetadressentabelle),
  // over Owner when given (the window it was opened from): it is Owner's child
  // while it shows and its own parent's again afterwards.
  void Zeigen(int ID, QWidget* Owner = nullptr);

  // Copies the entry's user name (benutzer) or password to the clipboard; an
  // empty value is reported and leaves the clipboard as it was.
  void ZugangsdatenKopieren(bool benutzer);
  // The counter from the chosen length; the display and the timer start anew.
  void CountdownStarten();

  // Ends the window's showing: the settings are written.
  void done(int Result) override;

 private:
  void Timer1Timer();
  // Clears the clipboard when it still holds what this window copied.
  void KopieEntfernen();
  void CheckBox1Click();

  TBookmarkStore& FStore;
  TAppServices& FServices;
  int FID = 0;
  int FCounter = 0;
  std::string FCopied;  // what this window put on the clipboard; empty when nothing

  QPushButton* Button1;  // owned by the window, as every control below
  QPushButton* Button2;
  QCheckBox* CheckBox1;
  QLabel* Label1;
  TCountdownComboBox* ComboBox1;
  QPushButton* BitBtn1;
  QStatusBar* StatusBar1;
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  std::unique_ptr<ICountdownTakt> Timer1;
};
