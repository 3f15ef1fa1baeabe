// The table object base with its index and constraint managers, on a small test
// engine (FakeTable.h): object ids, constraint links and generated names, the
// constraint checks, index and constraint maintenance, temporary indexes, renames,
// record numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/storage/table/FakeTable.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedText;

// Table ITEMS (ID integer, NAME string(10), QTY integer) with a primary index on
// ID, NAME not null and QTY between 1 and 10; one cursor of session 0 open on it.
class TableDataBase : public ::testing::Test {
 protected:
  // The B-tree record index, or the test index of FakeTable.h.
  virtual bool OnBTree() const = 0;

  // Builds the ITEMS table in a fixed order. The database connects the session, the cursor is tied
  // to that session, and the table data is found or made by the cursor's table name. The index
  // factory is chosen, then the definitions are created, then the cursor is attached. Tests rely
  // on the constraint order made here: 0 is the primary key's unique constraint, 1 is NOT NULL on
  // NAME, and 2 is the QTY check.
  void SetUp() override {
    db.ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("Items");
    // The cast relies on the fake database handing out fake::Table objects; later tests reach into
    // its pages_, tempPages_ and Records().
    table = static_cast<fake::Table*>(db.FindOrCreateTableData(&cursor));
    // The factory must be swapped before CreateTable, because CreateTable already builds the
    // primary index with whatever factory the table holds.
    if (OnBTree()) table->Factory = BTreeRecordIndexFactory();

    TZDXFieldDefs fields;
    // Each call appends one created field definition; the order of calls fixes the field numbers
    // 0, 1 and 2 that Fill uses.
    auto field = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
    };
    field("ID", aftInteger, 0);
    field("NAME", aftString, 10);
    field("QTY", aftInteger, 0);
    TZDXIndexDefs indexes;
    TZDXIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK_ITEMS");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    // One entry per column in each of the three lists; the empty strings are the options that
    // FindOrCreateIndex later matches with "ASC" and "CASE".
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXConstraintDefs constraints;
    // The key's constraint is added first so that it lands at position 0.
    AddConstraintForIndexDef(*pk, constraints);
    constraints.AddNotNull()->ColumnName = "NAME";
    TZDXConstraintDefCheck* check = constraints.AddCheck();
    check->ColumnName = "QTY";
    check->MinValue().SetAsInteger(1);
    check->MaxValue().SetAsInteger(10);
    table->CreateTable(nullptr, fields, indexes, constraints);
    // Attaching must follow CreateTable, since the cursor copies the table's field and index
    // definitions, including the index's root and object id.
    AttachCursor(cursor);
  }
  // Closes both cursors, including `other`, which only some tests attach, and gives back any
  // record buffer a cursor still holds.
  void TearDown() override {
    for (TZDXCursor* c : {&cursor, &other}) {
      table->CloseTable(c);
      std::uint8_t* b = c->CurrentRecordBuffer();
      if (b != nullptr) c->FreeRecordBuffer(b);
    }
  }

  // The layout is computed from the copied definitions before the buffer is allocated, so the
  // buffer has the record size of this table. Only then is the table opened for the cursor.
  void AttachCursor(fake::Cursor& c) {
    c.EditFieldDefs().Assign(Fields());
    c.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
    table->OpenTable(&c);
  }
  TZDXFieldDefs& Fields() { return table->FieldManager()->EditFieldDefs(); }
  TZDXConstraintDefs& Constraints() { return table->ConstraintManager()->EditConstraintDefs(); }

  // Fills the cursor's record: a negative number or nullptr stands for NULL.
  void Fill(std::int32_t id, const char* name, std::int32_t qty) {
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    // Clears the whole buffer first so that no value left from an earlier Fill survives in a field
    // that is set to NULL now.
    std::memset(r, 0, static_cast<std::size_t>(cursor.RecordBufferSize()));
    TZDXVariant v;
    // Each field gets a fresh variant. A setter that leaves it unassigned passes an empty variant,
    // which is how NULL is written.
    auto put = [&](std::int32_t no, auto setter) {
      TZDXVariant value;
      setter(value);
      cursor.SetFieldValue(value, no, true, nullptr);
    };
    put(0, [&](TZDXVariant& x) {
      // Only negative numbers mean NULL, so an ID of 0 is still stored as a value.
      if (id >= 0) x.SetAsInteger(id);
    });
    put(1, [&](TZDXVariant& x) {
      if (name != nullptr) x.SetAsAnsiString(name);
    });
    put(2, [&](TZDXVariant& x) {
      if (qty >= 0) x.SetAsInteger(qty);
    });
  }
  // Checks the cursor's current buffer for session 0. With Raise false a violation returns false
  // instead of raising. With Unique false the duplicate-key lookup is skipped, so a repeated key
  // passes.
  bool Check(bool Raise = true, bool Unique = true) {
    return table->ConstraintManager()->CheckConstraints(0, cursor.CurrentRecordBuffer(), nullptr,
                                                        true, {}, Raise, Unique);
  }
  // The record is checked before it is inserted, as a caller of the engine would do. A failed
  // assertion leaves this helper before InsertRecord runs.
  void Insert(std::int32_t id, const char* name, std::int32_t qty) {
    Fill(id, name, qty);
    ASSERT_TRUE(Check());
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }

  // session1 and other stay unused until a test gives session1 an id of 1 and attaches other,
  // which stands for a second session.
  fake::Database db;
  fake::Session session, session1;
  fake::Cursor cursor, other;
  fake::Table* table = nullptr;
};

