// A small stand-in for the SQL engine's expressions, for storage tests: trees of
// constants, column references into a memory record buffer, comparisons and AND.
// Parsing a default value accepts the words CURRENT_DATE and CURRENT_TIME, which
// evaluate to fixed values. Operations the fake does not model raise.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/ZDXBaseDefs.h"
#include "engine/storage/ZDXExpressionServices.h"
#include "engine/storage/ZDXVariant.h"

namespace fake {

// Nodes form a tree owned through unique_ptr, from Expression::Root down through
// Operator::Children. Each node returns a reference to a variant it owns, so a parent reads a
// child's result in place.
class Node {
 public:
  virtual ~Node() = default;
  // The node's value, valid until the next evaluation.
  virtual TZDXVariant& Evaluate(const std::uint8_t* Record) = 0;
};

class Constant : public Node {
 public:
  Constant() = default;
  // The record is ignored. Value is set directly by whoever builds the node, such as
  // ParseForDefaultValueExpression.
  TZDXVariant& Evaluate(const std::uint8_t*) override { return Value; }
  TZDXVariant Value;
};

// Reads field FieldNo of a memory record buffer laid out by FieldDefs.
class Column : public Node {
 public:
  // Only a reference to Defs is kept, so the field definitions must outlive the node.
  Column(const TZDXFieldDefs& Defs, std::int32_t FieldNo) : defs_(Defs), field_(FieldNo) {}
  TZDXVariant& Evaluate(const std::uint8_t* Record) override {
    const TZDXFieldDef& f = *defs_.GetDef(field_);
    // The definition is looked up before the buffer is checked, so a bad field number fails first
    // even when no buffer is assigned.
    if (Record == nullptr) throw std::logic_error("no record buffer assigned");
    // A NULL field still gets the field's base type, so Compare in Operator sees a typed NULL
    // rather than an untyped one.
    if (GetNullBit(field_, Record))
      value_.Clear(f.BaseFieldType());
    else
      value_.SetData(Record + f.MemoryOffset(), f.MemoryDataSize(), f.BaseFieldType(), false);
    return value_;
  }

 private:
  const TZDXFieldDefs& defs_;
  std::int32_t field_;
  TZDXVariant value_;
};

// doEQ .. doLE with three-valued logic (a NULL operand gives NULL), or doAND.
class Operator : public Node {
 public:
  explicit Operator(TZDXDataOperator Op) : op_(Op) {}
  std::vector<std::unique_ptr<Node>> Children;

  TZDXVariant& Evaluate(const std::uint8_t* Record) override {
    // A false child returns false at once, and later children are not evaluated. NULL comes out
    // only when no child is false and at least one is NULL. For example (NULL, false) gives false,
    // (true, NULL) gives NULL, and no children gives true.
    if (op_ == doAND) {
      bool sawNull = false;
      for (auto& c : Children) {
        TZDXVariant& v = c->Evaluate(Record);
        if (v.IsNull()) {
          sawNull = true;
        } else if (!v.AsBoolean()) {
          result_.SetAsBoolean(false);
          return result_;
        }
      }
      if (sawNull)
        result_.Clear(bftLogical);
      else
        result_.SetAsBoolean(true);
      return result_;
    }
    // Children.at throws std::out_of_range when a comparison has fewer than two children.
    const TZDXCompareResult r = Children.at(0)->Evaluate(Record).Compare(
        Children.at(1)->Evaluate(Record), true, false, false);
    // cmprBothNull is included, so NULL = NULL is NULL, not true.
    if (r == cmprLeftNull || r == cmprRightNull || r == cmprBothNull) {
      result_.Clear(bftLogical);
      return result_;
    }
    bool b = false;
    switch (op_) {
      case doEQ:
        b = r == cmprEqual;
        break;
      case doNE:
        b = r != cmprEqual;
        break;
      case doGT:
        b = r == cmprGreater;
        break;
      case doLT:
        b = r == cmprLower;
        break;
      // NULL results were handled above, so "not lower" here means equal or greater.
      case doGE:
        b = r != cmprLower;
        break;
      case doLE:
        b = r != cmprGreater;
        break;
      default:
        throw std::logic_error("operator not modelled");
    }
    result_.SetAsBoolean(b);
    return result_;
  }

