// Small builders for expression-node tests: constants of each kind, a three-valued
// reading of a node's result, and a cursor with a record buffer for column nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/table/FakeCursor.h"

namespace exprtest {

constexpr int F = 0;   // False
constexpr int T = 1;   // True
constexpr int N = -1;  // NULL

inline std::unique_ptr<TZDXExprNodeConst> Const() {
  return std::make_unique<TZDXExprNodeConst>(false, false);
}
inline TZDXExprNodePtr Int(std::int32_t v) {
  auto n = Const();
  n->Value.SetAsInteger(v);
  return n;
}
inline TZDXExprNodePtr Int64(std::int64_t v) {
  auto n = Const();
  n->Value.SetAsInt64(v);
  return n;
}
inline TZDXExprNodePtr Byte(std::uint8_t v) {
  auto n = Const();
  n->Value.SetAsByte(v);
  return n;
}
inline TZDXExprNodePtr Dbl(double v) {
  auto n = Const();
  n->Value.SetAsDouble(v);
  return n;
}
inline TZDXExprNodePtr Text(const std::string& v) {
  auto n = Const();
  n->Value.SetAsAnsiString(v);
  return n;
}
inline TZDXExprNodePtr Wide(const std::u16string& v) {
  auto n = Const();
  n->Value.SetAsWideString(v);
  return n;
}
inline TZDXExprNodePtr Null(TZDXBaseFieldType Type = bftUnknown) {
  auto n = Const();
  n->Value.Clear(Type);
  return n;
}
// A Boolean constant, or NULL for N.
inline TZDXExprNodePtr Bool(int v) {
  auto n = Const();
  if (v == N)
    n->Value.Clear(bftLogical);
  else
    n->Value.SetAsBoolean(v == T);
  return n;
}
// The node's result as T, F or N.
inline int Tri(TZDXExprNode& Node) {
  const TZDXVariant* v = Node.GetDataValue();
  return v->IsNull() ? N : (v->AsBoolean() ? T : F);
}
inline const char* TriName(int v) { return v == N ? "NULL" : (v == T ? "TRUE" : "FALSE"); }

// A cursor over the columns ID (integer), NAME (string of 20), PRICE (double) and
// DAY (date), with one record buffer that tests fill.
struct RecordFixture {
  RecordFixture() {
    auto add = [&](const char* name, TZDXAdvancedFieldType t, std::int32_t size) {
      TZDXFieldDef* f = cursor.EditFieldDefs().AddCreated();
      f->SetName(name);
      f->SetFieldDefDataType(t, size);
    };
    add("ID", aftInteger, 0);
    add("NAME", aftString, 20);
    add("PRICE", aftDouble, 0);
    add("DAY", aftDate, 0);
    cursor.InitLayout();
    record.assign(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
    cursor.SetCurrentRecordBuffer(record.data());
  }
  const TZDXFieldDef& Def(std::int32_t No) { return *cursor.FieldDefs().GetDef(No); }
  void SetId(std::int32_t v) {
    SetNullBit(false, 0, record.data());
    rtl::WriteLE<std::int32_t>(record.data() + Def(0).MemoryOffset(), v);
  }
  void SetName(const std::string& v) {
    SetNullBit(false, 1, record.data());
    std::uint8_t* p = record.data() + Def(1).MemoryOffset();
    std::memset(p, 0, static_cast<std::size_t>(Def(1).MemoryDataSize()));
    std::memcpy(p, v.data(), v.size());
  }
  void SetDay(std::int32_t DayNo) {
    SetNullBit(false, 3, record.data());
    rtl::WriteLE<std::int32_t>(record.data() + Def(3).MemoryOffset(), DayNo);
  }
  void SetNull(std::int32_t No) { SetNullBit(true, No, record.data()); }
  std::unique_ptr<TZDXExprNodeField> Column(const char* Name) {
    return std::make_unique<TZDXExprNodeField>(&cursor, Name, "");
  }

  fake::Cursor cursor;
  std::vector<std::uint8_t> record;
};

}  // namespace exprtest