// On the test index, which counts builds and shows its entries.
class TableData : public TableDataBase {
 protected:
  // With false the table keeps the test index, whose build count and entries the TableData tests
  // inspect.
  bool OnBTree() const override { return false; }
};

// The same behaviour on either index.
class TableDataOnEither : public TableDataBase, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter picks the index kind: false is the test index and true is the B-tree. The
  // suffixes TestIndex and BTree come from the naming lambda below.
  bool OnBTree() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Index, TableDataOnEither, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BTree" : "TestIndex"; });

// Collects the object ids of the 3 fields, the primary index and the 3 constraints. After sorting,
// no two neighbours may be equal, so every id is distinct, and the smallest one is above 0.
TEST_P(TableDataOnEither, DefinitionsGetObjectIdsAndConstraintsLinkByThem) {
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < Fields().Count(); ++i) ids.push_back(Fields().GetDef(i)->ObjectID());
  const TZDXIndexDef& pk = *table->IndexManager()->IndexDefs().GetIndexDef(0);
  ids.push_back(pk.ObjectID());
  for (std::int32_t i = 0; i < Constraints().Count(); ++i)
    ids.push_back(Constraints().GetDef(i)->ObjectID());
  std::vector<std::int32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_GT(sorted.front(), 0);
  EXPECT_NE(pk.RootPageNo(), -1);  // the build's root reached the table's definition

  // Constraint 0 refers to its index and its column by object id, not by name, and it carries the
  // table name.
  auto* key = static_cast<TZDXConstraintDefUnique*>(Constraints().GetDef(0));
  EXPECT_EQ(key->IndexObjectID, pk.ObjectID());
  EXPECT_EQ(key->Columns[0].ColumnObjectID, Fields().GetDef(0)->ObjectID());
  EXPECT_EQ(key->TableName, "Items");
  auto* notNull = static_cast<TZDXColumnConstraintDef*>(Constraints().GetDef(1));
  EXPECT_EQ(notNull->ColumnObjectID, Fields().GetDef(1)->ObjectID());
}

// Each constraint kind has its own name pattern. The key's name is built from its columns, as in
// C_PK$ID. Column constraints use the table and the column, as in $C_NotNull$Items$NAME.
TEST_P(TableDataOnEither, UnnamedConstraintsGetGeneratedNames) {
  EXPECT_EQ(Constraints().GetDef(0)->Name(), "C_PK$ID");
  EXPECT_EQ(Constraints().GetDef(1)->Name(), "$C_NotNull$Items$NAME");
  EXPECT_EQ(Constraints().GetDef(2)->Name(), "$C_Check$Items$QTY");
  // A second NOT NULL on the same column would get the same base name, so its name must carry a
  // numeric suffix of 1 to 5 digits after that base.
  TZDXConstraintDefNotNull* second = Constraints().AddNotNull();
  second->ColumnName = "NAME";
  second->TableName = "Items";
  table->ConstraintManager()->LinkObjectIds();
  table->ConstraintManager()->FillConstraintAutoNames();
  const std::string base = "$C_NotNull$Items$NAME";
  ASSERT_EQ(second->Name().substr(0, base.size()), base);
  const std::string suffix = second->Name().substr(base.size());
  EXPECT_TRUE(suffix.size() >= 1 && suffix.size() <= 5 &&
              std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isdigit(c); }))
      << second->Name();
  // An added unique constraint that names no index and no columns makes the auto-naming raise.
  TZDXConstraintDefUnique* unnamed = Constraints().AddUnique();
  EXPECT_EQ(RaisedCode([&] { table->ConstraintManager()->FillConstraintAutoNames(); }),
            ZDXErrConstraintAutoNameKindUnknown.Code);
  // Linking a single constraint looks up its index or column by name and raises when none exists.
  unnamed->IndexName = "NOPE";
  EXPECT_EQ(RaisedCode([&] { table->ConstraintManager()->LinkObjectId(*unnamed); }),
            ZDXErrConstraintLinkUniqueNoIndex.Code);
  second->ColumnName = "NOPE";
  EXPECT_EQ(RaisedCode([&] { table->ConstraintManager()->LinkObjectId(*second); }),
            ZDXErrConstraintLinkColumnNoField.Code);
}

