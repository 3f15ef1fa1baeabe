// Column nodes: binding to a cursor's record buffer or to a query operator's row,
// and reading the value.
#include <algorithm>
#include <cctype>

#include "engine/foundation/ZDXCompressionStreams.h"
#include "engine/foundation/ZDXReleaseSteps.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXVariantText.h"
#include "platform/rtl/Component.h"

namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimmedUpper(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return UpperAscii(s.substr(b, e - b));
}

}  // namespace

TZDXExprNodeField::TZDXExprNodeField(TZDXCursor* Cursor, std::string FieldName,
                                     std::string TableName)
    : TZDXExprNode(true, false), FTableName(std::move(TableName)),
      FFieldName(std::move(FieldName)) {
  if (Cursor != nullptr) AssignCursor(Cursor, nullptr, nullptr);
}

bool TZDXExprNodeField::FindFieldInCursor(TZDXCursor* Cursor, std::int32_t& FieldNo) const {
  FieldNo = -1;
  if (Cursor == nullptr) return false;
  for (const std::string* name : {&FFieldName, &FFieldNameInAO}) {
    if (name->empty() && name == &FFieldNameInAO) break;
    FieldNo = Cursor->FieldDefs().GetDefNumberByName(*name);
    if (FieldNo != -1) return true;
    const TZDXFieldDefs& visible = Cursor->VisibleFieldDefs();
    const std::int32_t v = visible.GetDefNumberByName(*name);
    if (v != -1) {
      FieldNo = visible.GetDef(v)->FieldNoReference();
      if (FieldNo != -1) return true;
    }
  }
  return FieldNo != -1;
}

void TZDXExprNodeField::AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                                     TZDXCursor* ParentCursor) {
  if (Cursor == nullptr) throw EZDXException(ZDXErrExprNilCursor);
  if (ParentQueryAO != nullptr) LAO = nullptr;
  if (ParentCursor != nullptr) LCursor = nullptr;
  std::int32_t no = -1;
  if (FGetFromParent) {
    if (FindFieldInCursor(ParentCursor, no)) {
      LCursor = ParentCursor;
    } else if (TryAssignAO(ParentQueryAO)) {
      LAO = ParentQueryAO;
    } else {
      return;
    }
  } else {
    LAO = nullptr;
    LCursor = nullptr;
    if (FindFieldInCursor(Cursor, no))
      LCursor = Cursor;
    else if (FindFieldInCursor(ParentCursor, no))
      LCursor = ParentCursor;
  }
  if (LAO == nullptr && LCursor == nullptr)
    throw EZDXException(ZDXErrExprFieldNotInCursor, {FFieldName});
  if (LCursor != nullptr) {
    FFieldNo = no;
    const TZDXFieldDef* def = LCursor->FieldDefs().GetDef(no);
    FFieldOffsetInBuffer = def->MemoryOffset();
    FFieldType = def->AdvancedFieldType();
    FBaseFieldType = AdvancedToBaseFieldType(FFieldType);
    FFieldSize = def->MemoryDataSize();
    AssignCursorBuffer(LCursor->CurrentRecordBuffer(), FGetFromParent);
  }
}

void TZDXExprNodeField::AssignCursorBuffer(const std::uint8_t* Buffer,
                                           bool ApplyToParentQueryFields) {
  if (ApplyToParentQueryFields == FGetFromParent) LRecordBuffer = Buffer;
}

bool TZDXExprNodeField::CollectFieldsRead(const TZDXCursor* Cursor,
                                          TZDXFieldsRead& Fields) const {
  // A column of the parent query is bound to the parent's buffer, and one bound
  // to an operator reads the operator's row: neither reads the given buffer.
  if (FGetFromParent || LCursor == nullptr || FFieldNo < 0) return true;
  // A buffer given to a column of another cursor is read in that cursor's layout;
  // a text BLOB is read through the cursor's BLOB stream.
  if (LCursor != Cursor || IsBlobBaseFieldType(FBaseFieldType)) return false;
  return Fields.Add(FFieldNo);
}

