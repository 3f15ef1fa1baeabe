// The table object base with its index and constraint managers on the in-memory
// engine: object ids of a fresh database, creating, emptying, renaming and
// deleting tables, lazily opened and temporary indexes, every constraint kind
// with its generated name and error, record numbers, Locate, FindKey and saved
// positions in restricted views, and the dataset framework's forms of stored
// types read and written through a cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <numeric>
#include <vector>

#include "tests/storage/table/FakeCursor.h"
#include "tests/storage/values/FakeExpression.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/foundation/ZDXMemory.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/table/ZDXBaseEngineConstraintManager.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/table/ZDXBaseEngineRecordBitmap.h"
#include "engine/storage/btree/ZDXBaseIndex.h"
#include "engine/storage/memory/ZDXMemEngine.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "support/ZDXTestSupport.h"

namespace {

using testsupport::RaisedCode;
using testsupport::RaisedText;

// MEMORY table ITEMS (ID integer, NAME string(10), QTY integer) with a primary
// index on ID, NAME not null and QTY between 1 and 10 (constraints unnamed), in a
// fresh database object; one cursor of session 0 open on it.
class MemTableData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The allocation count is taken before the database exists, so TearDown can see any block that
    // the tables, their indexes or their constraints still hold after the database object is
    // reset.
    before = MemoryManager.TotalMemAllocated();
    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("Items");
    // The cursor's table name is set first because FindOrCreateTableData is given only the cursor.
    // The returned table data is cast to the memory engine's table type, which every later call in
    // this fixture uses.
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    // The helper appends one field definition; size 0 is passed for the integer fields and 10
    // gives NAME its length.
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
    // The primary key constraint is derived from the index definition; its generated name C_PK$ID
    // is checked in ConstraintsGetGeneratedNamesAndTheirErrors.
    AddConstraintForIndexDef(*pk, constraints);
    // NOT NULL and CHECK are given no name, so the table generates $C_NotNull$Items$NAME and
    // $C_Check$Items$QTY, which the error texts quote.
    constraints.AddNotNull()->ColumnName = "NAME";
    TZDXConstraintDefCheck* check = constraints.AddCheck();
    check->ColumnName = "QTY";
    check->MinValue().SetAsInteger(1);
    check->MaxValue().SetAsInteger(10);
    // After CreateTable the fixture reads every definition back through the table's managers,
    // through Fields(), Constraints() and Indexes(), and never through these locals.
    table->CreateTable(&cursor, fields, indexes, constraints);
    Attach(cursor);
  }
  void TearDown() override {
    // A cursor without a record buffer was never attached and is skipped. After DeleteTable, table
    // is null, so only the buffer is freed.
    for (fake::Cursor* c : {&cursor, &other}) {
      if (c->CurrentRecordBuffer() == nullptr) continue;
      if (table != nullptr) table->CloseTable(c);
      std::uint8_t* b = c->CurrentRecordBuffer();
      // The buffer is detached before it is freed, so the cursor never points at freed memory.
      c->SetCurrentRecordBuffer(nullptr);
      c->FreeRecordBuffer(b);
    }
    // Resetting the database frees every table it holds; only after that can the allocation count
    // match the baseline.
    db.reset();
    // Every block of the tables and their indexes is back.
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }

  // The cursor gets copies of the table's field and index definitions. InitLayout runs only after
  // both are copied, the record buffer is allocated after the layout, and the table is opened last
  // with the buffer in place.
  void Attach(fake::Cursor& c) {
    c.EditFieldDefs().Assign(Fields());
    c.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
    table->OpenTable(&c);
  }
  TZDXFieldDefs& Fields() { return table->FieldManager()->EditFieldDefs(); }
  TZDXConstraintDefs& Constraints() { return table->ConstraintManager()->EditConstraintDefs(); }
  TZDXBaseIndexManager& Indexes() { return *table->IndexManager(); }

  // Fills the cursor's record: a negative number or nullptr stands for NULL.
  void Fill(std::int32_t id, const char* name, std::int32_t qty) {
    std::uint8_t* r = cursor.CurrentRecordBuffer();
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
  // Constraints are checked for session 0 against the cursor's current record. With Raise true a
  // violation raises; with Raise false the same record only makes this return false, which the
  // constraint test compares against each case.
  bool Check(bool Raise = true) {
    return table->ConstraintManager()->CheckConstraints(0, cursor.CurrentRecordBuffer(), nullptr,
                                                        true, {}, Raise, true);
  }
  // The fixture checks constraints itself before InsertRecord. A failed ASSERT here ends only this
  // helper and marks the test failed; the calling test keeps running.
  void Insert(std::int32_t id, const char* name, std::int32_t qty) {
    Fill(id, name, qty);
    ASSERT_TRUE(Check());
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  // Field 0 is ID; the value is read from whatever record the cursor's buffer holds at the moment.
  std::int32_t CurrentId() {
    TZDXVariant v;
    cursor.GetFieldValue(v, 0, true);
    return v.AsInteger();
  }

  std::int64_t before = 0;
  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session, session1;
  fake::Cursor cursor, other;
  TZDXMemoryTableData* table = nullptr;
};

TEST_F(MemTableData, AFreshDatabaseNumbersObjectsFromOne) {
  std::vector<std::int32_t> ids;
  // Every field, the one index and every constraint are collected. Sorted, they must run 1, 2, 3
  // and so on with no gap or duplicate: three fields, PK_ITEMS and three constraints give 1 to 7.
  for (std::int32_t i = 0; i < Fields().Count(); ++i) ids.push_back(Fields().GetDef(i)->ObjectID());
  ids.push_back(Indexes().IndexDefs().GetIndexDef(0)->ObjectID());
  for (std::int32_t i = 0; i < Constraints().Count(); ++i)
    ids.push_back(Constraints().GetDef(i)->ObjectID());
  std::sort(ids.begin(), ids.end());
  std::vector<std::int32_t> expected(ids.size());
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(ids, expected);
  // Seven ids are handed out, so the next one is 8.
  EXPECT_EQ(db->GetNewObjectId(), static_cast<std::int32_t>(ids.size()) + 1);
  // A second database object starts again at 1.
  TZDXMemoryDatabaseData second;
  // The object counter belongs to each database object, so a separate database starts again from
  // its own 1.
  EXPECT_EQ(second.GetNewObjectId(), 1);
}

TEST_F(MemTableData, ConstraintsGetGeneratedNamesAndTheirErrors) {
  // A unique index brings its constraint.
  TZDXIndexDef unique;
  unique.SetName("IX_NAME");
  unique.SetUnique(true);
  unique.AssignByNames({"NAME"}, {""}, {""});
  // Adding a unique index also appends a constraint named after the index's field, C_Unique$NAME,
  // after the three from SetUp.
  table->AddIndex(unique, &cursor);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < Constraints().Count(); ++i) names.push_back(Constraints().GetDef(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"C_PK$ID", "$C_NotNull$Items$NAME", "$C_Check$Items$QTY",
                                             "C_Unique$NAME"}));
  // This record holds ID 1 and NAME "one", so the duplicate cases below have something to collide
  // with.
  Insert(1, "one", 5);
  struct Case {
    std::int32_t id;
    const char* name;
    std::int32_t qty;
    std::int32_t code;
    const char* text;
  };
  // A negative ID makes ID NULL. That raises the key field's own error 30330, not the NOT NULL
  // constraint's 30026, which applies to NAME only.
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
  // Each case runs Check three times on the same filled record: for the code, for a substring of
  // the text, and in non-raising mode, where only passing rows return true.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << (c.name ? c.name : "NULL") << " " << c.qty);
    Fill(c.id, c.name, c.qty);
    EXPECT_EQ(RaisedCode([&] { Check(); }), c.code);
    // The streamed third call prints the full message whenever the substring is missing.
    EXPECT_NE(RaisedText([&] { Check(); }).find(c.text), std::string::npos)
        << RaisedText([&] { Check(); });
    EXPECT_EQ(Check(false), c.code == 0);
  }
}