// A generated name longer than a name may be: a clash still draws names that differ
// (the suffix replaces the end of the cut name) instead of cutting every candidate
// back to the taken one.
TEST_P(TableDataOnEither, GeneratedNamesOfLongTableNamesStayApart) {
  // The base is 11 + 250 + 5 = 266 characters long, so the first name is cut to 255. The later
  // names keep at least the first 200 characters and differ from each other only in their tail.
  const std::string longTable(250, 'T');
  std::vector<TZDXConstraintDefNotNull*> added;
  for (int i = 0; i < 3; ++i) {
    TZDXConstraintDefNotNull* c = Constraints().AddNotNull();
    c->ColumnName = "NAME";
    c->TableName = longTable;
    added.push_back(c);
  }
  table->ConstraintManager()->LinkObjectIds();
  table->ConstraintManager()->FillConstraintAutoNames();
  const std::string base = "$C_NotNull$" + longTable + "$NAME";
  EXPECT_EQ(added[0]->Name(), base.substr(0, 255));
  for (TZDXConstraintDefNotNull* c : added) {
    EXPECT_LE(c->Name().size(), 255u);
    EXPECT_EQ(c->Name().substr(0, 200), base.substr(0, 200));
  }
  EXPECT_NE(added[1]->Name(), added[0]->Name());
  EXPECT_NE(added[2]->Name(), added[0]->Name());
  EXPECT_NE(added[2]->Name(), added[1]->Name());
}

// One row of the constraint table: the values to fill, the expected raised code, and a piece of
// the message.
struct CheckCase {
  std::int32_t id;
  const char* name;
  std::int32_t qty;
  std::int32_t code;  // 0: accepted
  // An empty text is found in any message at position 0, so the accepted rows pass the message
  // check trivially.
  const char* text;   // a part of the message
};

// ID 1 is inserted first so that the duplicate row has a key to collide with. For QTY, 1 and 10
// pass, so both bounds are inclusive, while 0 and 11 fall outside.
TEST_P(TableDataOnEither, ConstraintChecks) {
  Insert(1, "one", 5);
  const CheckCase cases[] = {
      {2, "a", 1, 0, ""},
      {2, "a", 10, 0, ""},
      {2, "a", -1, 0, ""},  // a NULL value passes a check constraint
      {2, "a", 0, 30029, "cannot be lower than '1'"},
      {2, "a", 11, 30030, "cannot be greater than '10'"},
      {2, nullptr, 5, 30026, "Constraint '$C_NotNull$Items$NAME' violated. Value in field 'NAME'"},
      {1, "a", 5, 30319, "Primary Key constraint 'C_PK$ID' violated. Duplicate found."},
      {-1, "a", 5, 30330, "Value in field 'ID' cannot be null"},
  };
  for (const CheckCase& c : cases) {
    // Marks each failure with the row's QTY.
    SCOPED_TRACE(c.qty);
    Fill(c.id, c.name, c.qty);
    // Each row is checked three ways: the raised code (0 when nothing is raised), the message, and
    // the non-raising call, which returns true only for accepted rows.
    EXPECT_EQ(RaisedCode([&] { Check(); }), c.code);
    EXPECT_NE(RaisedText([&] { Check(); }).find(c.text), std::string::npos);
    EXPECT_EQ(Check(false), c.code == 0);
  }
  // Without the unique check a duplicate key passes.
  Fill(1, "a", 5);
  EXPECT_TRUE(Check(true, false));
}

// With no records there is nothing to collide with, so the lookup by the primary index's object id
// reports no failure.
TEST_P(TableDataOnEither, UniqueCheckIsFalseOnAnEmptyTable) {
  Fill(1, "a", 1);
  EXPECT_FALSE(table->IsUniqueConstraintFailed(
      0, table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID(),
      cursor.CurrentRecordBuffer(), nullptr, true, {}));
}

// The one-column key is replaced by a two-column key on NAME and QTY. Dropping the old index
// removes its constraint, so the new key's constraint lands at position 2, after NOT NULL and the
// check.
TEST_P(TableDataOnEither, TwoColumnPrimaryKeyMayBePartlyNull) {
  TZDXIndexDef index;
  index.SetName("PK2");
  index.SetPrimary(true);
  index.SetUnique(true);
  index.AssignByNames({"NAME", "QTY"}, {"", ""}, {"", ""});
  table->DeleteIndex(table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID(), &cursor);
  table->AddIndex(index, &cursor);
  ASSERT_EQ(Constraints().Count(), 3);
  EXPECT_EQ(Constraints().GetDef(2)->Name(), "C_PK$NAME$QTY");
  // The primary key constraint asks for a non-NULL name; drop that one.
  Constraints().Delete(0);
  // Stores NAME "x" with QTY as NULL; the next record repeats that key exactly.
  Insert(1, "x", -1);
  Fill(2, "x", -1);  // same partly NULL key: NULLs count as equal
  EXPECT_EQ(RaisedCode([&] { Check(); }), ZDXErrConstraintPrimaryDuplicate.Code);
  // A NULL NAME with QTY 3 does not match ("x", NULL), and a key with only one NULL part is
  // accepted.
  Fill(2, nullptr, 3);
  EXPECT_TRUE(Check());
  // Only a key whose parts are all NULL is refused, and the message lists both columns.
  Fill(2, nullptr, -1);
  EXPECT_NE(RaisedText([&] { Check(); }).find("Value in field 'NAME,QTY' cannot be null"),
            std::string::npos);
}

