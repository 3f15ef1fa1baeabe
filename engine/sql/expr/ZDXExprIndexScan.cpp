// Index scan conditions drawn from an expression: which AND parts of a filter can
// search an index, the key each gives, the extension of an equality by the next
// columns of a multi-column index, and taking the covered parts out of the tree
// while the index guarantees them.
//
// A key must stand for exactly the values the part accepts: a constant that the
// column's type cannot hold unchanged (2.5 for an integer column, a time of day
// for a date column), a text longer than the column, or a NULL compared under
// three-valued logic (which no record satisfies) never becomes a key.
#include <algorithm>
#include <memory>
#include <typeinfo>
#include <utility>

#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/values/ZDXStorageErrors.h"
#include "platform/rtl/Component.h"

namespace {

bool NamesIndexColumn(const TZDXExprNodeField& Field, TZDXIndexDef* IndexDef,
                      std::int32_t IndexColumnNo) {
  if (IndexDef == nullptr || IndexColumnNo < 0 || IndexColumnNo >= IndexDef->ColumnCount())
    return false;
  return rtl::SameText(Field.FFieldName, IndexDef->GetIndexColumn(IndexColumnNo)->FieldName);
}

// Another session's temporary index is never searched.
bool IndexIsOurs(TZDXIndexDef* IndexDef, std::int32_t IndexColumnNo, std::int32_t SessionID) {
  return IndexColumnNo != 0 || !IndexDef->Temporary() || IndexDef->SessionID() == SessionID;
}

// Value as the column's type holds it, compared with Value itself.
bool ColumnHoldsExactly(const TZDXExprNodeField& Field, const TZDXVariant& Value) {
  if (Value.IsNull()) return true;
  // A whole number of the column's own type is held as it is (the common key of
  // a look-up by id), one of another integer type when it lies in the column's
  // range (integer arithmetic answers 64 bits: id = :a + 1), without a trial cast
  // at every open.
  const TZDXBaseFieldType type = Value.DataType();
  if (type == Field.FBaseFieldType && type >= bftSignedInt8 && type <= bftUnsignedInt32) return true;
  std::int64_t n = 0;
  if (IsIntegerBaseFieldType(Field.FBaseFieldType) && ReadExprInteger(Value, n))
    return IntegerFitsType(Field.FBaseFieldType, n);
  try {
    TZDXVariant held;
    held.Assign(Value, true);
    held.Cast(Field.FBaseFieldType);
    return held.Compare(Value, false, false, false) == cmprEqual &&
           Value.Compare(held, false, false, false) == cmprEqual;
  } catch (...) {
    return false;
  }
}

// Size of a text as the column would hold it: two bytes a UTF-16 unit in a wide
// column, bytes of UTF-8 in another (a constant keeps its own form, which for a
// narrow text under a wide column is half the size the key needs).
std::int32_t TextSizeInColumn(const TZDXExprNodeField& Field, const TZDXVariant& Value) {
  if (Value.IsNull() || !Value.IsStringDataType()) return 0;
  if (IsWideStringBaseFieldType(Field.FBaseFieldType))
    return static_cast<std::int32_t>(Value.AsWideString().size()) * 2;
  return static_cast<std::int32_t>(Value.AsAnsiString().size());
}

TZDXSearchCondition SearchConditionOf(TZDXDataOperator Op, bool Descending) {
  switch (Op) {
    case doEQ:
      return scEqual;
    case doGT:
      return Descending ? scLower : scGreater;
    case doLT:
      return Descending ? scGreater : scLower;
    case doGE:
      return Descending ? scLowerEqual : scGreaterEqual;
    case doLE:
      return Descending ? scGreaterEqual : scLowerEqual;
    default:
      return scNone;
  }
}

// Whether the key orders a column of type Column exactly as the comparison orders
// it against a constant of type Constant (the constant held exactly, see
// ColumnHoldsExactly): whole numbers against whole numbers (compared exactly in 64
// bits, where a double would round), and dates, times and timestamps against
// values of the same kind. Texts are left out: their keys and their comparison
// need not agree on every pair of texts a collation calls equal.
bool KeyOrdersAsCompared(TZDXBaseFieldType Column, TZDXBaseFieldType Constant) {
  const auto whole = [](TZDXBaseFieldType t) {
    return t >= bftSignedInt8 && t <= bftUnsignedInt32;
  };
  if (whole(Column)) return whole(Constant);
  switch (Column) {
    case bftDate:
    case bftDateTime:
      return Constant == bftDate || Constant == bftDateTime;
    case bftTime:
      return Constant == bftTime;
    default:
      return false;
  }
}

// Key column Field of the condition := Value; the part is remembered with it.
void AddScanConditionKeyValue(TZDXScanSearchCondition& Condition, TZDXExprNodeField& Field,
                              const TZDXVariant& Value, TZDXExpression* Expression,
                              TZDXExprNode* Node) {
  // The key takes the value cast to the column's type, a cast SetFieldValue does
  // in place: a value of another type is cast in a copy, so that the constant
  // stays as it is. NULL and a value of the column's own type are written as they
  // are (no cast runs), as the key of a look-up by id is at every open.
  const TZDXFieldDefs& defs = Field.LCursor->FieldDefs();
  const bool asItIs = Value.IsNull() || (Field.FFieldNo >= 0 && Field.FFieldNo < defs.Count() &&
                                         defs.GetDef(Field.FFieldNo)->BaseFieldType() == Value.DataType());
  if (asItIs) {
    Field.LCursor->SetFieldValue(const_cast<TZDXVariant&>(Value), Field.FFieldNo, true, Condition.KeyRecordBuffer);
  } else {
    TZDXVariant key;
    key.Assign(Value, true);
    Field.LCursor->SetFieldValue(key, Field.FFieldNo, true, Condition.KeyRecordBuffer);
  }
  ++Condition.KeyFieldCount;
  Condition.KeyParts.push_back({Expression, Node});
}

// Condition starts anew for IndexDef with a key buffer of Field's cursor, nothing
// of what it held before left in it.
void StartCondition(TZDXScanSearchCondition& Condition, TZDXExprNodeField& Field,
                    TZDXIndexDef& IndexDef, TZDXSearchCondition Search, bool PartialCompare) {
  Condition.Condition = Search;
  Condition.ReuseKeyRecordBuffer(Field.LCursor->RecordBufferSize());
  Condition.KeyFieldCount = 0;
  Condition.IndexID = IndexDef.ObjectID();
  Condition.Expression = nullptr;
  Condition.CreatedFromExpression = true;
  Condition.KeyParts.clear();
  Condition.PartialCompare = PartialCompare;
  Condition.KeyDecidesPart = false;
  Condition.NullKeysDecided = false;
  Condition.RefusesNullKeys = false;
}

// Condition joins the list as it was built: a copy would only allocate its key
// buffer and parent lists again, at every open of a filtered scan. An index
// without an object id gives no condition (as the list refuses a copy of one).
void AddCondition(TZDXScanSearchConditionArray& ScanConditions,
                  std::unique_ptr<TZDXScanSearchCondition> Condition) {
  if (Condition->IndexID == -1)
    throw EZDXException(ZDXErrScanInvalidCondition, {Condition->IndexID, ScanConditions.Count()});
  ScanConditions.AddOwned(std::move(Condition));
}

// The column of an IS [NOT] NULL node, or nullptr.
TZDXExprNodeField* NullTestField(TZDXExprNode& Node) {
  if (Node.ChildCount() == 0 || !TZDXExprNode::CanUseNodeAsField(Node.Child(0))) return nullptr;
  return TZDXExprNodeComparison::GetFieldNode(Node.Child(0));
}

// Visit(part) for each part an index scan may use (a comparison or IS [NOT] NULL
// at Node or under ANDs reached from it), in the tree's order, until Visit answers
// true; answers whether it did. Parts are numbered in this order.
template <typename F>
bool ForEachIndexPart(TZDXExprNode* Node, F&& Visit) {
  if (Node == nullptr) return false;
  // A plain comparison, the usual part, is told by its type's identity without
  // a cast's walk of the class tree (this runs at every open of a filter).
  if (typeid(*Node) == typeid(TZDXExprNodeComparison) || dynamic_cast<TZDXExprNodeComparison*>(Node) != nullptr)
    return Visit(Node);
  if (dynamic_cast<TZDXExprNodeBoolean*>(Node) == nullptr) return false;
  if (Node->Operator == doISNULL || Node->Operator == doISNOTNULL) return Visit(Node);
  if (Node->Operator != doAND) return false;
  for (std::size_t i = 0; i < Node->ChildCount(); ++i)
    if (ForEachIndexPart(Node->Child(i), Visit)) return true;
  return false;
}

// The part numbered No, or nullptr.
TZDXExprNode* IndexPart(TZDXExprNode* Root, std::int32_t No) {
  TZDXExprNode* found = nullptr;
  ForEachIndexPart(Root, [&](TZDXExprNode* Part) {
    if (No-- != 0) return false;
    found = Part;
    return true;
  });
  return found;
}

}  // namespace

