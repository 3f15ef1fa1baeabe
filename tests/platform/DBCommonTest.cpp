// The table name and the ORDER BY index of SQL texts.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/DBCommon.h"
#include "tests/platform/VectorDataSet.h"

// Each case gives the SQL and the one table name expected from it. Quotes and brackets are dropped
// and a doubled backquote stands for one. Comments, string literals and subqueries in the select
// list are skipped, and a subquery inside WHERE still leaves the outer table. An empty name means
// no single table: lists, joins, derived tables, set operations, table functions, statements other
// than select, insert, update and delete, and empty text. An unclosed quote yields the rest of the
// text.
TEST(DBCommonTest, TableNameFromSQL) {
  const struct {
    const char* sql;
    const char* table;
  } cases[] = {
      {"select * from Dokumententabelle", "Dokumententabelle"},
      {"SELECT ID, Name FROM \"Order Details\" WHERE ID = 1", "Order Details"},
      {"select * from [Kategorie tabelle] k order by 1", "Kategorie tabelle"},
      {"select * from `a``b` as x where x.ID > 0", "a`b"},
      {"select (select max(ID) from Other) from Main", "Main"},
      {"select * from db.Tab", "db.Tab"},
      {"-- from Comment\nselect 'from X' /* from Y */ from Z", "Z"},
      {"select * from A, B", ""},
      {"select * from A join B on A.ID = B.ID", ""},
      {"select * from A a left outer join B b on a.ID = b.ID", ""},
      {"select * from (select * from A) s", ""},
      {"select * from A union select * from B", ""},
      {"select * from A a where a.ID > 1 union all select * from B", ""},
      {"select ID from A except select ID from B", ""},
      {"select * from A where ID in (select ID from B union select ID from C)", "A"},
      {"select * from Rows(1, 2)", ""},
      {"select * from \"select\" where \"union\" = 'union'", "select"},
      {"select 1", ""},
      {"insert into Dokumententabelle (Name) values (:Name)", "Dokumententabelle"},
      {"update Kategorietabelle set Farbe = 1", "Kategorietabelle"},
      {"delete from InetKategorietabelle where ID = 2", "InetKategorietabelle"},
      {"create table X (ID integer)", ""},
      {"", ""},
      {"select * from \"unclosed", "unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(data::TableNameFromSQL(c.sql), c.table) << c.sql;
}

TEST(DBCommonTest, IndexForOrderBy) {
  // Column numbers in ORDER BY count from 1 over these two fields, so 2 is Name and 1 is ID.
  datatest::TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.Open();
  // The expected index lists its fields joined by ';' in ORDER BY order, and the descending ones
  // in desc. Table qualifiers, quotes and ASC are dropped, and DESC and DESCENDING both mark a
  // field descending.
  const struct {
    const char* sql;
    const char* fields;  // nullptr: no index
    const char* desc;
  } cases[] = {
      {"select * from T order by Name", "Name", ""},
      {"select * from T ORDER BY Name DESC, ID", "Name;ID", "Name"},
      {"select * from T t order by t.Name asc, \"ID\" descending;", "Name;ID", "ID"},
      {"select * from T order by 2, 1 desc", "Name;ID", "ID"},
      {"select * from T order by 3", nullptr, nullptr},
      {"select * from T order by upper(Name)", nullptr, nullptr},
      {"select * from T order by Name collate X", nullptr, nullptr},
      {"select * from T", nullptr, nullptr},
      {"select * from T where ID in (select ID from U order by ID) order by Name", "Name", ""},
      {"select * from T order by", nullptr, nullptr},
      {"select * from T order by 99999999999999999999", nullptr, nullptr},
  };
  // No index is expected for a position beyond the field count, a number too large to read, an
  // expression or COLLATE, no ORDER BY, or an empty list. Only the outer ORDER BY counts, not one
  // inside a subquery.
  for (const auto& c : cases) {
    const auto def = data::IndexForOrderBy(c.sql, &ds);
    if (c.fields == nullptr) {
      EXPECT_EQ(def, nullptr) << c.sql;
      continue;
    }
    ASSERT_NE(def, nullptr) << c.sql;
    EXPECT_EQ(def->Fields(), c.fields) << c.sql;
    EXPECT_EQ(def->DescFields(), c.desc) << c.sql;
    // The derived index has an empty name.
    EXPECT_EQ(def->Name(), "");
  }
}