// An index takes its constraint with it when dropped (3 goes to 2) and brings one when added. The
// new constraint gets a later object id than its index and links to NAME's field id.
TEST_P(TableDataOnEither, IndexesBringAndTakeTheirConstraints) {
  const std::int32_t pkId = table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID();
  table->DeleteIndex(pkId, &cursor);
  EXPECT_EQ(Constraints().Count(), 2);
  EXPECT_EQ(table->IndexManager()->IndexDefs().Count(), 0);

  TZDXIndexDef index;
  index.SetName("BY_NAME");
  index.SetUnique(true);
  index.AssignByNames({"NAME"}, {""}, {""});
  table->AddIndex(index, &cursor);
  ASSERT_EQ(Constraints().Count(), 3);
  auto* c = static_cast<TZDXConstraintDefUnique*>(Constraints().GetDef(2));
  EXPECT_EQ(c->Name(), "C_Unique$NAME");
  EXPECT_EQ(c->IndexObjectID, index.ObjectID());
  EXPECT_GT(c->ObjectID(), index.ObjectID());
  EXPECT_EQ(c->Columns[0].ColumnObjectID, Fields().GetDef(1)->ObjectID());
  Insert(1, "same", 1);
  Fill(2, "same", 1);
  EXPECT_EQ(RaisedCode([&] { Check(); }), ZDXErrConstraintUniqueDuplicate.Code);

  // A temporary cursor adds indexes without constraints.
  cursor.SetTemporary(true);
  TZDXIndexDef plain;
  plain.SetName("BY_QTY");
  plain.SetUnique(true);
  plain.AssignByNames({"QTY"}, {""}, {""});
  // Made through the temporary cursor, this unique index adds no constraint, so the count stays at
  // 3.
  table->AddIndex(plain, &cursor);
  EXPECT_EQ(Constraints().Count(), 3);
  cursor.SetTemporary(false);
  // Dropping all indexes also removes BY_NAME's constraint, leaving NOT NULL and the check.
  table->DeleteAllIndexes(&cursor);
  EXPECT_EQ(table->IndexManager()->IndexDefs().Count(), 0);
  EXPECT_EQ(Constraints().Count(), 2);
}

// The field is found regardless of case ("name" finds NAME). Constraints follow the field by
// object id, so the NOT NULL message names TITLE afterwards.
TEST_P(TableDataOnEither, RenamingAFieldKeepsConstraintsAndRenamesIndexColumns) {
  table->RenameField("name", "TITLE");
  EXPECT_EQ(Fields().GetDef(1)->Name(), "TITLE");
  Fill(1, nullptr, 1);
  EXPECT_NE(RaisedText([&] { Check(); }).find("Value in field 'TITLE' cannot be null"),
            std::string::npos);
  // The primary index's column name is renamed along with the field.
  table->RenameField("id", "KEY");
  EXPECT_EQ(table->IndexManager()->IndexDefs().GetIndexDef(0)->GetIndexColumn(0)->FieldName, "KEY");
  // NAME no longer exists after the rename. Renaming to "qty" clashes with QTY, so the in-use
  // check also ignores case.
  EXPECT_EQ(RaisedCode([&] { table->RenameField("NAME", "X"); }),
            ZDXErrTableRenameFieldNotFound.Code);
  EXPECT_EQ(RaisedCode([&] { table->RenameField("TITLE", "qty"); }),
            ZDXErrTableRenameFieldInUse.Code);
}

TEST_P(TableDataOnEither, DeleteAndRenameRefuseAnOpenTable) {
  // While the cursor has the table open, deleting without the second argument set raises, while
  // setting it lets the call go through; renaming is refused as well.
  EXPECT_NE(RaisedText([&] {
              table->DeleteTable(&cursor, false);
            }).find("Cannot delete table 'Items'. Table is open by another dataset"),
            std::string::npos);
  EXPECT_EQ(RaisedCode([&] { table->DeleteTable(&cursor, false); }), ZDXErrTableDeleteOpen.Code);
  EXPECT_EQ(RaisedCode([&] { table->DeleteTable(&cursor, true); }), 0);
  EXPECT_EQ(RaisedCode([&] { table->RenameTable("Goods", &cursor); }), ZDXErrTableRenameOpen.Code);
  table->CloseTable(&cursor);
  // Only after the table is closed does the rename succeed. Lookups by "GOODS" and "goods" both
  // find the same table data, and the old name is gone.
  table->RenameTable("Goods", &cursor);
  cursor.SetTableName("GOODS");
  EXPECT_EQ(db.FindTableData(&cursor), table);
  EXPECT_TRUE(db.TableExists("goods"));
  EXPECT_FALSE(db.TableExists("Items"));
  // Reopens the table so that TearDown closes an open table again.
  table->OpenTable(&cursor);
}

// With the field definitions emptied, asking for the checked record buffer size raises instead of
// returning a size.
TEST_F(TableData, ATableNeedsFields) {
  TZDXFieldDefs none;
  table->SetFieldDefs(none);
  EXPECT_EQ(RaisedCode([&] { table->GetCheckedRecordBufferSize(); }), ZDXErrTableNoFields.Code);
}