// --- comparisons -------------------------------------------------------------------

TZDXExprNodeField* TZDXExprNodeComparison::GetFieldNode(TZDXExprNode* Node) {
  if (auto* f = dynamic_cast<TZDXExprNodeField*>(Node)) return f;
  auto* s = dynamic_cast<TZDXExprNodeStringFunction*>(Node);
  if (s != nullptr && (s->Operator == doUPPER || s->Operator == doLOWER) && s->ChildCount() > 0)
    return dynamic_cast<TZDXExprNodeField*>(s->Child(0));
  return nullptr;
}

void TZDXExprNodeComparison::GetFieldAndConstNodes(TZDXExprNodeField*& Field,
                                                   TZDXExprNode*& Const, bool& FieldIsSecond,
                                                   bool MarkCaseInsensitive) {
  Field = nullptr;
  Const = nullptr;
  FieldIsSecond = false;
  if (ChildCount() != 2 || FQuantifier != qUNDEFINED) return;
  // Each child is told apart once (a constant, a column, UPPER or LOWER of a column),
  // as CanUseNodeAsConst and CanUseNodeAsField would tell it: this runs for every
  // index the filter is tried on, at every open.
  TZDXExprNode* column = nullptr;
  TZDXExprNodeField* columnField = nullptr;
  bool cased = false;
  for (std::size_t i = 0; i < 2; ++i) {
    TZDXExprNode* node = Child(i);
    if (node == nullptr) continue;
    TZDXExprNodeField* field = nullptr;
    bool caseFunction = false;
    // A column (its class final) and a plain constant are told by their type's
    // identity; only another node takes the casts' walk of the class tree.
    const std::type_info& type = typeid(*node);
    if (type == typeid(TZDXExprNodeField)) {
      auto* f = static_cast<TZDXExprNodeField*>(node);
      if (f->FGetFromParent) {
        Const = node;
        continue;
      }
      field = f;
    } else if (type == typeid(TZDXExprNodeConst) || dynamic_cast<TZDXExprNodeConst*>(node) != nullptr) {
      Const = node;
      continue;
    } else if (auto* s = dynamic_cast<TZDXExprNodeStringFunction*>(node);
               s != nullptr && (s->Operator == doUPPER || s->Operator == doLOWER) &&
               s->ChildCount() > 0) {
      auto* f = dynamic_cast<TZDXExprNodeField*>(s->Child(0));
      if (f != nullptr && !f->FGetFromParent) {
        field = f;
        caseFunction = true;
      }
    }
    if (field == nullptr) continue;
    column = node;
    columnField = field;
    cased = caseFunction;
    FieldIsSecond = i == 1;
  }
  if (column == nullptr) return;
  if (cased) {
    // UPPER or LOWER of the column: an index that ignores case serves it when the
    // constant is already of that case. Only such a constant lets the comparison
    // ignore case; against any other operand (a column, TRIM(:a)) it stays exact.
    if (Const != nullptr) {
      const auto* k = dynamic_cast<const TZDXExprNodeConst*>(Const);
      const bool fits = k != nullptr && (column->Operator == doUPPER ? k->IsUpperCase()
                                                                     : k->IsLowerCase());
      if (!fits) {
        Const = nullptr;
        return;
      }
      if (MarkCaseInsensitive) FCaseInsensitive = true;
    }
  }
  Field = columnField;
}

