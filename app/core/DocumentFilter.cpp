/*
 * Keeps the date filter and name search of the document list and turns each button press into that
 * state, the month field text and the count suffix. Most presses end in FilterAnzeigen, which
 * brings the comparison label and month mode in line with the pressed comparison, rewrites both
 * texts and asks for a new listing. FillListState then hands the state to the query builder.
 */
#include "app/core/DocumentFilter.h"

#include <utility>

namespace app {

std::string MonatJahrText(int Month, int Year, bool WithMonth) {
  if (!WithMonth) return std::to_string(Year);
  // (3, 2024, true) gives "03 / 2024"; without the month it gives "2024".
  return (Month < 10 ? "0" : "") + std::to_string(Month) + " / " + std::to_string(Year);
}

TDocumentFilter::TDocumentFilter(bool MonthMode, int TodayYear, int TodayMonth)
    : FPressed(MonthMode ? TDateComparison::Equal : TDateComparison::LessOrEqual),
      FPlusDown(MonthMode),
      FMonthMode(MonthMode),
      FMonth(TodayMonth),
      FYear(TodayYear),
      FEarliestYear(TodayYear),
      FLabel2(MonthMode ? "=" : "<=") {
  WriteMonthField();
}

void TDocumentFilter::FillListState(TDocumentListState& State) const {
  State.DateFilter = FFilterOn;
  State.Comparison = FPressed;
  State.MonthMode = FMonthMode;
  State.Month = FMonth;
  State.Year = FYear;
  State.SearchText = FSearchText;
}

void TDocumentFilter::WriteMonthField() { FMonthField = MonatJahrText(FMonth, FYear, FMonthMode); }

void TDocumentFilter::WriteCountSuffix() {
  // With the filter on, "=", "03 / 2024" and the search "abc" the suffix reads "  Dokumente  =  03
  // / 2024  mit:  "abc"  im Dateiname".
  const std::string dated = "  Dokumente  " + FLabel2 + "  " + FMonthField;
  const std::string searched = "  mit:  \"" + FSearchText + "\"  im Dateiname";
  if (FFilterOn)
    FCountSuffix = FSearchText.empty() ? dated : dated + searched;
  else
    FCountSuffix = FSearchText.empty() ? "  Dokumente" : "  Dokumente" + searched;
}

TFilterEffect TDocumentFilter::FilterAnzeigen() {
  // "<=" and ">=" compare the year alone, so they switch off month mode and the plus button; "= "
  // keeps whichever mode is set.
  if (FFilterOn) {
    switch (FPressed) {
      case TDateComparison::LessOrEqual:
        FLabel2 = "<=";
        FPlusDown = false;
        FMonthMode = false;
        break;
      case TDateComparison::Equal:
        FLabel2 = "=";
        break;
      case TDateComparison::GreaterOrEqual:
        FLabel2 = ">=";
        FPlusDown = false;
        FMonthMode = false;
        break;
    }
  }
  WriteMonthField();
  WriteCountSuffix();
  return {true, {}};
}

TFilterEffect TDocumentFilter::ToggleFilter() {
  FFilterOn = !FFilterOn;
  return FilterAnzeigen();
}

TFilterEffect TDocumentFilter::PressComparison(TDateComparison C) {
  FPressed = C;
  FFilterOn = true;
  return FilterAnzeigen();
}

TFilterEffect TDocumentFilter::ClickPlus() {
  FPlusDown = !FPlusDown;
  return PlusChanged();
}

TFilterEffect TDocumentFilter::PlusChanged() {
  // "= " first; without month mode "<=" and then ">=" are pressed in turn, so the
  // grouped buttons end on ">=".
  FPressed = TDateComparison::Equal;
  FMonthMode = FPlusDown;
  if (!FMonthMode) FPressed = TDateComparison::GreaterOrEqual;
  WriteMonthField();
  if (FFilterOn) return FilterAnzeigen();
  return {};
}

TFilterEffect TDocumentFilter::MonthStep(int Step) {
  // While the filter is off, the first press only switches it on at the month already shown; later
  // presses step, wrapping from January to December of the year before and from December to
  // January of the next.
  if (FFilterOn) {
    FMonth += Step;
    if (FMonth < 1) {
      FMonth = 12;
      --FYear;
    } else if (FMonth > 12) {
      FMonth = 1;
      ++FYear;
    }
  } else {
    FFilterOn = true;
  }
  FPressed = TDateComparison::Equal;
  FPlusDown = true;
  FMonthMode = true;
  return FilterAnzeigen();
}

TFilterEffect TDocumentFilter::MonthBack() { return MonthStep(-1); }
TFilterEffect TDocumentFilter::MonthForward() { return MonthStep(1); }

TFilterEffect TDocumentFilter::YearBack() {
  std::string information;
  // The catalogue's earliest year is the floor: at FYear 2019 with earliest 2019 the year stays
  // and the information names 2019, yet the filter still turns on and the list is shown again.
  if (FYear - 1 < FEarliestYear)
    information = "Die kleinste Jahreszahl ist erreicht, keine Dokument vor " + std::to_string(FYear) + " !";
  else
    --FYear;
  FFilterOn = true;
  TFilterEffect effect = FilterAnzeigen();
  effect.Information = std::move(information);
  return effect;
}

TFilterEffect TDocumentFilter::YearForward() {
  ++FYear;
  FFilterOn = true;
  return FilterAnzeigen();
}

TFilterEffect TDocumentFilter::Current(int TodayYear, int TodayMonth) {
  FYear = TodayYear;
  FMonth = TodayMonth;
  WriteMonthField();
  // With the filter off the new month shows only in the field; nothing is filtered, so no listing
  // is asked for.
  if (!FFilterOn) return {};
  // The count header names the month it lists.
  WriteCountSuffix();
  return {true, {}};
}

TFilterEffect TDocumentFilter::Clear(int TodayYear, int TodayMonth) {
  FFilterOn = false;
  FYear = TodayYear;
  FMonth = TodayMonth;
  FSearchText.clear();
  return FilterAnzeigen();
}

TFilterEffect TDocumentFilter::SetSearchText(std::string Text) {
  FSearchText = std::move(Text);
  return FilterAnzeigen();
}

}  // namespace app