bool TZDXExprNodeField::TryAssignAO(TZDXAOColumns* AOToAssign) {
  if (AOToAssign == nullptr) return false;
  std::vector<std::int32_t> numbers;
  AOToAssign->FieldExists(FFieldName, FTableName, !FScanOnlyVisibleFieldsInAO, &numbers, true,
                          FScanOnlyVisibleFieldsInAO);
  if (numbers.empty()) return false;
  FFieldNo = numbers.front();
  FFieldNameInAO = AOToAssign->FieldLinkName(FFieldNo);
  FFieldOffsetInBuffer = 0;
  FFieldType = AOToAssign->FieldLinkType(FFieldNo);
  FFieldSize = AOToAssign->FieldLinkSize(FFieldNo);
  FFieldPrecision = AOToAssign->FieldLinkPrecision(FFieldNo);
  FBaseFieldType = AdvancedToBaseFieldType(FFieldType);
  return true;
}

void TZDXExprNodeField::AssignAO(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                                 TZDXCursor* ParentCursor) {
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  if (TryAssignAO(AO)) {
    LAO = AO;
  } else if (TryAssignAO(ParentQueryAO)) {
    LAO = ParentQueryAO;
  } else if (std::int32_t no = -1; FGetFromParent || FindFieldInCursor(ParentCursor, no)) {
    // A select list item of a sub-query has asked no CanBeAssigned first: a
    // column of the enclosing query's cursor is taken as its WHERE takes it.
    FGetFromParent = true;
    AssignCursor(ParentCursor, ParentQueryAO, ParentCursor);
  } else if (LAO == nullptr && LCursor == nullptr) {
    throw EZDXException(ZDXErrExprFieldNotInAO, {FTableName + "." + FFieldName});
  }
}

bool TZDXExprNodeField::CanBeAssigned(TZDXAOColumns* AO, TZDXAOColumns* ParentQueryAO,
                                      TZDXCursor* ParentCursor, bool ForHavingClause) {
  FGetFromParent = false;
  bool found = false;
  if (AO != nullptr)
    found = AO->FieldExists(FFieldName, FTableName, false, nullptr, ForHavingClause, false) == 1;
  if (!found && ParentQueryAO != nullptr) {
    // The enclosing query's operator reads the column from its inputs while the
    // sub-query runs: an input that copies its rows must hold it, shown or not.
    found = ParentQueryAO->FieldExists(FFieldName, FTableName, true, nullptr, true, false) == 1;
    FGetFromParent = found;
  }
  if (!found && ParentCursor != nullptr) {
    std::int32_t no = -1;
    found = FindFieldInCursor(ParentCursor, no);
    FGetFromParent = found;
  }
  if (found) FScanOnlyVisibleFieldsInAO = ForHavingClause;
  return found;
}

bool TZDXExprNodeField::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  const std::string name = UpperAscii(FFieldName);
  std::size_t start = 0;
  while (start <= GroupByFields.size()) {
    const std::size_t end = std::min(GroupByFields.find(';', start), GroupByFields.size());
    if (TrimmedUpper(GroupByFields.substr(start, end - start)) == name) return true;
    start = end + 1;
  }
  return false;
}

void TZDXExprNodeField::ReplacePseudonyms(const std::vector<TZDXSelectListItem>& SelectList) {
  for (const TZDXSelectListItem& item : SelectList) {
    if (item.IsExpression || !rtl::SameText(FFieldName, item.Pseudonym)) continue;
    if (!FTableName.empty() && !rtl::SameText(FTableName, item.TableName)) continue;
    if (!FAliasReplaced) {
      FAliasReplaced = true;
      FWrittenTableName = FTableName;
      FWrittenFieldName = FFieldName;
    }
    FFieldName = item.FieldName;
    FTableName = item.TableName;
    // The first item of the alias: a later one may carry the replaced name as
    // its alias (SELECT x AS b, b AS x).
    return;
  }
}

bool TZDXExprNodeField::PreferInputColumns(TZDXAOColumns* A, TZDXAOColumns* B) {
  if (!FAliasReplaced) return false;
  const auto has = [&](TZDXAOColumns* AO) {
    return AO != nullptr && AO->FieldExists(FWrittenFieldName, FWrittenTableName, false, nullptr, false, false) > 0;
  };
  if (!has(A) && !has(B)) return false;
  FAliasReplaced = false;
  FFieldName = std::move(FWrittenFieldName);
  FTableName = std::move(FWrittenTableName);
  return true;
}