TEST_F(MemTableData, EmptyRenameAndDeleteTable) {
  Insert(1, "a", 1);
  Insert(2, "b", 2);
  EXPECT_EQ(table->GetRecordCount(&cursor), 2);
  // EmptyTable clears both the count the cursor sees and the record manager's own count.
  table->EmptyTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 0);
  EXPECT_EQ(table->RecordManager()->RecordCount(), 0);
  // The same ID is accepted again, so emptying also removed the key from the primary index.
  Insert(1, "a", 1);  // the key is free again in the primary index
  EXPECT_EQ(table->GetRecordCount(&cursor), 1);

  // An open table can be neither renamed nor deleted.
  EXPECT_EQ(RaisedText([&] { table->RenameTable("Stock", &cursor); }),
            "Cannot rename table 'Items'. Table is open by another dataset - Native error: 10150");
  // Deleting an open table is refused just as renaming is; the cursor opened in SetUp is still
  // open here.
  EXPECT_EQ(RaisedCode([&] { table->DeleteTable(&cursor, false); }), ZDXErrTableDeleteOpen.Code);
  table->CloseTable(&cursor);
  table->RenameTable("Stock", &cursor);
  EXPECT_EQ(table->TableName(), "Stock");
  // The lookup with lower-case "stock" finds the renamed table, so table names are matched without
  // regard to case, and the old name no longer finds anything.
  cursor.SetTableName("stock");
  EXPECT_EQ(db->FindTableData(&cursor), table);
  cursor.SetTableName("Items");
  EXPECT_EQ(db->FindTableData(&cursor), nullptr);
  cursor.SetTableName("Stock");
  // Reopening under the new name shows the record kept through the rename.
  table->OpenTable(&cursor);
  EXPECT_EQ(table->GetRecordCount(&cursor), 1);

  // Deleting frees the table object with its records.
  table->CloseTable(&cursor);
  // DeleteTable frees the table object itself. table is cleared so that TearDown skips CloseTable
  // and only frees the cursor's buffer.
  table->DeleteTable(&cursor, false);
  table = nullptr;
  EXPECT_EQ(db->FindTableData(&cursor), nullptr);
  EXPECT_TRUE(db->TableDataList().empty());
}

