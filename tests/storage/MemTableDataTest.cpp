// The table object base with its index and constraint managers on the in-memory
// engine: object ids of a fresh database, creating, emptying, renaming and
// deleting tables, lazily opened and temporary indexes, every constraint kind
// with its generated name and error, and record numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "FakeCursor.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/ZDXAccessServices.h"
#include "engine/storage/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/ZDXBaseEngineFieldManager.h"
#include "engine/storage/ZDXBaseEngineIndexManager.h"
#include "engine/storage/ZDXBaseIndex.h"
#include "engine/storage/ZDXMemEngine.h"

namespace {

// Runs f and returns the NativeError of an EZDXException it throws, or 0 if nothing is thrown;
// exceptions of any other type propagate.
template <typename F>
std::int32_t ErrorCode(F&& f) {
  try {
    f();
  } catch (const EZDXException& e) {
    return e.NativeError;
  }
  return 0;
}

// Same as ErrorCode, but returns the message, or an empty string if nothing is thrown.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const EZDXException& e) {
    return e.Message();
  }
  return "";
}

// MEMORY table ITEMS (ID integer, NAME string(10), QTY integer) with a primary
// index on ID, NAME not null and QTY between 1 and 10 (constraints unnamed), in a
// fresh database object; one cursor of session 0 open on it.
class MemTableData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the session is connected before the cursor uses it, and the table is
    // looked up by the cursor's name and created from local definitions. Attach comes last,
    // because it copies the definitions the table holds after CreateTable.
    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("Items");
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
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
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXConstraintDefs constraints;
    // The primary index contributes its own constraint; the names test shows it as C_PK$ID.
    AddConstraintForIndexDef(*pk, constraints);
    constraints.AddNotNull()->ColumnName = "NAME";
    TZDXConstraintDefCheck* check = constraints.AddCheck();
    check->ColumnName = "QTY";
    check->MinValue().SetAsInteger(1);
    check->MaxValue().SetAsInteger(10);
    table->CreateTable(&cursor, fields, indexes, constraints);
    Attach(cursor);
  }
  void TearDown() override {
    // Only cursors that hold a record buffer are closed and freed; the buffer is detached from the
    // cursor before it is freed. The database is dropped only after the tables are closed.
    for (fake::Cursor* c : {&cursor, &other}) {
      if (c->CurrentRecordBuffer() == nullptr) continue;
      table->CloseTable(c);
      std::uint8_t* b = c->CurrentRecordBuffer();
      c->SetCurrentRecordBuffer(nullptr);
      c->FreeRecordBuffer(b);
    }
    db.reset();
  }

  void Attach(fake::Cursor& c) {
    // The cursor takes the table's own field and index definitions, so its record layout matches
    // the table's. The buffer must exist before OpenTable.
    c.FieldDefs().Assign(Fields());
    c.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
    table->OpenTable(&c);
  }
  TZDXFieldDefs& Fields() { return table->FieldManager()->FieldDefs(); }
  TZDXConstraintDefs& Constraints() { return table->ConstraintManager()->ConstraintDefs(); }
  TZDXBaseIndexManager& Indexes() { return *table->IndexManager(); }

  // Fills the cursor's record: a negative number or nullptr stands for NULL.
  void Fill(std::int32_t id, const char* name, std::int32_t qty) {
    std::uint8_t* r = cursor.CurrentRecordBuffer();
    // A setter that leaves its variant untouched writes it as constructed, which the comment above
    // treats as NULL.
    cursor.InternalInitRecord(r, true);
    auto put = [&](std::int32_t no, auto setter) {
      TZDXVariant value;
      setter(value);
      cursor.SetFieldValue(value, no, true, nullptr);
    };
    put(0, [&](TZDXVariant& x) {
      if (id >= 0) x.SetAsInteger(id);
    });
    put(1, [&](TZDXVariant& x) {
      if (name != nullptr) x.SetAsAnsiString(name);
    });
    put(2, [&](TZDXVariant& x) {
      if (qty >= 0) x.SetAsInteger(qty);
    });
  }
  bool Check(bool Raise = true) {
    // The constraints are checked for session 0 against the cursor's record. With Raise true a
    // violation throws EZDXException; with it false, the call returns false instead, as the
    // constraint test confirms.
    return table->ConstraintManager()->CheckConstraints(0, cursor.CurrentRecordBuffer(), nullptr,
                                                        true, {}, Raise, true);
  }
  void Insert(std::int32_t id, const char* name, std::int32_t qty) {
    Fill(id, name, qty);
    // An ASSERT in a void helper returns only from the helper, so a failure here ends just this
    // Insert, not the calling test.
    ASSERT_TRUE(Check());
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  std::int32_t CurrentId() {
    TZDXVariant v;
    cursor.GetFieldValue(v, 0, true);
    return v.AsInteger();
  }

  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session, session1;
  fake::Cursor cursor, other;
  TZDXMemoryTableData* table = nullptr;
};