 private:
  TZDXDataOperator op_;
  // result_ starts out typed as logical, so a NULL from Clear(bftLogical) keeps that type.
  TZDXVariant result_{bftLogical};
};

class Expression : public TZDXExpression {
 public:
  std::unique_ptr<Node> Root;

  void ParseForFilter(TZDXCursor*, const std::string&, bool, bool) override { Unsupported(); }
  void ParseForLocate(TZDXCursor*, const std::string&, const rtl::Variant&, bool, bool) override {
    Unsupported();
  }
  void ParseForIsAnyRecordMatchCondition(TZDXCursor*, const std::string&, TZDXDataOperator,
                                         const TZDXVariant&) override {
    Unsupported();
  }
  // Root is reset first, so a failed parse leaves the expression empty and IsEmpty returns true.
  // Both accepted words give constants that are the same on every call. Any other text, including
  // an empty one, returns false.
  bool ParseForDefaultValueExpression(const std::u16string& Text) override {
    Root.reset();
    auto c = std::make_unique<Constant>();
    if (Text == u"CURRENT_DATE")
      c->Value.SetAsZDXDate(738000);
    else if (Text == u"CURRENT_TIME")
      c->Value.SetAsZDXTime(3600000);
    else
      return false;
    Root = std::move(c);
    return true;
  }
  // The pointer goes into the root node's own variant and is null when there is no root. With
  // TrueFalseNullLogic false, a NULL result is overwritten in place with false; for a Constant
  // root this changes its stored Value for later calls.
  TZDXVariant* GetValue(bool TrueFalseNullLogic) override {
    if (!Root) return nullptr;
    TZDXVariant& v = Root->Evaluate(record_);
    if (v.IsNull() && !TrueFalseNullLogic) {
      v.Clear(bftLogical);
      v.SetAsBoolean(false);
    }
    return &v;
  }
  bool GetResult() override {
    // With a root present, a NULL result counts as false through GetValue(false).
    if (!Root) throw EZDXException(30110, "Value is Null");
    return GetValue(false)->AsBoolean();
  }
  void AssignCursor(TZDXCursor*, TZDXAO*, TZDXCursor*) override {}
  // Only the pointer is kept. The buffer must stay alive, and keep the layout Column nodes expect,
  // for every later GetValue.
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool) override { record_ = Buffer; }
  bool IsEmpty() const override { return Root == nullptr; }
  // These index-scan hooks do nothing, so no conditions are extracted from this expression.
  void CreateIndexScanConditions(TZDXIndexDefs&, TZDXScanSearchConditionArray&,
                                 std::int32_t) override {}
  bool ExtendMultiFieldIndexCondition(TZDXScanSearchCondition&, TZDXIndexDef&) override {
    return false;
  }
  void RemoveExtractedNodes(TZDXScanSearchConditionArray&, std::int32_t, std::int32_t) override {}
  void AddNode(TZDXExprNode*) override { Unsupported(); }

 private:
  [[noreturn]] static void Unsupported() { throw std::logic_error("not modelled by the fake"); }
  const std::uint8_t* record_ = nullptr;
};

class Services : public TZDXExpressionServices {
 public:
  std::unique_ptr<TZDXExpression> CreateExpression() override {
    // Created counts every expression made through the services, so tests can check how many
    // storage asked for.
    ++Created;
    return std::make_unique<Expression>();
  }
  bool DefaultValueIsExpression(const TZDXVariant& Value) override {
    // The result is true only for a non-NULL, non-empty string that parses and whose evaluated
    // value, read back as text, differs from the text itself. For example "CURRENT_DATE" gives
    // true, and "abc" fails to parse, giving false.
    if (!Value.IsStringDataType() || Value.IsNull() || Value.AsAnsiString().empty()) return false;
    Expression e;
    return e.ParseForDefaultValueExpression(Value.AsWideString()) && e.GetValue(true) &&
           e.GetValue(true)->AsWideString() != Value.AsWideString();
  }
  int Created = 0;
};

// Registers the fake services for the life of the object.
class ScopedServices {
 public:
  // Registration points at the services member, so expressions that storage creates during the
  // object's life come from it. The destructor sets the registration back to null.
  ScopedServices() { SetExpressionServices(&services); }
  ~ScopedServices() { SetExpressionServices(nullptr); }
  Services services;
};

}  // namespace fake