TEST_F(MemTableData, IndexesOpenLazilyAndTemporaryIndexesFollowChanges) {
  TZDXBaseIndexManager& m = Indexes();
  // No index is opened by creating or opening the table; OpenIndex opens one on first use.
  EXPECT_EQ(m.OpenIndexCount(), 0);
  const std::int32_t pkId = m.IndexDefs().GetIndexDef(0)->ObjectID();
  TZDXIndex* pk = m.OpenIndex(pkId);
  // A second OpenIndex for the same id returns the same object and does not open another, so the
  // count stays at 1.
  EXPECT_EQ(m.OpenIndex(pkId), pk);
  EXPECT_EQ(m.OpenIndexCount(), 1);
  EXPECT_EQ(RaisedCode([&] { m.OpenIndex(12345); }), ZDXErrIndexManagerIndexNotFound.Code);

  Insert(1, "b", 1);
  Insert(2, "a", 1);
  bool created = false;
  // FindOrCreateIndex makes a temporary index over NAME and returns its generated name; the id and
  // table state are then looked up by that name.
  const std::string name = table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created);
  EXPECT_TRUE(created);
  const std::int32_t tempId = m.IndexDefs().GetIndexDefByName(name)->ObjectID();
  const std::int32_t before = m.IndexDefs().GetIndexDefByName(name)->TableState();
  // A change through the table moves the table state, and the temporary index
  // keeps up with it.
  Insert(3, "0", 1);
  const TZDXIndexDef& def = *m.IndexDefs().GetIndexDefByName(name);
  EXPECT_NE(def.TableState(), before);
  EXPECT_EQ(def.TableState(), table->RecordManager()->TableState());
  // changed starts true, so a false afterwards proves the call wrote it: the index's table state
  // already matched the record manager's.
  bool changed = true;
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_FALSE(changed);
  // The temporary index holds every record in its order.
  auto tempNames = [&] {
    std::vector<std::string> out;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cursor.RecordBufferSize()));
    TZDXNavigationInfo info;
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    for (int guard = 0; guard < 10; ++guard) {
      m.OpenIndex(tempId)->GetRecordBuffer(0, info, nullptr, -1);
      if (info.GetRecordResult != grrOK) break;
      out.emplace_back(reinterpret_cast<const char*>(buffer.data() + Fields().GetDef(1)->MemoryOffset()));
    }
    return out;
  };
  // Names sort as strings, so "0" comes before "a", and after the next insert "00" falls between
  // "0" and "a".
  EXPECT_EQ(tempNames(), (std::vector<std::string>{"0", "a", "b"}));
  // A rolled back insert leaves the temporary index as the table is again.
  session.StartTransaction();
  Insert(4, "00", 1);
  EXPECT_EQ(tempNames(), (std::vector<std::string>{"0", "00", "a", "b"}));
  // The database and the session are both rolled back, and only then is the temporary index
  // synchronized, so the index matches the table again with three records.
  db->Rollback(0);
  session.Rollback();
  m.SynchronizeTemporaryIndexes(&cursor, changed);
  EXPECT_EQ(tempNames(), (std::vector<std::string>{"0", "a", "b"}));
  EXPECT_EQ(table->GetRecordCount(&cursor), 3);
  // Asking again for the same fields finds the index.
  EXPECT_EQ(table->FindOrCreateIndex(&cursor, {"NAME"}, {""}, {""}, created), name);
  EXPECT_FALSE(created);
}

TEST_F(MemTableData, RecordNumbersInPhysicalAndIndexOrder) {
  cursor.InternalFirst();
  // On an empty table there is no record number, and -1 is returned.
  EXPECT_EQ(table->GetRecNo(&cursor), -1);
  // Records go in as 3, 1, 2, so physical order numbers them 1 → ID 3, 2 → ID 1, 3 → ID 2, while
  // PK_ITEMS order numbers them by ID.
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
  // Record numbers out of range are clamped. For example, 99 in physical order reaches the third
  // record, ID 2, and reads back as 3; 0 and -5 reach the first record, ID 3, and read back as 1.
  const Case cases[] = {
      {"", 1, 3, 1},        {"", 2, 1, 2},        {"", 3, 2, 3},
      {"", 99, 2, 3},       {"", 0, 3, 1},        {"", -5, 3, 1},
      {"PK_ITEMS", 1, 1, 1}, {"PK_ITEMS", 3, 3, 3}, {"PK_ITEMS", 99, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.recNo);
    cursor.SetIndexName(c.index);
    // SetRecNo only moves the cursor's record id. Reading that id with grmCurrent through the
    // record manager loads the buffer that CurrentId reads from.
    table->SetRecNo(&cursor, c.recNo);
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = cursor.CurrentRecordBuffer();
    table->RecordManager()->GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(CurrentId(), c.id);
    EXPECT_EQ(table->GetRecNo(&cursor), c.back);
  }
}

}  // namespace

namespace {

// MEMORY table NAV (ID integer, A integer, B integer) with a primary index PK on
// ID and IA on A; eight records whose A repeats and whose B is ID modulo 2.
class MemNavigation : public ::testing::Test {
 protected:
  // These are the field numbers of ID, A and B, used both for record buffers and for key buffers.
  static constexpr std::int32_t kID = 0, kA = 1, kB = 2;

