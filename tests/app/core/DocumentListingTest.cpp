// The listings through the data module on a real catalogue, and the last-write
// date text of a document's file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/DocumentListing.h"
#include "app/core/FileOperations.h"
#include "app/core/datamodul.h"
#include "app/support/DocumentListCatalogue.h"
#include "platform/rtl/DateTime.h"

namespace {

using apptest::DocumentListCatalogue;

// katanzeigen reopens Katquery in the given order and direction and leaves the cursor on the
// wanted row. That is Alle Dokumente whenever Alle is set, otherwise the named category, and past
// the last row for an unknown name. An injected order text still lists, and four rows remain: the
// two added and the two built-in categories.
TEST(DocumentListingTest, KatanzeigenStandsOnTheWantedCategory) {
  DocumentListCatalogue catalogue;
  catalogue.AddCategory("Rechnungen", 7, 255);
  catalogue.AddCategory("Briefe", 8, 65280);
  TZDXQuery& katquery = catalogue.Module().Katquery;
  const struct {
    const char* Order;
    bool Ascending;
    bool Alle;
    const char* Name;
    const char* Current;  // nullptr: after the last row
  } cases[] = {
      {"Kategorie", true, true, "Briefe", "Alle Dokumente"},
      {"Kategorie", true, false, "Briefe", "Briefe"},
      {"Kategorie", false, false, "Meine Favoriten", "Meine Favoriten"},
      {"Farbe", false, false, "Rechnungen", "Rechnungen"},
      {"Kategorie", true, false, "Fehlt", nullptr},
      {"Kategorie; drop table Kategorietabelle", true, false, "Briefe", "Briefe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Order) + " " + c.Name);
    app::katanzeigen(catalogue.Module(), c.Order, c.Ascending, c.Alle, c.Name);
    if (c.Current == nullptr) {
      EXPECT_TRUE(katquery.Eof());
    } else {
      ASSERT_FALSE(katquery.Eof());
      EXPECT_EQ(katquery.FieldByName("Kategorie").AsString(), c.Current);
    }
  }
  EXPECT_EQ(DocumentListCatalogue::Column(katquery, "Kategorie").size(), 4u);
}

// dokumentezeigen returns the number of rows listed. Category 7 lists both documents; category 1
// lists only the one marked as favourite, and the query then stands on it. A module never
// connected gives no count and leaves its query closed.
TEST(DocumentListingTest, DokumentezeigenListsOnlyWhileConnected) {
  DocumentListCatalogue catalogue;
  catalogue.AddCategory("Rechnungen", 7, 255);
  catalogue.AddDocument({7, 2024, 3, 5, "Rechnung Strom.pdf", false, nullptr});
  catalogue.AddDocument({7, 2023, 1, 5, "Rechnung Gas.pdf", true, nullptr});
  app::TDocumentListState state;
  state.Category = 7;
  EXPECT_EQ(app::dokumentezeigen(catalogue.Module(), state), 2);
  state.Category = 1;
  EXPECT_EQ(app::dokumentezeigen(catalogue.Module(), state), 1);
  EXPECT_EQ(catalogue.Module().Dokuquery.FieldByName("Dokumentname").AsString(), "Rechnung Gas.pdf");

  TDataModule1 unconnected("DocumentListingUnconnected");
  EXPECT_EQ(app::dokumentezeigen(unconnected, state), std::nullopt);
  EXPECT_FALSE(unconnected.Dokuquery.Active());
}

// File operations whose files were all last written at one moment.
class TFixedTimeFiles final : public TFileOperations {
 public:
  // Only this path has a time; every other one reports none, which LetzterSchreibZugriff turns
  // into the not-found text.
  std::optional<rtl::TDateTime> LastWriteTime(const std::string& Path) override {
    if (Path != "/daten/Rechnung.pdf") return std::nullopt;
    return rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(7, 8, 9, 0);
  }
};

// The date is written as day.month.year with two-digit day and month, and the flag adds the time
// after four spaces.
TEST(DocumentListingTest, LetzterSchreibZugriff) {
  TFixedTimeFiles files;
  EXPECT_EQ(app::LetzterSchreibZugriff(files, "/daten/Rechnung.pdf", true), "05.03.2024    07:08:09");
  EXPECT_EQ(app::LetzterSchreibZugriff(files, "/daten/Rechnung.pdf", false), "05.03.2024");
  EXPECT_EQ(app::LetzterSchreibZugriff(files, "/daten/Fehlt.pdf", true),
            "Datei nicht gefunden, Datum konnte nicht ermittelt werden!");
}

}  // namespace