bool TZDXExprNodeComparison::CanUseIndex(std::int32_t IndexColumnNo,
                                         TZDXSearchCondition ConditionSearchOperator,
                                         TZDXIndexDef* IndexDef, std::int32_t SessionID) {
  TZDXExprNodeField* field = nullptr;
  TZDXExprNode* constant = nullptr;
  bool second = false;
  GetFieldAndConstNodes(field, constant, second, true);
  if (field == nullptr || constant == nullptr) return false;
  if (!NamesIndexColumn(*field, IndexDef, IndexColumnNo)) return false;
  if (!IndexIsOurs(IndexDef, IndexColumnNo, SessionID)) return false;
  const TZDXBaseFieldType type = field->FBaseFieldType;
  if (IsBlobBaseFieldType(type)) return false;
  const bool text = IsStringBaseFieldType(type);
  if (text && IndexDef->GetIndexColumn(IndexColumnNo)->CaseInsensitive != FCaseInsensitive)
    return false;
  if (FPartialKey) return false;
  if (SearchConditionOf(Operator, false) == scNone) return false;
  if (IndexColumnNo >= 1 && (ConditionSearchOperator != scEqual || Operator != doEQ)) return false;
  if (field->LCursor == nullptr) return false;
  const TZDXVariant& value = *constant->GetDataValue();
  if (text && TextSizeInColumn(*field, value) >= field->FFieldSize) return false;
  if (value.IsNull() && F3ValueLogic) return false;
  return ColumnHoldsExactly(*field, value);
}