  void SetUp() override {
    before = MemoryManager.TotalMemAllocated();
    db = std::make_unique<TZDXMemoryDatabaseData>();
    db->ConnectSession(&session);
    cursor.SetSession(&session);
    cursor.SetTableName("Nav");
    table = static_cast<TZDXMemoryTableData*>(db->FindOrCreateTableData(&cursor));
    TZDXFieldDefs fields;
    for (const char* name : {"ID", "A", "B"}) {
      TZDXFieldDef* f = fields.AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(aftInteger, 0);
    }
    TZDXIndexDefs indexes;
    TZDXIndexDef* pk = indexes.AddCreated();
    pk->SetName("PK");
    pk->SetPrimary(true);
    pk->SetUnique(true);
    pk->AssignByNames({"ID"}, {""}, {""});
    TZDXIndexDef* ia = indexes.AddCreated();
    ia->SetName("IA");
    ia->AssignByNames({"A"}, {""}, {""});
    TZDXConstraintDefs constraints;
    AddConstraintForIndexDef(*pk, constraints);
    table->CreateTable(&cursor, fields, indexes, constraints);
    cursor.EditFieldDefs().Assign(Fields());
    cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
    cursor.InitLayout();
    cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
    // The cursor gets a record bitmap built on the table before the table is opened.
    cursor.SetRecordBitmap(std::make_unique<TZDXRecordBitmap>(table));
    table->OpenTable(&cursor);
    // A is taken from this list by ID, and B = ID % 2 makes the odd IDs 1, 3, 5 and 7 the records
    // with B = 1.
    const std::int32_t a[] = {3, 1, 2, 1, 3, 2, 1, 3};
    for (std::int32_t id = 1; id <= 8; ++id) {
      std::uint8_t* r = cursor.CurrentRecordBuffer();
      cursor.InternalInitRecord(r, true);
      Put(r, kID, id);
      Put(r, kA, a[id - 1]);
      Put(r, kB, id % 2);
      ASSERT_TRUE(table->InsertRecord(&cursor));
    }
  }
  void TearDown() override {
    // ClearView frees the filter expression and the key buffers before the allocation count is
    // compared.
    ClearView();
    table->CloseTable(&cursor);
    std::uint8_t* b = cursor.CurrentRecordBuffer();
    cursor.SetCurrentRecordBuffer(nullptr);
    cursor.FreeRecordBuffer(b);
    db.reset();
    // Every block of the tables and their indexes is back.
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }

  TZDXFieldDefs& Fields() { return table->FieldManager()->EditFieldDefs(); }
  void Put(std::uint8_t* r, std::int32_t no, std::int32_t v) {
    // The value is written little-endian at the field's offset in the record layout, and the null
    // bit is cleared. Key buffers are written the same way, using the same field offsets.
    rtl::WriteLE<std::int32_t>(r + Fields().GetDef(no)->MemoryOffset(), v);
    SetNullBit(false, no, r);
  }
  std::int32_t Id() {
    return rtl::ReadLE<std::int32_t>(cursor.CurrentRecordBuffer() + Fields().GetDef(kID)->MemoryOffset());
  }
  // A key buffer with the first field of the cursor's index set (freed with the view).
  std::uint8_t* Key(std::int32_t field, std::int32_t v) {
    // The buffer goes into keys, and ClearView frees it with MemoryManager once the cursor no
    // longer uses it.
    std::uint8_t* k = cursor.AllocateKeyRecordBuffer();
    cursor.InternalInitKeyBuffer(k);
    Put(k, field, v);
    keys.push_back(k);
    return k;
  }
  // The tree is EQ(column, constant). The expression owns its nodes, and the caller owns the
  // expression.
  std::unique_ptr<fake::Expression> Equals(std::int32_t field, std::int32_t v) {
    auto e = std::make_unique<fake::Expression>();
    auto node = std::make_unique<fake::Operator>(doEQ);
    node->Children.push_back(std::make_unique<fake::Column>(Fields(), field));
    auto c = std::make_unique<fake::Constant>();
    c->Value.SetAsInteger(v);
    node->Children.push_back(std::move(c));
    e->Root = std::move(node);
    return e;
  }


 public:
  struct View {
    const char* index;            // "" physical order
    std::int32_t filterB;         // -1 none, else B = filterB
    std::int32_t from, to;        // range on the index's field; -1 none
    bool exclusive;
    // A count of 1 keeps only the first record of each run of equal index values, as the expected
    // lambda models it.
    std::int32_t distinct;
    std::vector<std::int32_t> ids;  // the view's records in order
  };

 protected:
  // The previous view is cleared first, so no filter, range or key buffer carries over. The range
  // goes on A for IA and on ID otherwise. The cursor is left before the first record.
  void Apply(const View& v) {
    ClearView();
    cursor.SetIndexName(v.index);
    if (v.filterB >= 0) {
      filter = Equals(kB, v.filterB);
      cursor.SetSQLFilter(filter.get(), nullptr, nullptr);
    }
    if (v.from >= 0) {
      const std::int32_t field = std::string(v.index) == "IA" ? kA : kID;
      cursor.ApplyRange(Key(field, v.from), Key(field, v.to), 1, 1, v.exclusive, v.exclusive);
    }
    cursor.SetDistinctFieldCount(v.distinct);
    cursor.InternalFirst();
  }
  void ClearView() {
    // The cursor lets go of the filter and the range before the expression and the key buffers are
    // freed, so it never keeps a pointer into freed memory.
    cursor.SetSQLFilter(nullptr, nullptr, nullptr);
    filter.reset();
    cursor.ResetRange();
    cursor.SetDistinctFieldCount(0);
    cursor.SetKeyBuffer(nullptr);
    for (std::uint8_t* k : keys) MemoryManager.FreeAndNillMem(k);
    keys.clear();
  }
  // A backward walk starts from InternalLast with grmPrior and is reversed at the end, so both
  // directions compare against the same list. The guard of 20 is above the eight records, and
  // record numbers are collected only on request.
  std::vector<std::int32_t> Walk(bool forward, std::vector<std::int64_t>* recNos) {
    std::vector<std::int32_t> seen;
    forward ? cursor.InternalFirst() : cursor.InternalLast();
    for (int guard = 0; guard < 20; ++guard) {
      if (table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior) != grrOK) break;
      seen.push_back(Id());
      if (recNos != nullptr) recNos->push_back(table->GetRecNo(&cursor));
    }
    if (!forward) std::reverse(seen.begin(), seen.end());
    return seen;
  }

