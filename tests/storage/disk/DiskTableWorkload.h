// A small disk table for tests that change tables in bulk (crash matrices, soak):
// ID integer primary key, NAME string(20) with an index, QTY integer and a BLOB,
// every value derived from the id, a version and a BLOB size, so that a reader can
// check each row it meets. Changes go straight through the table object.
//
// Thread safety: none; one cursor per thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/storage/table/FakeCursor.h"
#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/table/ZDXAccessServices.h"
#include "engine/storage/btree/ZDXBTreeRecordIndex.h"
#include "engine/storage/table/ZDXBaseEngineFieldManager.h"
#include "engine/storage/table/ZDXBaseEngineIndexManager.h"
#include "engine/storage/disk/ZDXDiskEngineTable.h"
#include "engine/storage/local/ZDXLocalSession.h"

namespace disktest {

enum : std::int32_t { fID, fNAME, fQTY, fDATA };

// A row: NAME and QTY derived from the id and a version, a BLOB of a chosen size.
struct TRow {
  std::int32_t Version = 0;
  std::int32_t BlobSize = 0;
  bool operator==(const TRow&) const = default;
};
using TTable = std::map<std::int32_t, TRow>;

inline std::string NameOf(std::int32_t Id, const TRow& Row) {
  return "n" + std::to_string((std::int64_t{Id} * 7919 + Row.Version * 31) % 997);
}
inline std::vector<std::uint8_t> BlobOf(std::int32_t Id, const TRow& Row) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(Row.BlobSize));
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(Id * 13 + Row.Version * 7 + i * 3 + i / 11);
  return b;
}

// A cursor of a table, opened through the table object.

struct TCursor {
  fake::Cursor c;
  TZDXDiskTableData* t = nullptr;

  TCursor(TZDXLocalSession& Session, const std::string& Name) {
    c.SetSession(&Session);
    c.SetTableName(Name);
    t = static_cast<TZDXDiskTableData*>(Session.DatabaseData()->FindOrCreateTableData(&c));
    try {
      t->OpenTable(&c);
    } catch (...) {
      t->FreeIfNoCursorsConnected();
      throw;
    }
    c.EditFieldDefs().Assign(t->FieldManager()->FieldDefs());
    c.IndexDefsForTest().Assign(t->IndexManager()->IndexDefs());
    c.InitLayout();
    c.SetCurrentRecordBuffer(c.AllocateRecordBuffer());
  }
  ~TCursor() {
    try {
      std::uint8_t* b = c.CurrentRecordBuffer();
      t->ClearModifiedBLOBFieldsInRecordBuffer(b);
      t->CloseTable(&c);
      t->FreeIfNoCursorsConnected();
      c.SetCurrentRecordBuffer(nullptr);
      c.FreeRecordBuffer(b);
    } catch (...) {
    }
  }
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  void Fill(std::int32_t Id, const TRow& Row) {
    std::uint8_t* buf = c.CurrentRecordBuffer();
    c.InternalInitRecord(buf, true);
    TZDXVariant id, name, qty;
    id.SetAsInteger(Id);
    c.SetFieldValue(id, fID, true, nullptr);
    name.SetAsAnsiString(NameOf(Id, Row));
    c.SetFieldValue(name, fNAME, true, nullptr);
    qty.SetAsInteger(Id * 10 + Row.Version);
    c.SetFieldValue(qty, fQTY, true, nullptr);
    const std::vector<std::uint8_t> blob = BlobOf(Id, Row);
    std::unique_ptr<TZDXStream> s(t->InternalCreateBlobStream(&c, true, fDATA, bomWrite));
    if (blob.empty())
      s->SetSize(0);
    else
      s->WriteBuffer(blob.data(), static_cast<std::int64_t>(blob.size()));
    t->WriteBLOBFieldToRecordBuffer(&c, fDATA, s.get());
  }
  bool Seek(std::int32_t Id) {
    c.SetIndexName("");
    c.FirstPosition = true;
    c.LastPosition = false;
    while (t->GetRecordBuffer(&c, grmNext) == grrOK) {
      TZDXVariant v;
      c.GetFieldValue(v, fID, true);
      if (v.AsInteger() == Id) return true;
    }
    return false;
  }
  // The version of the row with the id, or -1 when there is none.
  std::int32_t VersionOf(std::int32_t Id) {
    if (!Seek(Id)) return -1;
    TZDXVariant qty;
    c.GetFieldValue(qty, fQTY, true);
    return qty.AsInteger() - Id * 10;
  }
  void Insert(std::int32_t Id, const TRow& Row) {
    Fill(Id, Row);
    if (!t->InsertRecord(&c)) throw EZDXException(1, "insert refused");
  }
  void Update(std::int32_t Id, const TRow& Row) {
    if (!Seek(Id)) throw EZDXException(1, "row to update missing");
    const TZDXPageItemID at = c.CurrentRecordID;
    Fill(Id, Row);
    c.CurrentRecordID = at;
    if (!t->UpdateRecord(&c)) throw EZDXException(1, "update refused");
  }
  void Delete(std::int32_t Id) {
    if (!Seek(Id)) throw EZDXException(1, "row to delete missing");
    if (!t->DeleteRecord(&c)) throw EZDXException(1, "delete refused");
  }