// The values start at offset 1. The record adds 4 bytes for each integer and 11 for the
// ten-character NAME: 1 + 4 + 11 + 4 = 20.
TEST_F(TableData, CursorRecordSizes) {
  fake::Cursor c;
  table->InitCursorRecordSizes(&c);
  EXPECT_EQ(c.FieldValuesOffset(), 1);
  EXPECT_EQ(c.RecordSize(), 1 + 4 + 11 + 4);
}

// No index is open until one is asked for. Opening it again returns the same object, and the count
// stays at 1. An unknown object id raises instead of opening anything.
TEST_P(TableDataOnEither, IndexesOpenLazilyAndStayOpen) {
  TZDXBaseIndexManager& m = *table->IndexManager();
  EXPECT_EQ(m.OpenIndexCount(), 0);
  const std::int32_t id = m.IndexDefs().GetIndexDef(0)->ObjectID();
  TZDXIndex* first = m.OpenIndex(id);
  EXPECT_EQ(m.OpenIndex(id), first);
  EXPECT_EQ(m.OpenIndexCount(), 1);
  EXPECT_EQ(m.GetPageManager(*first), &table->pages_);
  EXPECT_EQ(RaisedCode([&] { m.OpenIndex(12345); }), ZDXErrIndexManagerIndexNotFound.Code);
}

// The index is not unique, so it would bring no constraint. After the forced build failure, the
// one index and the three constraints remain as before.
TEST_F(TableData, AFailedBuildLeavesTheDefinitionsAsBefore) {
  TZDXIndexDef index;
  index.SetName("BROKEN");
  index.AssignByNames({"QTY"}, {""}, {""});
  fake::Index::FailNextBuild() = true;
  EXPECT_EQ(RaisedCode([&] { table->AddIndex(index, &cursor); }), 99998);
  EXPECT_EQ(table->IndexManager()->IndexDefs().Count(), 1);
  EXPECT_EQ(Constraints().Count(), 3);
}

// The index is built, but its constraint cannot be linked: neither the index nor a
// half-made constraint stays behind.
TEST_F(TableData, AnIndexWhoseConstraintFailsIsDroppedAgain) {
  // GHOST names no field, so linking the new unique index's constraint raises
  // ZDXErrConstraintLinkUniqueNoField.
  TZDXIndexDef index;
  index.SetName("BY_GHOST");
  index.SetUnique(true);
  index.AssignByNames({"GHOST"}, {""}, {""});
  EXPECT_EQ(RaisedCode([&] { table->AddIndex(index, &cursor); }),
            ZDXErrConstraintLinkUniqueNoField.Code);
  EXPECT_EQ(table->IndexManager()->IndexDefs().Count(), 1);
  EXPECT_EQ(table->IndexManager()->IndexDefs().GetIndexDefByName("BY_GHOST"), nullptr);
  EXPECT_EQ(Constraints().Count(), 3);
  Insert(1, "one", 5);  // the table still takes records
}

// When dropping fails, the index and its constraint both remain, and the key still rejects a
// second ID 1.
TEST_F(TableData, AFailedDropKeepsTheIndexAndItsConstraint) {
  const std::int32_t pkId = table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID();
  fake::Index::FailNextDrop() = true;
  EXPECT_EQ(RaisedCode([&] { table->DeleteIndex(pkId, &cursor); }), 99997);
  EXPECT_EQ(table->IndexManager()->IndexDefs().Count(), 1);
  ASSERT_EQ(Constraints().Count(), 3);
  Insert(1, "one", 5);
  Fill(1, "two", 5);
  EXPECT_EQ(RaisedCode([&] { Check(); }), ZDXErrConstraintPrimaryDuplicate.Code);
}