  std::int64_t before = 0;
  std::unique_ptr<TZDXMemoryDatabaseData> db;
  fake::Session session;
  fake::Cursor cursor;
  TZDXMemoryTableData* table = nullptr;
  std::unique_ptr<fake::Expression> filter;
  std::vector<std::uint8_t*> keys;
};

// IA orders A = 1: 2, 4, 7; A = 2: 3, 6; A = 3: 1, 5, 8.
const MemNavigation::View kViews[] = {
    {"", -1, -1, -1, false, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"IA", -1, -1, -1, false, 0, {2, 4, 7, 3, 6, 1, 5, 8}},
    {"IA", -1, 2, 2, false, 0, {3, 6}},
    {"IA", -1, 1, 3, true, 0, {3, 6}},
    {"", 1, -1, -1, false, 0, {1, 3, 5, 7}},
    {"IA", 1, -1, -1, false, 0, {7, 3, 1, 5}},
    {"IA", -1, -1, -1, false, 1, {2, 3, 1}},
    {"IA", -1, 2, 3, false, 1, {3, 1}},
    {"IA", 0, -1, -1, false, 1, {2, 6, 8}},
    {"PK", 0, 3, 6, false, 0, {4, 6}},
};

TEST_F(MemNavigation, RestrictedViewsNumberTheirRecords) {
  int no = 0;
  for (const View& v : kViews) {
    SCOPED_TRACE(testing::Message() << "view " << no++);
    Apply(v);
    // The count must already reflect the filter, the range and the distinct setting before any
    // walk.
    const auto n = static_cast<std::int64_t>(v.ids.size());
    EXPECT_EQ(table->GetRecordCount(&cursor), n);
    std::vector<std::int64_t> recNos;
    EXPECT_EQ(Walk(true, &recNos), v.ids);
    for (std::size_t i = 0; i < recNos.size(); ++i) EXPECT_EQ(recNos[i], static_cast<std::int64_t>(i + 1));
    // Distinct views are walked forward only.
    if (v.distinct == 0) {
      EXPECT_EQ(Walk(false, nullptr), v.ids);
    }
    // Record numbers are set from the last down to the first, so each landing is checked against
    // the view's k-th ID and reads back as k.
    for (std::int64_t k = n; k >= 1; --k) {
      table->SetRecNo(&cursor, k);
      ASSERT_EQ(table->GetRecordBuffer(&cursor, grmCurrent), grrOK);
      EXPECT_EQ(Id(), v.ids[static_cast<std::size_t>(k - 1)]) << "record number " << k;
      EXPECT_EQ(table->GetRecNo(&cursor), k);
    }
  }
}