void TZDXExprNodeComparison::DrawIndexScanCondition(TZDXScanSearchCondition& Condition,
                                                    TZDXIndexDef* IndexDef,
                                                    TZDXExpression* Expression) {
  TZDXExprNodeField* field = nullptr;
  TZDXExprNode* constant = nullptr;
  bool second = false;
  GetFieldAndConstNodes(field, constant, second, true);
  if (field == nullptr || constant == nullptr) throw EZDXException(ZDXErrExpressionScanNoNodes);
  if (field->LCursor == nullptr) throw EZDXException(ZDXErrExpressionScanNoCursor);
  if (IndexDef == nullptr || IndexDef->ColumnCount() == 0)
    throw EZDXException(ZDXErrExpressionScanNoColumns);
  const TZDXDataOperator op = second ? MirrorComparisonOperator(Operator) : Operator;
  TZDXScanSearchCondition& condition = Condition;
  StartCondition(condition, *field, *IndexDef,
                 SearchConditionOf(op, IndexDef->GetIndexColumn(0)->Descending), FPartialKey);
  const TZDXVariant& value = *constant->GetDataValue();
  // The column itself (no UPPER or LOWER around it) against a value of its kind.
  // NULL sorts below every value whichever way the index runs, so a bound on the
  // greater side keeps the NULLs out of the scan, as a three-valued comparison
  // does; a two-valued one puts NULL below every value as the index does.
  const bool plain = Child(second ? 1 : 0) == field;
  condition.KeyDecidesPart = plain && !FPartialKey && !value.IsNull() &&
                             KeyOrdersAsCompared(field->FBaseFieldType, value.DataType());
  condition.RefusesNullKeys = !value.IsNull() && (op == doGT || op == doGE);
  condition.NullKeysDecided =
      condition.KeyDecidesPart && (condition.RefusesNullKeys || !F3ValueLogic);
  AddScanConditionKeyValue(condition, *field, value, Expression, this);
}

void TZDXExprNodeComparison::ExtendIndexScanCondition(TZDXScanSearchCondition& ScanCondition,
                                                      TZDXIndexDef* /*IndexDef*/,
                                                      TZDXExpression* Expression) {
  TZDXExprNodeField* field = nullptr;
  TZDXExprNode* constant = nullptr;
  bool second = false;
  GetFieldAndConstNodes(field, constant, second, false);
  if (field == nullptr || constant == nullptr) throw EZDXException(ZDXErrExpressionScanNoNodes);
  if (field->LCursor == nullptr) throw EZDXException(ZDXErrExpressionScanNoCursor);
  AddScanConditionKeyValue(ScanCondition, *field, *constant->GetDataValue(), Expression, this);
}

// --- IS [NOT] NULL -----------------------------------------------------------------