// Asking for ID ascending and case-sensitive finds PK_ITEMS, which was defined with empty options,
// so nothing new is made.
TEST_P(TableDataOnEither, FindOrCreateIndexMakesTemporaryIndexesPerSession) {
  bool created = true;
  EXPECT_EQ(table->FindOrCreateIndex(&cursor, {"ID"}, {"ASC"}, {"CASE"}, created), "PK_ITEMS");
  EXPECT_FALSE(created);
  const std::string name =
      table->FindOrCreateIndex(&cursor, {"NAME"}, {"DESC"}, {"NO_CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(name.substr(0, 17), "TEMPORARY_INDEX_{");
  // A fresh name is the 16-character prefix followed by a 38-character part in braces.
  EXPECT_EQ(name.size(), 16u + 38u);
  EXPECT_EQ(name.back(), '}');
  // A second request from the same session with the same columns and options returns the index
  // made before.
  EXPECT_EQ(table->FindOrCreateIndex(&cursor, {"NAME"}, {"DESC"}, {"NO_CASE"}, created), name);
  EXPECT_FALSE(created);
  const TZDXIndexDef* def = table->IndexManager()->IndexDefs().GetIndexDefByName(name);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(def->Temporary());
  EXPECT_EQ(def->SessionID(), 0);
  EXPECT_EQ(Constraints().Count(), 3);  // temporary indexes bring no constraint
  EXPECT_TRUE(table->IndexExists(&cursor, {"NAME"}, {"DESC"}, {"NO_CASE"}));

  // A cursor of session 1 asking for the same columns gets its own temporary index under another
  // name, since the first one belongs to session 0.
  session1.SetSessionID(1);
  other.SetSession(&session1);
  AttachCursor(other);
  const std::string theirs =
      table->FindOrCreateIndex(&other, {"NAME"}, {"DESC"}, {"NO_CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_NE(theirs, name);
  EXPECT_FALSE(table->IndexExists(&other, {"QTY"}, {""}, {""}));
}

// Every insert through the table moves the table state of the temporary index and of the primary
// index by one, in step with the records' own state.
TEST_F(TableData, TemporaryIndexesFollowTheTableState) {
  bool created = false;
  const std::string name = table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created);
  TZDXBaseIndexManager& m = *table->IndexManager();
  const TZDXIndexDef* temp = m.IndexDefs().GetIndexDefByName(name);
  const std::int32_t before = temp->TableState();
  const std::int32_t pkBefore = m.IndexDefs().GetIndexDef(0)->TableState();
  Insert(1, "a", 1);
  EXPECT_EQ(temp->TableState(), before + 1);
  EXPECT_EQ(m.IndexDefs().GetIndexDef(0)->TableState(), pkBefore + 1);
  EXPECT_EQ(temp->TableState(), table->Records().TableState());

  // A change the manager does not see: one rebuild, then nothing to do.
  Fill(2, "b", 2);
  TZDXPageItemID id;
  // Adding straight to the records bypasses the index manager, so the temporary index falls behind
  // the records' table state.
  table->Records().AddRecord(0, cursor.CurrentRecordBuffer(), id);
  const int rebuilds = fake::Log().Rebuilds;
  bool changed = false;
  // Synchronizing notices the difference in state and rebuilds once. A second call finds the
  // states equal, reports no change and leaves the log count alone.
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(fake::Log().Rebuilds, rebuilds + 1);
  EXPECT_EQ(temp->TableState(), table->Records().TableState());
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_FALSE(changed);
  // After the rebuild the index holds both records: "a", inserted through the table, and "b",
  // added behind the manager.
  EXPECT_EQ(static_cast<fake::Index*>(m.OpenIndex(temp->ObjectID()))->Entries().size(), 2u);

  // A rollback of the database rebuilds the session's temporary indexes.
  table->Records().AddRecord(0, cursor.CurrentRecordBuffer(), id);
  // Rolling back session 0 rebuilds that session's temporary indexes, and the definition takes the
  // rebuilt tree's root from the open index.
  db.Rollback(0);
  EXPECT_EQ(fake::Log().Rebuilds, rebuilds + 2);
  EXPECT_EQ(temp->RootPageNo(), m.OpenIndex(temp->ObjectID())->IndexDef().RootPageNo());
  // Another session's rollback leaves them.
  table->Records().AddRecord(0, cursor.CurrentRecordBuffer(), id);
  // A rollback of session 1 does not touch session 0's temporary index, even though it is behind
  // again.
  db.Rollback(1);
  EXPECT_EQ(fake::Log().Rebuilds, rebuilds + 2);
}

// Session 1 has already removed the record. When the manager's delete cannot find it, the index's
// table state and its single entry stay unchanged.
TEST_F(TableData, DeletingARecordThatIsGoneChangesNoIndex) {
  Insert(1, "a", 1);
  TZDXBaseIndexManager& m = *table->IndexManager();
  const std::int32_t state = m.IndexDefs().GetIndexDef(0)->TableState();
  TZDXPageItemID gone = cursor.CurrentRecordID;
  table->Records().DeleteRecord(1, gone);  // another session removed it
  m.DeleteRecord(&cursor);
  EXPECT_EQ(m.IndexDefs().GetIndexDef(0)->TableState(), state);
  EXPECT_EQ(static_cast<fake::Index*>(m.OpenIndex(m.IndexDefs().GetIndexDef(0)->ObjectID()))
                ->Entries()
                .size(),
            1u);
}

// An index that raises while a record passes through the manager: every index holds
// the record afterwards, or none does, as before the call.
TEST_F(TableData, IndexEntriesChangeForAllIndexesOrNone) {
  TZDXIndexDef index;
  index.SetName("BY_NAME");
  index.AssignByNames({"NAME"}, {""}, {""});
  table->AddIndex(index, &cursor);
  TZDXBaseIndexManager& m = *table->IndexManager();
  ASSERT_EQ(m.IndexDefs().Count(), 2);
  auto entries = [&](std::int32_t i) {
    return static_cast<fake::Index*>(m.OpenIndex(m.IndexDefs().GetIndexDef(i)->ObjectID()))
        ->Entries()
        .size();
  };
  Insert(1, "a", 1);
  Fill(2, "b", 2);
  TZDXPageItemID id;
  // Record 2 is added behind the manager, and the cursor is pointed at it so that the manager's
  // insert adds that record to the indexes.
  table->Records().AddRecord(0, cursor.CurrentRecordBuffer(), id);
  cursor.CurrentRecordID = id;
  // The first index inserts, then the second raises. The first index's entry is taken back, so
  // both still hold one entry, and a retry brings both to two.
  fake::Index::InsertsBeforeFailure() = 1;  // the second index raises
  EXPECT_EQ(RaisedCode([&] { m.InsertRecord(&cursor); }), 99996);
  EXPECT_EQ(entries(0), 1u);
  EXPECT_EQ(entries(1), 1u);
  m.InsertRecord(&cursor);
  EXPECT_EQ(entries(0), 2u);
  EXPECT_EQ(entries(1), 2u);

  // The same holds for deletes: the failed call leaves both at two, and the retry takes both down
  // to one.
  fake::Index::DeletesBeforeFailure() = 1;
  EXPECT_EQ(RaisedCode([&] { m.DeleteRecord(&cursor); }), 99996);
  EXPECT_EQ(entries(0), 2u);
  EXPECT_EQ(entries(1), 2u);
  m.DeleteRecord(&cursor);
  EXPECT_EQ(entries(0), 1u);
  EXPECT_EQ(entries(1), 1u);
}

// The record a DISTINCT move leaves is read first; when another session has removed
// it, the move passes the key the cursor read it with, and the buffer it was read
// into is given back.
class TableDataOnBTree : public TableDataBase {
 protected:
  bool OnBTree() const override { return true; }
};

// Two records are in PK order; the one with ID 2 is removed by session 1 while the cursor still
// points at it. Moving to the next distinct record from there reaches EOF and keeps the position.
// Moving to the prior one lands on ID 1. In both cases the distinct buffer is given back.
TEST_F(TableDataOnBTree, ADistinctMoveFromAVanishedRecordPassesItsKey) {
  Insert(1, "a", 1);
  const TZDXPageItemID first = cursor.CurrentRecordID;
  Insert(2, "b", 1);
  cursor.SetIndexName("PK_ITEMS");
  cursor.SetDistinctFieldCount(1);
  TZDXPageItemID gone = cursor.CurrentRecordID;
  table->Records().DeleteRecord(1, gone);
  for (TZDXGetRecordMode mode : {grmNext, grmPrior}) {
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    cursor.CurrentRecordID = gone;
    const bool next = mode == grmNext;
    EXPECT_EQ(table->GetRecordBuffer(&cursor, mode), next ? grrEOF : grrOK);
    EXPECT_EQ(cursor.DistinctRecordBuffer(), nullptr);
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, next ? gone.PageNo : first.PageNo);
  }
  cursor.SetDistinctFieldCount(0);
}

// In the order the records were inserted, IDs 3, 1 and 2 sit on pages 0, 1 and 2. In PK order, ID
// 1 (page 1) is number 1 and ID 3 (page 0) is number 3.
TEST_P(TableDataOnEither, RecordNumbers) {
  cursor.InternalFirst();
  // Before the first record, and again after the last, GetRecNo reports -1.
  EXPECT_EQ(table->GetRecNo(&cursor), -1);
  table->SetRecNo(&cursor, 1);  // empty view: no move
  EXPECT_TRUE(cursor.FirstPosition);
  Insert(3, "c", 1);
  Insert(1, "a", 1);
  Insert(2, "b", 1);
  EXPECT_EQ(table->GetRecordCount(&cursor), 3);
  table->SetRecNo(&cursor, 2);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 1);
  EXPECT_EQ(table->GetRecNo(&cursor), 2);
  table->SetRecNo(&cursor, 99);  // beyond the count: the last record
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2);
  for (std::int64_t below : {std::int64_t{0}, std::int64_t{-5}}) {
    table->SetRecNo(&cursor, below);  // before the first: the first record
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0);
    EXPECT_EQ(table->GetRecNo(&cursor), 1);
  }
  cursor.SetIndexName("PK_ITEMS");
  // In index order, 0 is clamped to the first record, which is ID 1 on page 1.
  table->SetRecNo(&cursor, 0);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 1);
  table->SetRecNo(&cursor, 1);  // in index order: ID 1
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 1);
  EXPECT_EQ(table->GetRecNo(&cursor), 1);
  cursor.CurrentRecordID = {0, 0};
  EXPECT_EQ(table->GetRecNo(&cursor), 3);
  cursor.InternalLast();
  EXPECT_EQ(table->GetRecNo(&cursor), -1);
}

}  // namespace

