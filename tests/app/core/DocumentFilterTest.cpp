// The filter buttons beside the document list as sequences of presses, each
// checked against what the controls then show and what the window is asked to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/DocumentFilter.h"

namespace {

using app::TDateComparison;
using app::TDocumentFilter;
using app::TFilterEffect;

// Each enumerator stands for one button of the filter panel, and Apply turns it into exactly one
// call on TDocumentFilter; Less, Equal and Greater all go through PressComparison.
enum class TPress { Switch, Less, Equal, Greater, Plus, MonthBack, MonthForward, YearBack, YearForward, Current, Clear, Search };

// One press of a sequence. Only Search reads Text, so other steps leave it empty, and a Search
// with empty text clears the search, as the case "search emptied" expects.
struct TStep {
  TPress Press;
  std::string Text = {};  // the search text of Search
};

// Today is March 2024 for every sequence unless the case says otherwise; "aktuell"
// and "C" go back to it.
struct TStart {
  // MonthMode has no default, so each case names it. The date fields default to March 2024 and are
  // also what Current and Clear receive as today: {true, 2023, 12} makes both the start and today
  // December 2023.
  bool MonthMode;
  int Year = 2024;
  int Month = 3;
  // Set before the first press. With 2024 here and the start year 2024, YearBack has no earlier
  // year, and "year back below the earliest year" expects the date kept and the information text
  // instead.
  int EarliestYear = 2020;
};

// Returns the effect of the press so that the loop can keep the effect of the last one. Current
// and Clear take the start's year and month, which is why "aktuell" after YearForward to 03 / 2025
// shows 03 / 2024 again.
TFilterEffect Apply(TDocumentFilter& F, const TStep& S, const TStart& Today) {
  switch (S.Press) {
    case TPress::Switch: return F.ToggleFilter();
    case TPress::Less: return F.PressComparison(TDateComparison::LessOrEqual);
    case TPress::Equal: return F.PressComparison(TDateComparison::Equal);
    case TPress::Greater: return F.PressComparison(TDateComparison::GreaterOrEqual);
    case TPress::Plus: return F.ClickPlus();
    case TPress::MonthBack: return F.MonthBack();
    case TPress::MonthForward: return F.MonthForward();
    case TPress::YearBack: return F.YearBack();
    case TPress::YearForward: return F.YearForward();
    case TPress::Current: return F.Current(Today.Year, Today.Month);
    case TPress::Clear: return F.Clear(Today.Year, Today.Month);
    case TPress::Search: return F.SetSearchText(S.Text);
  }
  return {};
}

// The pressed buttons: the filter switch as "Ein" or "Aus", the comparison, and
// "+" while "  +" is down.
std::string Buttons(const TDocumentFilter& F) {
  // Composes the text the cases give in Buttons: "Ein " or "Aus ", then a two-character comparison
  // with "=" padded by a space so all three have one width, then " +" while PlusDown. Switched on
  // in month mode this gives "Ein " + "= " + " +", that is "Ein =  +".
  std::string out = F.FilterOn() ? "Ein " : "Aus ";
  switch (F.Pressed()) {
    case TDateComparison::LessOrEqual: out += "<="; break;
    case TDateComparison::Equal: out += "= "; break;
    case TDateComparison::GreaterOrEqual: out += ">="; break;
  }
  return F.PlusDown() ? out + " +" : out;
}

// Each case gets a new filter built from its start and runs its presses in order. Only the state
// after the last press is compared, so a case checks an intermediate state only by ending there.
TEST(DocumentFilterTest, PressSequences) {
  const struct {
    const char* Case;
    TStart Start;
    std::vector<TStep> Presses;
    // What shows after the last press.
    std::string Buttons;
    // The comparison label can differ from the pressed button: after "+" with the filter off,
    // starting by year, the buttons show "=" but the label still shows "<=".
    std::string Label2;
    // Month and year as MonatJahrText writes them while in month mode, the year alone otherwise.
    std::string MonthField;
    bool MonthMode;
    // The text after the count. The comparison and date join it only while the filter is on, and a
    // search adds mit:, the quoted text and im Dateiname.
    std::string CountSuffix;
    bool List;  // the last press lists the documents
    std::string Information;
  } cases[] = {
      {"start in month mode", {true}, {}, "Aus =  +", "=", "03 / 2024", true, "  Dokumente", false, ""},
      {"start by year", {false}, {}, "Aus <=", "<=", "2024", false, "  Dokumente", false, ""},
      {"switch on in month mode", {true}, {{TPress::Switch}}, "Ein =  +", "=", "03 / 2024", true,
       "  Dokumente  =  03 / 2024", true, ""},
      {"switch on and off", {true}, {{TPress::Switch}, {TPress::Switch}}, "Aus =  +", "=", "03 / 2024", true,
       "  Dokumente", true, ""},
      {"<= while + is pressed", {true}, {{TPress::Switch}, {TPress::Less}}, "Ein <=", "<=", "2024", false,
       "  Dokumente  <=  2024", true, ""},
      {"<= switches the filter on", {true}, {{TPress::Less}}, "Ein <=", "<=", "2024", false, "  Dokumente  <=  2024",
       true, ""},
      {">= releases +", {true}, {{TPress::Greater}}, "Ein >=", ">=", "2024", false, "  Dokumente  >=  2024", true, ""},
      {"releasing + leaves >=", {true}, {{TPress::Switch}, {TPress::Plus}}, "Ein >=", ">=", "2024", false,
       "  Dokumente  >=  2024", true, ""},
      {"pressing + again compares the month", {true}, {{TPress::Switch}, {TPress::Plus}, {TPress::Plus}}, "Ein =  +",
       "=", "03 / 2024", true, "  Dokumente  =  03 / 2024", true, ""},
      {"+ after <= compares the month", {false}, {{TPress::Less}, {TPress::Plus}}, "Ein =  +", "=", "03 / 2024", true,
       "  Dokumente  =  03 / 2024", true, ""},
      {"+ with the filter off lists nothing", {false}, {{TPress::Plus}}, "Aus =  +", "<=", "03 / 2024", true,
       "  Dokumente", false, ""},
      {"= by year alone", {false}, {{TPress::Equal}}, "Ein = ", "=", "2024", false, "  Dokumente  =  2024", true, ""},
      {"month forward from 12/2023", {true, 2023, 12}, {{TPress::Switch}, {TPress::MonthForward}}, "Ein =  +", "=",
       "01 / 2024", true, "  Dokumente  =  01 / 2024", true, ""},
      {"month back from 1/2024", {true, 2024, 1}, {{TPress::Switch}, {TPress::MonthBack}}, "Ein =  +", "=",
       "12 / 2023", true, "  Dokumente  =  12 / 2023", true, ""},
      {"month arrow switches the filter on, month kept", {false, 2023, 12}, {{TPress::MonthForward}}, "Ein =  +", "=",
       "12 / 2023", true, "  Dokumente  =  12 / 2023", true, ""},
      {"month arrow after >= compares the month", {true}, {{TPress::Greater}, {TPress::MonthBack}}, "Ein =  +", "=",
       "02 / 2024", true, "  Dokumente  =  02 / 2024", true, ""},
      {"year back below the earliest year", {true, 2024, 3, 2024}, {{TPress::YearBack}}, "Ein =  +", "=", "03 / 2024",
       true, "  Dokumente  =  03 / 2024", true, "Die kleinste Jahreszahl ist erreicht, keine Dokument vor 2024 !"},
      {"year back to the earliest year", {false, 2024, 3, 2023}, {{TPress::YearBack}}, "Ein <=", "<=", "2023", false,
       "  Dokumente  <=  2023", true, ""},
      {"year forward without bound", {true}, {{TPress::YearForward}, {TPress::YearForward}}, "Ein =  +", "=",
       "03 / 2026", true, "  Dokumente  =  03 / 2026", true, ""},
      {"aktuell with the filter off", {true}, {{TPress::YearForward}, {TPress::Switch}, {TPress::Current}}, "Aus =  +",
       "=", "03 / 2024", true, "  Dokumente", false, ""},
      {"aktuell with the filter on names the month listed", {true},
       {{TPress::Switch}, {TPress::MonthForward}, {TPress::Current}}, "Ein =  +", "=", "03 / 2024", true,
       "  Dokumente  =  03 / 2024", true, ""},
      {"search without filter", {true}, {{TPress::Search, "Rech"}}, "Aus =  +", "=", "03 / 2024", true,
       "  Dokumente  mit:  \"Rech\"  im Dateiname", true, ""},
      {"search with filter", {false}, {{TPress::Greater}, {TPress::Search, "Rech"}}, "Ein >=", ">=", "2024", false,
       "  Dokumente  >=  2024  mit:  \"Rech\"  im Dateiname", true, ""},
      {"search emptied", {false}, {{TPress::Search, "R"}, {TPress::Search, ""}}, "Aus <=", "<=", "2024", false,
       "  Dokumente", true, ""},
      {"C resets", {true}, {{TPress::Less}, {TPress::Search, "Rech"}, {TPress::YearForward}, {TPress::Clear}}, "Aus <=",
       "<=", "2024", false, "  Dokumente", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TDocumentFilter f(c.Start.MonthMode, c.Start.Year, c.Start.Month);
    f.SetEarliestYear(c.Start.EarliestYear);
    // A case without presses keeps this value, so the start cases expect List false and no
    // information text.
    TFilterEffect last{false, {}};
    for (const TStep& step : c.Presses) last = Apply(f, step, c.Start);
    EXPECT_EQ(Buttons(f), c.Buttons);
    EXPECT_EQ(f.Label2(), c.Label2);
    EXPECT_EQ(f.MonthField(), c.MonthField);
    EXPECT_EQ(f.MonthMode(), c.MonthMode);
    EXPECT_EQ(f.CountSuffix(), c.CountSuffix);
    EXPECT_EQ(last.List, c.List);
    EXPECT_EQ(last.Information, c.Information);
    // The controls' colours follow the switches.
    EXPECT_EQ(f.MonthFieldColor(), f.FilterOn() ? app::ColorLightGreen : app::ColorWhite);
    EXPECT_EQ(f.FilterIndicatorColor(), f.FilterOn() ? app::ColorLightGreen : app::ColorSilver);
    EXPECT_EQ(f.PlusIndicatorColor(), f.PlusDown() ? app::ColorLightGreen : app::ColorSilver);
  }
}

// The listing a filter state asks for: the month only in month mode.
TEST(DocumentFilterTest, FillsTheListingsState) {
  // December 2023 in month mode with the filter off. The first month arrow only switches the
  // filter on and keeps 12 / 2023, as the month condition in the expected text shows.
  TDocumentFilter f(true, 2023, 12);
  f.MonthForward();
  f.SetSearchText("Rech");
  app::TDocumentListState s;
  // Set before FillListState so that the last check can show the filter leaves the category alone.
  s.Category = 7;
  f.FillListState(s);
  EXPECT_EQ(app::BuildDocumentList(s).FirstLine,
            std::string(app::DocumentListHead) +
                " where extract(month from Datum) = 12 and extract(year from Datum) = 2023 and Kat_tab_ID = "
                ":Kat_tab_ID and Dokumentname like :Suchtext");
  // Pressing "<=" leaves month mode, so the refilled state compares the year alone and the month
  // condition drops out of the text.
  f.PressComparison(TDateComparison::LessOrEqual);
  f.FillListState(s);
  EXPECT_EQ(app::BuildDocumentList(s).FirstLine,
            std::string(app::DocumentListHead) +
                " where extract(year from Datum) <= 2023 and Kat_tab_ID = :Kat_tab_ID and Dokumentname like :Suchtext");
  EXPECT_EQ(s.Category, 7);
}

// The month is written with two digits before the separator; with the flag false only the year is
// written.
TEST(DocumentFilterTest, MonatJahrText) {
  EXPECT_EQ(app::MonatJahrText(3, 2024, true), "03 / 2024");
  EXPECT_EQ(app::MonatJahrText(12, 2023, true), "12 / 2023");
  EXPECT_EQ(app::MonatJahrText(3, 2024, false), "2024");
}

}  // namespace