// Views walked again after their records changed: through another session,
// through a transaction of the cursor's own session that is rolled back or
// committed, and with the freed last place taken by a new record. Each walk after
// a change goes in the direction of the walk before it, so that only the change
// can make the scan's plan anew; every walk returns the view as the records stand,
// numbered from 1.
TEST_F(MemNavigation, WalksAfterChangesSeeTheRecordsAsTheyStand) {
  struct Rec {
    std::int32_t id, a, b;
  };
  // The model is keyed by the record's page number and mirrors the table, starting from a physical
  // walk of the eight records.
  std::map<std::int32_t, Rec> model;  // by record place
  const auto field = [&](fake::Cursor& c, std::int32_t no) {
    return rtl::ReadLE<std::int32_t>(c.CurrentRecordBuffer() + Fields().GetDef(no)->MemoryOffset());
  };
  cursor.InternalFirst();
  while (table->GetRecordBuffer(&cursor, grmNext) == grrOK)
    model[cursor.CurrentRecordID.PageNo] = {Id(), field(cursor, kA), field(cursor, kB)};
  ASSERT_EQ(model.size(), 8u);

  // A second session and cursor open the same table, so the changes they make come from outside
  // the scanning cursor's session.
  fake::Session otherSession;
  db->ConnectSession(&otherSession);
  fake::Cursor other;
  other.SetSession(&otherSession);
  other.SetTableName("Nav");
  other.EditFieldDefs().Assign(Fields());
  other.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
  other.InitLayout();
  other.SetCurrentRecordBuffer(other.AllocateRecordBuffer());
  table->OpenTable(&other);

  // The fixed seed makes the 60 rounds and all their changes the same on every run.
  std::mt19937 rng(1610);
  std::int32_t nextId = 100;
  // The record at the place is read for the cursor's own session, and the cursor is set on it with
  // neither end flag set. A failed ASSERT here only leaves the lambda, which is why the callers
  // wrap change in ASSERT_NO_FATAL_FAILURE.
  const auto position = [&](fake::Cursor& c, std::int32_t place) {
    TZDXNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = {place, 0};
    info.RecordBuffer = c.CurrentRecordBuffer();
    table->RecordManager()->GetRecordBuffer(c.Session()->SessionID(), info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    c.CurrentRecordID = {place, 0};
    c.FirstPosition = c.LastPosition = false;
  };
  const auto randomPlace = [&] {
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    return it->first;
  };
  const auto insert = [&](fake::Cursor& c) {
    std::uint8_t* r = c.CurrentRecordBuffer();
    c.InternalInitRecord(r, true);
    // New IDs count up from 100, so they never clash with the primary keys 1 to 8. A falls in 0 to
    // 4 and B in 0 to 1.
    const Rec rec{nextId++, static_cast<std::int32_t>(rng() % 5), static_cast<std::int32_t>(rng() % 2)};
    Put(r, kID, rec.id);
    Put(r, kA, rec.a);
    Put(r, kB, rec.b);
    ASSERT_TRUE(table->InsertRecord(&c));
    model[c.CurrentRecordID.PageNo] = rec;
  };
  const auto change = [&](fake::Cursor& c) {
    // With fewer than four records the change is always an insert, so the model never runs out of
    // records for updates and deletes.
    const unsigned op = model.size() < 4 ? 0 : rng() % 4;
    if (op == 0) {
      insert(c);
    } else if (op == 1) {
      const std::int32_t place = randomPlace();
      position(c, place);
      Rec& rec = model[place];
      rec.a = static_cast<std::int32_t>(rng() % 5);
      rec.b = static_cast<std::int32_t>(rng() % 2);
      Put(c.CurrentRecordBuffer(), kA, rec.a);
      Put(c.CurrentRecordBuffer(), kB, rec.b);
      // Only A and B change, and ID stays as it was, so the model's record keeps its ID.
      ASSERT_TRUE(table->UpdateRecord(&c));
    } else {
      // op 3: the last record goes and a new one takes its place.
      const std::int32_t place = op == 3 ? model.rbegin()->first : randomPlace();
      position(c, place);
      ASSERT_TRUE(table->DeleteRecord(&c));
      model.erase(place);
      if (op == 3) insert(c);
    }
  };

  const char* orders[] = {"", "IA", "PK"};
  for (int round = 0; round < 60; ++round) {
    // The range bounds are chosen only for an index order. IA ranges start at 0 to 2 and reach up
    // to two higher; PK ranges span up to 59 IDs. Distinct is chosen only on IA.
    View v{orders[rng() % 3], -1, -1, -1, false, 0, {}};
    const std::string order = v.index;
    if (rng() % 2) v.filterB = static_cast<std::int32_t>(rng() % 2);
    if (!order.empty() && rng() % 2) {
      v.from = static_cast<std::int32_t>(rng() % (order == "IA" ? 3 : 60));
      v.to = v.from + static_cast<std::int32_t>(rng() % (order == "IA" ? 3 : 60));
      v.exclusive = rng() % 4 == 0;
    }
    if (order == "IA" && rng() % 4 == 0) v.distinct = 1;
    Apply(v);
    const auto expected = [&] {
      std::vector<std::pair<std::int32_t, std::int32_t>> keyed;  // (key, place)
      for (const auto& [place, rec] : model) {
        if (v.filterB >= 0 && rec.b != v.filterB) continue;
        // The physical order gives every record key 0, so the sort falls back to place order.
        // Within one key, records are ordered by place.
        const std::int32_t key = order.empty() ? 0 : order == "IA" ? rec.a : rec.id;
        // An exclusive range keeps keys strictly between the bounds. For example, from 1 to 3
        // keeps only key 2, while the inclusive form keeps 1, 2 and 3.
        if (v.from >= 0 && (v.exclusive ? key <= v.from || key >= v.to : key < v.from || key > v.to))
          continue;
        keyed.push_back({key, place});
      }
      std::sort(keyed.begin(), keyed.end());
      std::vector<std::int32_t> ids;
      for (std::size_t i = 0; i < keyed.size(); ++i)
        if (v.distinct == 0 || i == 0 || keyed[i].first != keyed[i - 1].first)
          ids.push_back(model[keyed[i].second].id);
      return ids;
    };
    const auto walk = [&](bool forward, std::vector<std::int64_t>* recNos) {
      std::vector<std::int32_t> seen;
      forward ? cursor.InternalFirst() : cursor.InternalLast();
      // The guard allows one read more than the model has records, so a surplus record shows up as
      // a mismatch and not as a cut-off list.
      for (std::size_t guard = 0; guard <= model.size(); ++guard) {
        if (table->GetRecordBuffer(&cursor, forward ? grmNext : grmPrior) != grrOK) break;
        seen.push_back(Id());
        if (recNos != nullptr) recNos->push_back(table->GetRecNo(&cursor));
      }
      if (!forward) std::reverse(seen.begin(), seen.end());
      return seen;
    };
    // The check ends with a backward walk and the next check starts with one. Distinct views are
    // walked forward only, so every walk goes the same way as the one before it.
    const auto check = [&](const std::string& what) {
      const std::vector<std::int32_t> want = expected();
      const bool back = v.distinct == 0;
      if (back) {
        EXPECT_EQ(walk(false, nullptr), want) << what;
      }
      std::vector<std::int64_t> recNos;
      EXPECT_EQ(walk(true, &recNos), want) << what;
      for (std::size_t i = 0; i < recNos.size(); ++i)
        EXPECT_EQ(recNos[i], static_cast<std::int64_t>(i + 1)) << what;
      if (back) {
        EXPECT_EQ(walk(false, nullptr), want) << what;
      }
    };
    const std::string what = "round " + std::to_string(round) + " order '" + v.index + "'";
    check(what);
    for (int step = 0; step < 3; ++step) {
      // Two steps in three change the table through the other session. Otherwise the cursor's own
      // session changes it inside a transaction, which is checked both inside and after it ends.
      if (rng() % 3 != 0) {
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) ASSERT_NO_FATAL_FAILURE(change(other));
        check(what + " after another session's changes");
        continue;
      }
      const std::map<std::int32_t, Rec> saved = model;
      session.StartTransaction();
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) ASSERT_NO_FATAL_FAILURE(change(cursor));
      check(what + " inside a transaction");
      if (rng() % 2) {
        // The database is rolled back before the session, and the model is restored from the copy
        // taken before the transaction.
        db->Rollback(session.SessionID());
        session.Rollback();
        model = saved;
        check(what + " after a rollback");
      } else {
        db->Commit(session.SessionID(), false);
        session.Commit(false);
        check(what + " after a commit");
      }
    }
  }
  // TearDown handles only the fixture's cursor, so the local cursor's table is closed and its
  // buffer freed here.
  ClearView();
  table->CloseTable(&other);
  std::uint8_t* b = other.CurrentRecordBuffer();
  other.SetCurrentRecordBuffer(nullptr);
  other.FreeRecordBuffer(b);
}