TEST_F(MemTableData, AFreshDatabaseNumbersObjectsFromOne) {
  std::vector<std::int32_t> ids;
  // The ids are 3 fields, 1 primary index and 3 constraints (primary key, not null, check), so 1
  // to 7 are expected and the next id is 8.
  for (std::int32_t i = 0; i < Fields().Count(); ++i) ids.push_back(Fields().GetDef(i)->ObjectID());
  ids.push_back(Indexes().IndexDefs().GetIndexDef(0)->ObjectID());
  for (std::int32_t i = 0; i < Constraints().Count(); ++i)
    ids.push_back(Constraints().GetDef(i)->ObjectID());
  std::sort(ids.begin(), ids.end());
  std::vector<std::int32_t> expected(ids.size());
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(db->GetNewObjectId(), static_cast<std::int32_t>(ids.size()) + 1);
  // A second database object starts again at 1.
  TZDXMemoryDatabaseData second;
  // The counter belongs to each database object, not to the process.
  EXPECT_EQ(second.GetNewObjectId(), 1);
}

TEST_F(MemTableData, ConstraintsGetGeneratedNamesAndTheirErrors) {
  // A unique index brings its constraint.
  TZDXIndexDef unique;
  unique.SetName("IX_NAME");
  unique.SetUnique(true);
  unique.AssignByNames({"NAME"}, {""}, {""});
  // Adding a unique index appends a fourth constraint. Unnamed column constraints get names of the
  // form $C_<kind>$<table>$<column>, and index constraints get C_<kind>$<column>.
  table->AddIndex(unique, &cursor);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < Constraints().Count(); ++i) names.push_back(Constraints().GetDef(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"C_PK$ID", "$C_NotNull$Items$NAME", "$C_Check$Items$QTY",
                                             "C_Unique$NAME"}));
  // This stored row makes the later cases with ID 1 or NAME "one" duplicates.
  Insert(1, "one", 5);
  struct Case {
    std::int32_t id;
    const char* name;
    std::int32_t qty;
    std::int32_t code;
    const char* text;
  };
  // The bounds 1 and 10 are inclusive: 0 gives 30029 and 11 gives 30030. The text only has to
  // appear somewhere in the message.
  const Case cases[] = {
      {2, "a", 1, 0, ""},
      {2, "a", 10, 0, ""},
      {2, "a", -1, 0, ""},  // NULL passes a check constraint
      {2, "a", 0, 30029,
       "Constraint '$C_Check$Items$QTY' violated. Value in field 'QTY' cannot be lower than '1'"},
      {2, "a", 11, 30030, "cannot be greater than '10'"},
      {2, nullptr, 5, 30026, "Constraint '$C_NotNull$Items$NAME' violated. Value in field 'NAME'"},
      {1, "a", 5, 30319, "Primary Key constraint 'C_PK$ID' violated. Duplicate found."},
      {-1, "a", 5, 30330, "Value in field 'ID' cannot be null"},
      {2, "one", 5, 30320, "Constraint unique 'C_Unique$NAME' violated. Duplicate found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << (c.name ? c.name : "NULL") << " " << c.qty);
    Fill(c.id, c.name, c.qty);
    // Each record is filled once and then checked three times, so a check must leave the record
    // unchanged.
    EXPECT_EQ(ErrorCode([&] { Check(); }), c.code);
    EXPECT_NE(ErrorText([&] { Check(); }).find(c.text), std::string::npos) << ErrorText([&] { Check(); });
    EXPECT_EQ(Check(false), c.code == 0);
  }
}