void TZDXExprNodeField::FillItem(TZDXSelectListItem& Item) const {
  Item.TableName = FTableName;
  Item.FieldName = FFieldName;
}

TZDXAdvancedFieldType TZDXExprNodeField::GetDataType() {
  TZDXAdvancedFieldType t = aftUnknown;
  if (LCursor != nullptr && FFieldNo >= 0 && FFieldNo < LCursor->FieldDefs().Count())
    t = LCursor->FieldDefs().GetDef(FFieldNo)->AdvancedFieldType();
  else if (LAO != nullptr && FFieldNo >= 0)
    t = LAO->FieldLinkType(FFieldNo);
  if (t == aftUnknown) throw EZDXException(ZDXErrExprFieldTypeUnknown);
  return t;
}

TZDXVariant* TZDXExprNodeField::GetDataValue() {
  // The buffer's layout is that of the cursor the column is bound to: a buffer given
  // to a column bound to an operator, or never bound, is not read.
  if (LRecordBuffer == nullptr || LCursor == nullptr || FFieldNo < 0) {
    // The row's value is copied into the node's own buffer, reused row after row.
    Value.ClearKeepingBuffer(bftUnknown);
    if (LAO == nullptr || FFieldNo == -1) throw EZDXException(ZDXErrExprNoSource);
    LAO->GetFieldValue(Value, FFieldNo, true, true);
    return &Value;
  }
  if (GetNullBit(FFieldNo, LRecordBuffer)) {
    Value.Clear(FBaseFieldType);
    return &Value;
  }
  if (FBaseFieldType == bftClob || FBaseFieldType == bftWideClob) {
    ReadBlobText();
    return &Value;
  }
  // The value refers to the record's bytes: nothing is copied per row.
  Value.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, false);
  return &Value;
}

// A text BLOB is read whole through the cursor's BLOB stream over the node's
// record; the cursor's own record and its BLOB streams are as before afterwards.
void TZDXExprNodeField::ReadBlobText() {
  Value.Clear(bftUnknown);
  if (LCursor == nullptr) throw EZDXException(ZDXErrExprNoSource);
  const TZDXFieldDefs& visible = LCursor->VisibleFieldDefs();
  std::int32_t visibleNo = -1;
  for (std::int32_t i = 0; i < visible.Count(); ++i) {
    if (visible.GetDef(i)->FieldNoReference() == FFieldNo) {
      visibleNo = i;
      break;
    }
  }
  if (visibleNo == -1) throw EZDXException(ZDXErrExprFieldNotInCursor, {FFieldName});
  std::uint8_t* saved = LCursor->CurrentRecordBuffer();
  LCursor->SetCurrentRecordBuffer(const_cast<std::uint8_t*>(LRecordBuffer));
  TZDXStream* stream = nullptr;
  TZDXReleaseSteps opening;
  opening.Run(
      [&] { stream = LCursor->InternalCreateBlobStream(false, false, visibleNo, bomRead, false); });
  opening.Run([&] { LCursor->SetCurrentRecordBuffer(saved); });
  opening.Finish();
  if (stream == nullptr) return;
  std::string bytes;
  TZDXReleaseSteps reading;
  reading.Run([&] {
    const std::int64_t size = stream->GetSize();
    bytes.resize(static_cast<std::size_t>(size));
    stream->Seek(0, rtl::soBeginning);
    std::int64_t done = 0;
    while (done < size) {
      const std::int64_t n = stream->Read(bytes.data() + done, size - done);
      if (n <= 0) break;
      done += n;
    }
    bytes.resize(static_cast<std::size_t>(done));
  });
  reading.Run([&] { LCursor->InternalCloseBLOB(visibleNo); });
  reading.Finish();
  if (FBaseFieldType == bftClob) {
    Value.SetAsAnsiString(bytes);
  } else {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                      (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    Value.SetAsWideString(wide);
  }
}