TEST_F(MemNavigation, LocateAndFindKeyStayInsideTheView) {
  struct Case {
    std::size_t view;
    std::int32_t field, value;  // Locate field = value
    std::int32_t locateId;      // 0: not found
  };
  // Worked examples: view 0 reaches ID 3, the first record in physical order with A = 2. View 2
  // holds only A = 2, so A = 3 is not found. View 9 holds even IDs only, so B = 1 is not found.
  const Case locates[] = {
      {0, kA, 2, 3}, {1, kA, 3, 1}, {2, kA, 3, 0}, {4, kA, 1, 7}, {5, kA, 3, 1}, {9, kA, 2, 6}, {9, kB, 1, 0},
  };
  for (const Case& c : locates) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " field " << c.field << " = " << c.value);
    Apply(kViews[c.view]);
    // The cursor is moved to the view's first record so a failed Locate can be seen to leave it
    // there.
    ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
    const std::int32_t before = Id();
    auto e = Equals(c.field, c.value);
    const bool found = table->Locate(&cursor, e.get());
    EXPECT_EQ(found, c.locateId != 0);
    // Locate must leave the expression's nodes where they were.
    EXPECT_EQ(e->DetachedCount(), 0u);
    if (found) {
      ASSERT_EQ(table->GetRecordBuffer(&cursor, grmCurrent), grrOK);
      EXPECT_EQ(Id(), c.locateId);
    } else {
      ASSERT_EQ(table->GetRecordBuffer(&cursor, grmCurrent), grrOK);
      EXPECT_EQ(Id(), before);  // a failed search leaves the cursor
    }
  }

  struct KeyCase {
    std::size_t view;
    TZDXSearchCondition op;
    std::int32_t key;
    std::int32_t id;  // 0: not found
  };
  // Worked examples in IA order: scGreater with key 1 reaches 3, the first record with A = 2, and
  // scLower with key 2 reaches 2, the first with A = 1. In view 2 the key 1 lies outside the
  // range.
  const KeyCase finds[] = {
      {1, scEqual, 2, 3},        {1, scGreater, 1, 3},    {1, scGreaterEqual, 3, 1},
      {1, scLower, 2, 2},        {1, scEqual, 4, 0},      {2, scEqual, 1, 0},
      {5, scEqual, 1, 7},        {5, scGreaterEqual, 2, 3},
  };
  for (const KeyCase& c : finds) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " op " << c.op << " key " << c.key);
    Apply(kViews[c.view]);
    // The key buffer is freed by the next Apply, through ClearView.
    cursor.SetKeyBuffer(Key(kA, c.key));
    // Only the first key field, A, takes part in the search.
    cursor.SetKeyFieldCount(1);
    const bool found = table->FindKey(&cursor, c.op);
    EXPECT_EQ(found, c.id != 0);
    if (found) {
      ASSERT_EQ(table->GetRecordBuffer(&cursor, grmCurrent), grrOK);
      EXPECT_EQ(Id(), c.id);
    }
  }
}

TEST_F(MemNavigation, ASavedPositionComesBack) {
  Apply(kViews[5]);  // IA and B = 1: 7, 3, 1, 5
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  ASSERT_EQ(Id(), 3);
  // The position is saved on the second record of the view, ID 3. The cursor then moves to the
  // last record so the restore has to bring it back.
  void* saved = cursor.SavePosition();
  cursor.InternalLast();
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmPrior), grrOK);
  EXPECT_EQ(Id(), 5);
  cursor.RestorePosition(saved);
  cursor.FreePosition(saved);
  // FreePosition also clears the caller's pointer.
  EXPECT_EQ(saved, nullptr);
  // The restored position keeps its record number in the view, and moving on continues from there.
  EXPECT_EQ(table->GetRecNo(&cursor), 2);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(Id(), 1);
  // The position before the first record.
  cursor.InternalFirst();
  // The position saved here is the one before the first record, not the first record itself, so
  // the next read after the restore returns 7 again.
  saved = cursor.SavePosition();
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  cursor.RestorePosition(saved);
  cursor.FreePosition(saved);
  ASSERT_EQ(table->GetRecordBuffer(&cursor, grmNext), grrOK);
  EXPECT_EQ(Id(), 7);
}

}  // namespace