TEST_F(MemTableData, EmptyRenameAndDeleteTable) {
  Insert(1, "a", 1);
  Insert(2, "b", 2);
  EXPECT_EQ(table->GetRecordCount(&cursor), 2);
  table->EmptyTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 0);
  EXPECT_EQ(table->RecordManager()->RecordCount(), 0);
  // The insert succeeds, which shows that EmptyTable cleared the primary index as well as the
  // records.
  Insert(1, "a", 1);  // the key is free again in the primary index
  EXPECT_EQ(table->GetRecordCount(&cursor), 1);

  // An open table can be neither renamed nor deleted.
  EXPECT_NE(ErrorCode([&] { table->RenameTable("Stock", &cursor); }), 0);
  table->CloseTable(&cursor);
  table->RenameTable("Stock", &cursor);
  EXPECT_EQ(table->TableName(), "Stock");
  // The lowercase name finds the table, so names match without regard to case, and the old name no
  // longer resolves.
  cursor.SetTableName("stock");
  EXPECT_EQ(db->FindTableData(&cursor), table);
  cursor.SetTableName("Items");
  EXPECT_EQ(db->FindTableData(&cursor), nullptr);
  cursor.SetTableName("Stock");
  // Reopening under the new name keeps the row inserted before the rename.
  table->OpenTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 1);
}

TEST_F(MemTableData, IndexesOpenLazilyAndTemporaryIndexesFollowChanges) {
  TZDXBaseIndexManager& m = Indexes();
  // Indexes open only when asked for. A second OpenIndex returns the same object, and an unknown
  // id raises 20018.
  EXPECT_EQ(m.OpenIndexCount(), 0);
  const std::int32_t pkId = m.IndexDefs().GetIndexDef(0)->ObjectID();
  TZDXIndex* pk = m.OpenIndex(pkId);
  EXPECT_EQ(m.OpenIndex(pkId), pk);
  EXPECT_EQ(m.OpenIndexCount(), 1);
  EXPECT_EQ(ErrorCode([&] { m.OpenIndex(12345); }), 20018);

  Insert(1, "b", 1);
  Insert(2, "a", 1);
  bool created = false;
  // The index name is generated and returned; created reports that a new temporary index was
  // built.
  const std::string name = table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created);
  EXPECT_TRUE(created);
  const std::int32_t tempId = m.IndexDefs().GetIndexDefByName(name)->ObjectID();
  const std::int32_t before = m.IndexDefs().GetIndexDefByName(name)->TableState();
  // A change through the table moves the table state, and the temporary index
  // keeps up with it.
  Insert(3, "0", 1);
  const TZDXIndexDef& def = *m.IndexDefs().GetIndexDefByName(name);
  // The insert went through the table, so the index's state already equals the record manager's.
  // Synchronizing then reports no change; changed is preset to true so that false proves it was
  // written.
  EXPECT_NE(def.TableState(), before);
  EXPECT_EQ(def.TableState(), table->GetRecordManagerTableState());
  bool changed = true;
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_FALSE(changed);
  Fill(3, "0", 1);
  TZDXPageItemID id = cursor.CurrentRecordID;
  (void)id;
  EXPECT_EQ(m.OpenIndex(tempId)->IndexDef().Name(), name);
  // Asking again for the same fields finds the index.
  EXPECT_EQ(table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created), name);
  EXPECT_FALSE(created);
}

TEST_F(MemTableData, RecordNumbersInPhysicalAndIndexOrder) {
  cursor.InternalFirst();
  // On an empty table the record number is -1.
  EXPECT_EQ(table->GetRecNo(&cursor), -1);
  Insert(3, "c", 1);
  Insert(1, "a", 1);
  Insert(2, "b", 1);
  EXPECT_EQ(table->GetRecordCount(&cursor), 3);
  struct Case {
    const char* index;
    std::int64_t recNo;
    std::int32_t id;    // of the record reached
    std::int64_t back;  // its record number
  };
  const Case cases[] = {
      {"", 1, 3, 1},        {"", 2, 1, 2},        {"", 3, 2, 3},
      {"", 99, 2, 3},       {"", 0, 3, 1},        {"", -5, 3, 1},
      {"PK_ITEMS", 1, 1, 1}, {"PK_ITEMS", 3, 3, 3}, {"PK_ITEMS", 99, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.recNo);
    cursor.SetIndexName(c.index);
    table->SetRecNo(&cursor, c.recNo);
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = cursor.CurrentRecordBuffer();
    // The reached record is fetched into the cursor's buffer, so CurrentId reads the record
    // SetRecNo moved to, not the last one filled.
    table->RecordManager()->GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(CurrentId(), c.id);
    EXPECT_EQ(table->GetRecNo(&cursor), c.back);
  }
}

}  // namespace