namespace {

// The helper marks the bitmap as full and active and ties it to the record manager's current cache
// state. An insert moves that state, so the bitmap reads as outdated.
TEST_F(TableData, ViewChangesClearTheRecordBitmapAndTableChangesOutdateIt) {
  cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
  TZDXRecordBitmap& bitmap = *cursor.RecordBitmap();
  auto build = [&] {
    bitmap.SetSize(8);
    bitmap.SetAllBits();
    bitmap.SetTableState(table->GetRecordManagerCacheState());
    bitmap.SetActive(true);
  };
  build();
  EXPECT_FALSE(bitmap.Outdated());
  Insert(1, "a", 1);
  EXPECT_TRUE(bitmap.Outdated());
  build();
  std::uint8_t* start = cursor.AllocateKeyRecordBuffer();
  // Applying a range deactivates the bitmap and empties it to size 0. Resetting the range
  // deactivates a rebuilt bitmap as well.
  cursor.ApplyRange(start, nullptr, 1, 0, false, false);
  EXPECT_FALSE(bitmap.Active());
  EXPECT_EQ(bitmap.Size(), 0);
  build();
  cursor.ResetRange();
  EXPECT_FALSE(bitmap.Active());
  MemoryManager.FreeAndNillMem(start);
}

}  // namespace

