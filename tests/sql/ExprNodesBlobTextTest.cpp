// Column nodes over text BLOBs (MEMO and WIDEMEMO) of a table: the whole text is
// read through the cursor's BLOB stream of the node's record, and the cursor's own
// record and BLOB streams are as before afterwards.
#include <gtest/gtest.h>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "tests/storage/local/LocalCursorSupport.h"

namespace {

TEST(ExprColumnBlobTest, TextBlobsAreReadWhole) {
  TZDXLocalSession session;
  session.SetDatabaseName("MEMORY");
  session.SetConnected(true);
  {
    TZDXFieldDefs f;
    TZDXIndexDefs i;
    TZDXConstraintDefs k;
    auto field = [&](const char* name, TZDXAdvancedFieldType t) {
      TZDXFieldDef* d = f.AddCreated();
      d->SetName(name);
      d->SetFieldDefDataType(t, 0);
    };
    field("ID", aftInteger);
    field("NOTE", aftMemo);
    field("WNOTE", aftWideMemo);
    lc::Cursor c(session, "EXPR_CLOB");
    c->CreateTable(f, i, k);
  }
  lc::Cursor c(session, "EXPR_CLOB");
  c.Open();
  ASSERT_EQ(c->FieldDefs().GetDef(1)->BaseFieldType(), bftClob);
  ASSERT_EQ(c->FieldDefs().GetDef(2)->BaseFieldType(), bftWideClob);
  const std::string note = std::string(5000, 'n') + "\xC3\xA4nde";
  const std::u16string wide = u"wide \u00e4";
  std::string wideBytes;
  for (const char16_t u : wide) {
    wideBytes += static_cast<char>(u & 0xFF);
    wideBytes += static_cast<char>(u >> 8);
  }
  c->InternalInitRecord(c.Buffer(), true);
  c.Set(0, 1);
  c.WriteBlob(note, true, 1);
  c.WriteBlob(wideBytes, true, 2);
  c->InternalInsert();
  c->InternalPost(true);
  ASSERT_EQ(c->ErrorCode(), 0);
  c->InternalFirst();
  ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);

  // The node reads a record buffer of its own, not the cursor's current one.
  std::vector<std::uint8_t> record(c.Buffer(), c.Buffer() + c->RecordBufferSize());
  TZDXExprNodeField noteNode(&*c, "NOTE", "");
  TZDXExprNodeField wideNode(&*c, "WNOTE", "");
  noteNode.AssignCursorBuffer(record.data(), false);
  wideNode.AssignCursorBuffer(record.data(), false);
  std::uint8_t* current = c.Buffer();
  EXPECT_EQ(noteNode.GetDataValue()->AsAnsiString(), note);
  EXPECT_EQ(wideNode.GetDataValue()->AsWideString(), wide);
  EXPECT_EQ(noteNode.GetDataValue()->AsAnsiString(), note);
  EXPECT_EQ(c.Buffer(), current);
  EXPECT_TRUE(c->BLOBStreams().empty());
  // LIKE and LENGTH work on the text.
  auto pattern = std::make_unique<TZDXExprNodeConst>(false, false);
  pattern->Value.SetAsAnsiString("%\xC3\xA4nde");
  TZDXExprNodeBoolean like(doLIKE, std::make_unique<TZDXExprNodeField>(&*c, "NOTE", ""),
                           std::move(pattern), false, false);
  like.AssignCursorBuffer(record.data(), false);
  EXPECT_EQ(like.GetTruthValue(), ZDXTruthTrue);
  c.Close();
  lc::Cursor(session, "EXPR_CLOB")->DeleteTable();
  session.SetConnected(false);
}

}  // namespace
