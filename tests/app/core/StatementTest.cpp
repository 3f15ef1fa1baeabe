/*
 * Checks that ExecStatement and OpenStatement pass named parameters as single values. Names
 * holding quotes, comment markers, semicolons or a parameter-like ":Kat_tab_ID" are stored and
 * found again verbatim. No extra rows appear and no row is lost.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/support/DocumentListCatalogue.h"
#include "app/core/Statement.h"
#include "engine/access/components/ZDXQuery.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTimeText.h"

namespace {

const char* const Insert =
    "insert into Dokumententabelle (Datum,Dokumentname,Kat_tab_ID,Favorit)\n"
    "Values (:Datum,:Dokumentname,:Kat_tab_ID,:Favorit)";

TEST(StatementTest, TextValuesRunAsOneValueWhateverTheyHold) {
  apptest::DocumentListCatalogue catalogue;
  const std::string names[] = {
      "O'Brien.pdf",
      "a'; delete from Dokumententabelle; --.pdf",
      "x\" or 1=1 --",
      "Ende -- Kommentar /* nicht */ ;",
      ":Kat_tab_ID.txt",
  };
  std::unique_ptr<TZDXQuery> q = catalogue.Query();
  int id = 0;
  // ids run from 1 to 5 and Favorit is true for even ids; the date carries 0.75 of a day as a
  // time.
  for (const std::string& name : names)
    ExecStatement(*q, Insert,
                  {{"Datum", TSqlDate{rtl::EncodeDate(2024, 3, 15) + 0.75}},
                   {"Dokumentname", name},
                   {"Kat_tab_ID", ++id},
                   {"Favorit", id % 2 == 0}});
  // One row per name: no name was split into further statements.
  ASSERT_EQ(catalogue.StoredNames().size(), std::size(names));

  id = 0;
  for (const std::string& name : names) {
    ++id;
    // The exact-match lookup must find exactly one row, checked by the Eof after Next.
    OpenStatement(*q, "select * from Dokumententabelle where Dokumentname = :Dokumentname",
                  {{"Dokumentname", name}});
    ASSERT_FALSE(q->Eof()) << name;
    EXPECT_EQ(q->FieldByName("Dokumentname").AsString(), name);
    EXPECT_EQ(q->FieldByName("Kat_tab_ID").AsInteger(), id);
    EXPECT_EQ(q->FieldByName("Favorit").AsBoolean(), id % 2 == 0);
    // A date keeps no time of day.
    EXPECT_EQ(rtl::DateTimeToStr(q->FieldByName("Datum").AsDateTime()), "2024-03-15");
    q->Next();
    EXPECT_TRUE(q->Eof()) << name;
  }

  // The new name holds a quote, a semicolon and a comment marker; the row count checked afterwards
  // stays five.
  ExecStatement(*q, "update Dokumententabelle set Dokumentname = :Dokumentname where ID = :ID",
                {{"Dokumentname", "neu'; --"}, {"ID", 2}});
  OpenStatement(*q, "select Dokumentname from Dokumententabelle where ID = :ID", {{"ID", 2}});
  EXPECT_EQ(q->FieldByName("Dokumentname").AsString(), "neu'; --");
  EXPECT_EQ(catalogue.StoredNames().size(), std::size(names));
}

}  // namespace
