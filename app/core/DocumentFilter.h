// The date filter and the name search of the document list as the buttons beside
// the list drive them: the filter switch "   Zeitbegrenzen Ein/Aus", the grouped
// comparisons "<=", "= " and ">=", the month mode "  +", the arrows of "Monat" and
// "Jahr", "aktuell" and "C". Each press changes the state the way the window's
// controls show it (pressed buttons, `Label2`, the month field, the indicators,
// the count suffix) and says whether the documents are to be listed again and
// which information to show.
//
// "<=" and ">=" always compare the year alone; a month and year are compared only
// with "= ". Not thread-safe; one object per window.
#pragma once

#include <string>

#include "app/core/DocumentListQuery.h"

namespace app {

// Colours of the controls (TColor values).
constexpr int ColorLightGreen = 8454016;
constexpr int ColorSilver = 12632256;
constexpr int ColorWhite = 16777215;

// The month in two digits, " / " and the year when WithMonth, else the year alone.
std::string MonatJahrText(int Month, int Year, bool WithMonth);

// What a press asks of the window after the state changed.
struct TFilterEffect {
  bool List = false;         // list the documents again
  std::string Information;   // an information box to show first, when not empty
};

class TDocumentFilter {
 public:
  // The start: filter off, "= " pressed in month mode, else "<="; today's month.
  TDocumentFilter(bool MonthMode, int TodayYear, int TodayMonth);

  bool FilterOn() const { return FFilterOn; }
  TDateComparison Pressed() const { return FPressed; }
  bool PlusDown() const { return FPlusDown; }
  bool MonthMode() const { return FMonthMode; }
  int Month() const { return FMonth; }
  int Year() const { return FYear; }
  int EarliestYear() const { return FEarliestYear; }
  const std::string& SearchText() const { return FSearchText; }
  const std::string& Label2() const { return FLabel2; }
  const std::string& MonthField() const { return FMonthField; }
  const std::string& CountSuffix() const { return FCountSuffix; }
  int MonthFieldColor() const { return FFilterOn ? ColorLightGreen : ColorWhite; }
  int FilterIndicatorColor() const { return FFilterOn ? ColorLightGreen : ColorSilver; }
  int PlusIndicatorColor() const { return FPlusDown ? ColorLightGreen : ColorSilver; }

  // Set when a catalogue opens.
  void SetEarliestYear(int Year) { FEarliestYear = Year; }

  // The state's part of a listing: filter, comparison, month mode, month, year
  // and search text.
  void FillListState(TDocumentListState& State) const;

  // `TForm1.FilterAnzeigen`: controls, month field and count suffix in line with
  // the state; the documents are to be listed.
  TFilterEffect FilterAnzeigen();

  TFilterEffect ToggleFilter();                        // "   Zeitbegrenzen Ein/Aus"
  TFilterEffect PressComparison(TDateComparison C);    // "<=", "= ", ">="
  TFilterEffect ClickPlus();                           // "  +" changes its state
  TFilterEffect PlusChanged();                         // its handler, the state as it is
  TFilterEffect MonthBack();                           // "Monat" left arrow
  TFilterEffect MonthForward();                        // "Monat" right arrow
  TFilterEffect YearBack();                            // "Jahr" left arrow
  TFilterEffect YearForward();                         // "Jahr" right arrow
  TFilterEffect Current(int TodayYear, int TodayMonth);  // "aktuell"
  TFilterEffect Clear(int TodayYear, int TodayMonth);    // "C"
  // A change of the search field.
  TFilterEffect SetSearchText(std::string Text);

 private:
  void WriteMonthField();
  void WriteCountSuffix();
  TFilterEffect MonthStep(int Step);

  bool FFilterOn = false;
  TDateComparison FPressed;
  bool FPlusDown;
  bool FMonthMode;
  int FMonth;
  int FYear;
  int FEarliestYear;
  std::string FSearchText;
  std::string FLabel2;
  std::string FMonthField;
  std::string FCountSuffix = "  Dokumente";
};

}  // namespace app