bool TZDXExprNodeBoolean::CanUseIndex(std::int32_t IndexColumnNo,
                                      TZDXSearchCondition ConditionSearchOperator,
                                      TZDXIndexDef* IndexDef, std::int32_t SessionID) {
  if (Operator != doISNULL && Operator != doISNOTNULL) return false;
  TZDXExprNodeField* field = NullTestField(*this);
  if (field == nullptr || field->LCursor == nullptr) return false;
  if (!NamesIndexColumn(*field, IndexDef, IndexColumnNo)) return false;
  if (!IndexIsOurs(IndexDef, IndexColumnNo, SessionID)) return false;
  if (IsBlobBaseFieldType(field->FBaseFieldType)) return false;
  return IndexColumnNo == 0 || (Operator == doISNULL && ConditionSearchOperator == scEqual);
}

void TZDXExprNodeBoolean::DrawIndexScanCondition(TZDXScanSearchCondition& Condition,
                                                 TZDXIndexDef* IndexDef,
                                                 TZDXExpression* Expression) {
  TZDXExprNodeField* field = NullTestField(*this);
  if (field == nullptr || field->LCursor == nullptr)
    throw EZDXException(ZDXErrExpressionNullScanNoCursor);
  if (IndexDef == nullptr || IndexDef->ColumnCount() == 0)
    throw EZDXException(ZDXErrExpressionNullScanNoColumns);
  // NULL sorts before every value.
  const bool descending = IndexDef->GetIndexColumn(0)->Descending;
  const TZDXSearchCondition search =
      Operator == doISNULL ? scEqual : (descending ? scLower : scGreater);
  StartCondition(Condition, *field, *IndexDef, search, false);
  AddScanConditionKeyValue(Condition, *field, TZDXVariant(field->FBaseFieldType), Expression,
                           this);
}

void TZDXExprNodeBoolean::ExtendIndexScanCondition(TZDXScanSearchCondition& ScanCondition,
                                                   TZDXIndexDef* /*IndexDef*/,
                                                   TZDXExpression* Expression) {
  TZDXExprNodeField* field = NullTestField(*this);
  if (field == nullptr || field->LCursor == nullptr)
    throw EZDXException(ZDXErrExpressionNullScanNoCursor);
  AddScanConditionKeyValue(ScanCondition, *field, TZDXVariant(field->FBaseFieldType), Expression,
                           this);
}

// --- the expression's walk ---------------------------------------------------------

bool TZDXSQLExpression::TryCreateIndexScanConditionsFromNode(
    TZDXExprNode* Node, TZDXIndexDefs& IndexDefs, TZDXScanSearchConditionArray& ScanConditions,
    std::int32_t SessionID) {
  bool added = false;
  for (std::int32_t i = 0; i < IndexDefs.Count(); ++i) {
    TZDXIndexDef* def = IndexDefs.GetIndexDef(i);
    if (def == nullptr || !Node->CanUseIndex(0, scNone, def, SessionID)) continue;
    auto condition = std::make_unique<TZDXScanSearchCondition>();
    Node->DrawIndexScanCondition(*condition, def, this);
    AddCondition(ScanConditions, std::move(condition));
    added = true;
  }
  return added;
}

void TZDXSQLExpression::CreateIndexScanConditions(TZDXIndexDefs& IndexDefs,
                                                  TZDXScanSearchConditionArray& ScanConditions,
                                                  std::int32_t SessionID) {
  ForEachIndexPart(FRootExprNode.get(), [&](TZDXExprNode* Part) {
    TryCreateIndexScanConditionsFromNode(Part, IndexDefs, ScanConditions, SessionID);
    return false;
  });
}

bool TZDXSQLExpression::ExtendMultiFieldIndexConditionFromNode(
    TZDXExprNode* Node, TZDXScanSearchCondition& ScanCondition, TZDXIndexDef& IndexDef) {
  if (ScanCondition.KeyFieldCount >= IndexDef.ColumnCount()) return false;
  if (!Node->CanUseIndex(ScanCondition.KeyFieldCount, ScanCondition.Condition, &IndexDef, -1))
    return false;
  Node->ExtendIndexScanCondition(ScanCondition, &IndexDef, this);
  return true;
}