  // The rows as stored, each checked against what its id and version give, and both
  // indexes walked in order and checked; also the table's stored record count, unless
  // CheckStoredCount is False.
  TTable Read(bool CheckStoredCount = true) {
    TTable rows;
    c.SetIndexName("");
    c.FirstPosition = true;
    c.LastPosition = false;
    while (t->GetRecordBuffer(&c, grmNext) == grrOK) {
      TZDXVariant id, name, qty;
      c.GetFieldValue(id, fID, true);
      c.GetFieldValue(qty, fQTY, true);
      c.GetFieldValue(name, fNAME, true);
      TRow row;
      row.Version = qty.AsInteger() - id.AsInteger() * 10;
      std::unique_ptr<TZDXStream> s(t->InternalCreateBlobStream(&c, false, fDATA, bomRead));
      std::vector<std::uint8_t> blob(static_cast<std::size_t>(s->Size()));
      if (!blob.empty()) s->ReadBuffer(blob.data(), static_cast<std::int64_t>(blob.size()));
      s.reset();
      t->ClearBlobsCacheInRecordBuffer(c.CurrentRecordBuffer());
      row.BlobSize = static_cast<std::int32_t>(blob.size());
      EXPECT_EQ(name.AsAnsiString(), NameOf(id.AsInteger(), row));
      EXPECT_TRUE(blob == BlobOf(id.AsInteger(), row)) << "BLOB of " << id.AsInteger();
      EXPECT_TRUE(rows.emplace(id.AsInteger(), row).second);
    }
    if (CheckStoredCount) {
      EXPECT_EQ(t->InternalGetRecordCount(&c), static_cast<std::int64_t>(rows.size()));
    }
    for (const char* index : {"PK", "IX_NAME"}) {
      c.SetIndexName(index);
      c.FirstPosition = true;
      c.LastPosition = false;
      std::size_t n = 0;
      while (t->GetRecordBuffer(&c, grmNext) == grrOK) ++n;
      EXPECT_EQ(n, rows.size()) << index;
      auto* tree = dynamic_cast<TZDXBTreeRecordIndex*>(t->IndexManager()->OpenIndex(c.IndexID()));
      EXPECT_NE(tree, nullptr);
      if (tree != nullptr) tree->CheckIntegrity(c.Session()->SessionID());
    }
    c.SetIndexName("");
    return rows;
  }
};

// With Autoinc, an autoincrement field AUTO follows the others (fAUTO).
enum : std::int32_t { fAUTO = fDATA + 1 };
inline void CreateTable(TZDXLocalSession& s, const std::string& Name, bool Autoinc = false) {
  fake::Cursor c;
  c.SetSession(&s);
  c.SetTableName(Name);
  TZDXFieldDefs fields;
  TZDXIndexDefs indexes;
  TZDXConstraintDefs constraints;
  auto field = [&](const char* name, TZDXAdvancedFieldType type, std::int32_t size) {
    TZDXFieldDef* f = fields.AddCreated();
    f->SetName(name);
    f->SetFieldDefDataType(type, size);
  };
  field("ID", aftInteger, 0);
  field("NAME", aftString, 20);
  field("QTY", aftInteger, 0);
  field("DATA", aftBlob, 0);
  if (Autoinc) field("AUTO", aftAutoInc, 0);
  TZDXIndexDef* pk = indexes.AddCreated();
  pk->SetName("PK");
  pk->SetPrimary(true);
  pk->SetUnique(true);
  pk->AssignByNames({"ID"}, {""}, {""});
  AddConstraintForIndexDef(*pk, constraints);
  TZDXIndexDef* byName = indexes.AddCreated();
  byName->SetName("IX_NAME");
  byName->AssignByNames({"NAME"}, {""}, {""});
  auto* t = static_cast<TZDXDiskTableData*>(s.DatabaseData()->FindOrCreateTableData(&c));
  t->CreateTable(&c, fields, indexes, constraints);
  t->FreeIfNoCursorsConnected();
}

}  // namespace disktest