namespace {

using Bytes = std::vector<std::uint8_t>;
// Each value is written as sizeof(T) little-endian bytes, the form the framework passes for the
// field.
template <typename T>
Bytes LE(T v) {
  Bytes b(sizeof(T));
  rtl::WriteLE<T>(b.data(), v);
  return b;
}

// One declared type: the dataset framework's form written into four records (the
// field's low part where the framework form is wider than the stored one), and
// what reading along the field's index gives back.
struct TypeCase {
  const char* field;
  TZDXAdvancedFieldType type;
  std::vector<Bytes> written;
  std::vector<Bytes> inIndexOrder;
};

// MEMORY table TYPES with one field and one index per case, seen through a cursor
// whose visible fields are the table's in reverse order.
TEST(MemFieldAccess, FrameworkFormsThroughACursorAndTheIndexOrderOfStoredTypes) {
  // Worked examples: the Shortint 0x0102 comes back as 2 and the Cardinal 0x100000005 as 5,
  // because only the low part is kept. Reading back gives the framework's width again: -128
  // sign-extended and 0xFFFFFFFF zero-extended, which sorts after 0x80000000.
  const std::vector<TypeCase> cases = {
      {"S", aftShortint,
       {LE<std::int16_t>(-5), LE<std::int16_t>(3), LE<std::int16_t>(0x0102), LE<std::int16_t>(-128)},
       {LE<std::int16_t>(-128), LE<std::int16_t>(-5), LE<std::int16_t>(2), LE<std::int16_t>(3)}},
      {"C", aftCardinal,
       {LE<std::uint64_t>(0xFFFFFFFFull), LE<std::uint64_t>(1), LE<std::uint64_t>(0x100000005ull),
        LE<std::uint64_t>(0x80000000ull)},
       {LE<std::uint64_t>(1), LE<std::uint64_t>(5), LE<std::uint64_t>(0x80000000ull),
        LE<std::uint64_t>(0xFFFFFFFFull)}},
      {"E", aftExtended, {LE<double>(-2.25), LE<double>(1e300), LE<double>(0.1), LE<double>(-1e-300)},
       {LE<double>(-2.25), LE<double>(-1e-300), LE<double>(0.1), LE<double>(1e300)}},
  };
  TZDXMemoryDatabaseData db;
  fake::Session session;
  fake::Cursor cursor;
  db.ConnectSession(&session);
  cursor.SetSession(&session);
  cursor.SetTableName("Types");
  auto* table = static_cast<TZDXMemoryTableData*>(db.FindOrCreateTableData(&cursor));
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  std::vector<std::string> reversed;
  for (const TypeCase& c : cases) {
    TZDXFieldDef* f = fields.AddCreated();
    f->SetName(c.field);
    f->SetFieldDefDataType(c.type, 0);
    TZDXIndexDef* index = indexes.AddCreated();
    index->SetName(std::string("I") + c.field);
    index->AssignByNames({c.field}, {""}, {""});
    // Each field is inserted at the front, so this list holds the fields in reverse order, and the
    // cursor's projection shows them that way.
    reversed.insert(reversed.begin(), c.field);
  }
  TZDXConstraintDefs constraints;
  table->CreateTable(&cursor, fields, indexes, constraints);
  cursor.EditFieldDefs().Assign(table->FieldManager()->FieldDefs());
  cursor.IndexDefsForTest().Assign(table->IndexManager()->IndexDefs());
  cursor.InitLayout();
  cursor.ApplyProjection(reversed, std::vector<std::string>(reversed.size()));
  cursor.SetCurrentRecordBuffer(cursor.AllocateRecordBuffer());
  table->OpenTable(&cursor);
  // The case number is turned into the visible field number: with three cases, case 0, S, is
  // visible field 2.
  const auto visible = [&](std::size_t caseNo) {
    return static_cast<std::int32_t>(cases.size() - 1 - caseNo);
  };

  for (std::size_t row = 0; row < 4; ++row) {
    cursor.InternalInitRecord(cursor.CurrentRecordBuffer(), true);
    for (std::size_t i = 0; i < cases.size(); ++i)
      cursor.SetFieldData(visible(i), cases[i].written[row].data(), cursor.CurrentRecordBuffer());
    ASSERT_TRUE(table->InsertRecord(&cursor));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(c.field);
    cursor.SetIndexName(std::string("I") + c.field);
    cursor.InternalFirst();
    std::vector<Bytes> read;
    while (read.size() < 10 && table->GetRecordBuffer(&cursor, grmNext) == grrOK) {
      // The output is pre-filled with 0xCC, so any byte GetFieldData writes beyond the framework
      // width shows up. The read count is capped at 10.
      Bytes out(16, 0xCC);
      EXPECT_TRUE(cursor.GetFieldData(visible(i), out.data(), cursor.CurrentRecordBuffer()));
      const std::size_t width = c.inIndexOrder[0].size();
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(width), out.end(),
                              [](std::uint8_t b) { return b == 0xCC; }));
      read.emplace_back(out.begin(), out.begin() + static_cast<long>(width));
    }
    EXPECT_EQ(read, c.inIndexOrder);
  }
  table->CloseTable(&cursor);
  std::uint8_t* b = cursor.CurrentRecordBuffer();
  cursor.SetCurrentRecordBuffer(nullptr);
  cursor.FreeRecordBuffer(b);
  // The database is on the stack and frees its table when the test returns; the session is
  // disconnected before that.
  db.DisconnectSession(&session);
}

}  // namespace