bool TZDXSQLExpression::ExtendMultiFieldIndexCondition(TZDXScanSearchCondition& ScanCondition,
                                                       TZDXIndexDef& IndexDef) {
  return ForEachIndexPart(FRootExprNode.get(), [&](TZDXExprNode* Part) {
    return ExtendMultiFieldIndexConditionFromNode(Part, ScanCondition, IndexDef);
  });
}

bool TZDXSQLExpression::IndexPartNumbers(const TZDXScanSearchCondition& Condition,
                                         std::vector<std::int32_t>& Parts) const {
  Parts.clear();
  for (std::size_t k = 0; k < Condition.KeyParts.size(); ++k) {
    if (Condition.KeyParts[k].Expression != this) return false;
    const TZDXExpressionPart* node = Condition.KeyParts[k].Node;
    std::int32_t no = 0;
    if (!ForEachIndexPart(FRootExprNode.get(), [&](TZDXExprNode* Part) {
          if (Part == node) return true;
          ++no;
          return false;
        }))
      return false;
    Parts.push_back(no);
  }
  return !Parts.empty();
}

bool TZDXSQLExpression::RedrawIndexScanCondition(TZDXIndexDef& IndexDef,
                                                 const std::vector<std::int32_t>& Parts,
                                                 TZDXScanSearchCondition& Condition,
                                                 std::int32_t SessionID) {
  if (Parts.empty()) return false;
  const auto part = [&](std::int32_t No) { return IndexPart(FRootExprNode.get(), No); };
  // Each part is asked again as the first drawing asks it: the values it holds now
  // decide whether it gives a key at all (a NULL, a value its column cannot hold).
  TZDXExprNode* first = part(Parts[0]);
  if (first == nullptr || !first->CanUseIndex(0, scNone, &IndexDef, SessionID)) return false;
  first->DrawIndexScanCondition(Condition, &IndexDef, this);
  for (std::size_t k = 1; k < Parts.size(); ++k) {
    TZDXExprNode* next = part(Parts[k]);
    if (next == nullptr || !ExtendMultiFieldIndexConditionFromNode(next, Condition, IndexDef))
      return false;
  }
  return Condition.IndexID != -1;
}

void TZDXSQLExpression::RemoveExtractedNodes(TZDXScanSearchConditionArray& ScanConditions,
                                             std::int32_t ScanConditionNo,
                                             std::int32_t ScanEndConditionNo) {
  const auto chosen = [&](std::int32_t No) {
    return No >= 0 && No <= 255 && (No == ScanConditionNo || No == ScanEndConditionNo);
  };
  for (std::int32_t i = 0; i < ScanConditions.Count(); ++i) {
    if (!chosen(i)) continue;
    const TZDXScanSearchCondition& c = *ScanConditions.Item(i);
    for (std::size_t k = 0; k < c.KeyParts.size(); ++k) {
      if (c.KeyParts[k].Expression != this || !FRootExprNode) continue;
      const TZDXExpressionPart* node = c.KeyParts[k].Node;
      if (FRootExprNode.get() == node) {
        FExtracted.push_back(std::move(FRootExprNode));
        Revised();
        continue;
      }
      std::vector<TZDXExprNodePtr>& children = FRootExprNode->Children;
      for (auto it = children.begin(); it != children.end(); ++it)
        if (it->get() == node) {
          FExtracted.push_back(std::move(*it));
          children.erase(it);
          Revised();
          break;
        }
    }
  }
}

void TZDXSQLExpression::AddNode(TZDXExpressionPart* Node) {
  // Only a node this expression gave out comes back; any other (one that was not
  // taken out, or was given back already) is left where it is.
  auto it = std::find_if(FExtracted.begin(), FExtracted.end(),
                         [&](const TZDXExprNodePtr& n) { return n.get() == Node; });
  if (it == FExtracted.end()) return;
  TZDXExprNodePtr owned = std::move(*it);
  FExtracted.erase(it);
  // Given back as the last part: the order of the AND parts may differ from before.
  Revised();
  if (!FRootExprNode)
    FRootExprNode = std::move(owned);
  else
    FRootExprNode->AddChild(std::move(owned));
}