namespace {

// Every table of a database works under the database's one lock.
TEST_P(TableDataOnEither, TablesShareTheDatabaseLockAcrossThreads) {
  // Another table name gives another table data object, and asking again returns that same object.
  fake::Cursor second;
  second.SetTableName("Other");
  TZDXTableData* otherTable = db.FindOrCreateTableData(&second);
  ASSERT_NE(otherTable, table);
  EXPECT_EQ(db.FindOrCreateTableData(&second), otherTable);
  std::atomic<bool> entered = false;
  // The lock is taken twice by this thread; both Unlock calls are needed before the other thread
  // can enter.
  table->Lock();
  table->Lock();  // re-entrant
  std::thread t([&] {
    otherTable->Lock();
    entered = true;
    otherTable->Unlock();
  });
  // While this thread holds the lock, the other thread still has not entered after 30 ms, even
  // though it locks a different table.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered);
  table->Unlock();
  table->Unlock();
  t.join();
  EXPECT_TRUE(entered);
}

}  // namespace

namespace {

// A temporary index rebuilt after changes it missed keeps serving after it has
// been closed and opened again: its definition follows the rebuilt tree's root.
TEST_P(TableDataOnEither, TemporaryIndexesAreRebuiltAfterChangesTheyMissed) {
  bool created = false;
  const std::string name = table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created);
  TZDXBaseIndexManager& m = *table->IndexManager();
  const std::int32_t tempId = m.IndexDefs().GetIndexDefByName(name)->ObjectID();
  Insert(1, "a", 1);
  EXPECT_EQ(m.IndexDefs().GetIndexDefByName(name)->TableState(), table->Records().TableState());

  // Adds a record with ID 9 straight to the records, behind the index manager, and returns its id.
  auto addBehindTheManager = [&](const char* text) {
    Fill(9, text, 1);
    TZDXPageItemID id;
    table->Records().AddRecord(0, cursor.CurrentRecordBuffer(), id);
    return id;
  };
  const TZDXPageItemID b = addBehindTheManager("b");
  bool changed = false;
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_TRUE(changed);
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_FALSE(changed);
  Fill(9, "b", 1);
  // In NAME order the index holds "a" then "b", so the record added behind the manager is number 2
  // once it has been synchronized.
  EXPECT_EQ(m.OpenIndex(tempId)->GetRecNoByRecordID(0, b, cursor.CurrentRecordBuffer()), 2);

  const TZDXPageItemID c = addBehindTheManager("c");
  // After the rollback, the definition's table state and root match the rebuilt open index. Both
  // page managers apply session 0's changes before the index is closed, so the reopened index
  // finds "c" as number 3.
  db.Rollback(0);  // rebuilds the temporary indexes of session 0's cursors
  const TZDXIndexDef& def = *m.IndexDefs().GetIndexDefByName(name);
  EXPECT_EQ(def.TableState(), table->Records().TableState());
  EXPECT_EQ(def.RootPageNo(), m.OpenIndex(tempId)->IndexDef().RootPageNo());
  table->pages_.ApplyChanges(0);
  table->tempPages_.ApplyChanges(0);
  m.CloseIndex(tempId);
  Fill(9, "c", 1);
  EXPECT_EQ(m.OpenIndex(tempId)->GetRecNoByRecordID(0, c, cursor.CurrentRecordBuffer()), 3);
}

}  // namespace

namespace {

// The first record makes ID 1 a duplicate. Once the table is emptied, the same key passes the
// check.
TEST_P(TableDataOnEither, EmptyingATableEmptiesItsIndexes) {
  Insert(1, "a", 1);
  Fill(1, "b", 2);
  EXPECT_EQ(RaisedCode([&] { Check(); }), ZDXErrConstraintPrimaryDuplicate.Code);
  table->EmptyTable(&cursor);
  // The records are the engine's to remove; the key is free again in the index.
  EXPECT_TRUE(Check());
  // Emptying the primary index by its object id for session 0 leaves the check passing as well.
  table->EmptyIndex(table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID(), 0);
  EXPECT_TRUE(Check());
}

}  // namespace

namespace {

// Sessions 0 and 1 each make one temporary index, so there are three indexes in all.
// DropTemporaryIndexes with -2 removes both temporary indexes and keeps only PK_ITEMS.
TEST_P(TableDataOnEither, DroppingTemporaryIndexesKeepsTheOthers) {
  bool created = false;
  table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created);
  session1.SetSessionID(1);
  other.SetSession(&session1);
  AttachCursor(other);
  table->FindOrCreateIndex(&other, {"QTY"}, {""}, {""}, created);
  TZDXBaseIndexManager& m = *table->IndexManager();
  ASSERT_EQ(m.IndexDefs().Count(), 3);
  m.DropTemporaryIndexes(-2);
  ASSERT_EQ(m.IndexDefs().Count(), 1);
  EXPECT_EQ(m.IndexDefs().GetIndexDef(0)->Name(), "PK_ITEMS");
}

}  // namespace
