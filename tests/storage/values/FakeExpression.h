// A small stand-in for the SQL engine's expressions, for storage tests: trees of
// constants, column references into a memory record buffer, comparisons and AND.
// Parsing a default value accepts the words CURRENT_DATE and CURRENT_TIME, which
// evaluate to fixed values; filters are conjunctions of simple comparisons.
// Operations the fake does not model raise.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/sql/expr/ZDXExprOperators.h"
#include "engine/storage/table/ZDXBaseCursor.h"
#include "engine/storage/values/ZDXBaseDefs.h"
#include "engine/storage/table/ZDXBaseEngineScanConditions.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXVariant.h"
#include "platform/rtl/Variant.h"

namespace fake {

// Base of every tree node, derived from TZDXExpressionPart so that the engine can hold a node as
// an opaque part and give it back to FromPart; each node owns the value object that Evaluate
// returns and reuses it at every call.
class Node : public TZDXExpressionPart {
 public:
  virtual ~Node() = default;
  // The node's value, valid until the next evaluation.
  virtual TZDXVariant& Evaluate(const std::uint8_t* Record) = 0;
};

class Constant : public Node {
 public:
  Constant() = default;
  // The record is ignored, and the reference is to Value itself, so a caller that rewrites the
  // returned value rewrites the constant.
  TZDXVariant& Evaluate(const std::uint8_t*) override { return Value; }
  TZDXVariant Value;
};

// Reads field FieldNo of a memory record buffer laid out by FieldDefs.
class Column : public Node {
 public:
  // Only a reference to Defs is kept, so the field definitions must outlive the column.
  Column(const TZDXFieldDefs& Defs, std::int32_t FieldNo) : defs_(Defs), field_(FieldNo) {}
  const TZDXFieldDefs& Defs() const { return defs_; }
  std::int32_t FieldNo() const { return field_; }
  TZDXVariant& Evaluate(const std::uint8_t* Record) override {
    // The definition is looked up before the buffer check, so an unknown FieldNo fails in GetDef
    // even when no buffer is assigned.
    const TZDXFieldDef& f = *defs_.GetDef(field_);
    if (Record == nullptr) throw std::logic_error("no record buffer assigned");
    // A set null bit gives a NULL of the column's type; otherwise the value takes MemoryDataSize
    // bytes from the field's MemoryOffset in the record.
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
  TZDXDataOperator Op() const { return op_; }

  TZDXVariant& Evaluate(const std::uint8_t* Record) override {
    // AND: a non-null false child gives false at once and leaves the later children unevaluated;
    // otherwise one NULL child gives NULL, and no NULL gives true, so (NULL, false) is false,
    // (NULL, true) is NULL and no children at all is true.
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
    // Children.at throws std::out_of_range when a comparison has fewer than two children; the left
    // side is compared with the right.
    const TZDXCompareResult r = Children.at(0)->Evaluate(Record).Compare(
        Children.at(1)->Evaluate(Record), true, false, false);
    // A NULL on either side makes the comparison NULL, whichever operator it is.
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
      // GE and LE are written as "not lower" and "not greater", so equal satisfies both.
      case doGE:
        b = r != cmprLower;
        break;
      case doLE:
        b = r != cmprGreater;
        break;
      // Operators other than AND and these six comparisons raise.
      default:
        throw std::logic_error("operator not modelled");
    }
    result_.SetAsBoolean(b);
    return result_;
  }

 private:
  TZDXDataOperator op_;
  TZDXVariant result_{bftLogical};
};

// Root owns the tree; record_ is the buffer evaluated against, and detached_ owns the nodes taken
// out into scan conditions until AddNode returns them.
class Expression : public TZDXExpression {
 public:
  std::unique_ptr<Node> Root;

  // "FIELD op VALUE [AND FIELD op VALUE ...]": op one of = <> > < >= <=, VALUE an
  // integer or a text in single quotes. Anything else raises 30119.
  void ParseForFilter(TZDXCursor* Cursor, const std::string& Filter, bool, bool) override {
    const TZDXFieldDefs& defs = Cursor->FieldDefs();
    std::vector<std::unique_ptr<Node>> terms;
    std::size_t at = 0;
    for (;;) {
      // Terms are split on " AND " with exactly one space on each side; at the last term next is
      // npos and substr takes the rest, so "A = 1 AND B > 'x'" gives "A = 1" and "B > 'x'".
      const std::size_t next = Filter.find(" AND ", at);
      terms.push_back(ParseTerm(defs, Filter.substr(at, next - at)));
      if (next == std::string::npos) break;
      // Skips the five characters of " AND ".
      at = next + 5;
    }
    Root = Conjunction(std::move(terms));
    Changed();
  }
  // Equality of each ';'-separated field with its value (an array for several).
  void ParseForLocate(TZDXCursor* Cursor, const std::string& FieldNames,
                      const rtl::Variant& KeyValues, bool, bool) override {
    const TZDXFieldDefs& defs = Cursor->FieldDefs();
    std::vector<std::unique_ptr<Node>> terms;
    std::size_t at = 0;
    // Name i takes item i of an array of key values, and at throws if there are fewer items than
    // names; a single non-array value is used for each name, so "ID;NAME" with [1, 'a'] gives ID =
    // 1 AND NAME = 'a'.
    for (std::size_t i = 0;; ++i) {
      const std::size_t next = FieldNames.find(';', at);
      TZDXVariant value;
      value.SetAsVariant(KeyValues.IsVariantArray() ? KeyValues.Items().at(i) : KeyValues);
      terms.push_back(Compare(defs, FieldNames.substr(at, next - at), doEQ, value));
      if (next == std::string::npos) break;
      at = next + 1;
    }
    Root = Conjunction(std::move(terms));
    Changed();
  }
  void ParseForIsAnyRecordMatchCondition(TZDXCursor* Cursor, const std::string& FieldName,
                                         TZDXDataOperator Op, const TZDXVariant& Value) override {
    // A single comparison becomes the root, with no AND above it.
    Root = Compare(Cursor->FieldDefs(), FieldName, Op, Value);
    Changed();
  }
  bool ParseForDefaultValueExpression(const std::u16string& Text) override {
    // Root is dropped before the text is matched, so unknown text leaves the expression empty and
    // returns false.
    Changed();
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
  TZDXVariant* GetValue(bool TrueFalseNullLogic) override {
    // An empty expression gives nullptr rather than a value.
    if (!Root) return nullptr;
    TZDXVariant& v = Root->Evaluate(record_);
    // Two-valued logic turns NULL into false in the root node's own value object, which the next
    // evaluation sets again.
    if (v.IsNull() && !TrueFalseNullLogic) {
      v.Clear(bftLogical);
      v.SetAsBoolean(false);
    }
    return &v;
  }
  bool GetResult() override {
    // GetResult needs a tree, and its NULL reads as false through GetValue(false).
    if (!Root) throw EZDXException(30110, "Value is Null");
    return GetValue(false)->AsBoolean();
  }
  // Only the record buffer matters to evaluation; the cursors are ignored.
  void AssignCursor(TZDXCursor*, TZDXAOColumns*, TZDXCursor*) override {}
  // Only the pointer is kept; the buffer must stay valid while the expression is evaluated.
  void AssignCursorBuffer(const std::uint8_t* Buffer, bool) override { record_ = Buffer; }
  bool IsEmpty() const override { return Root == nullptr; }
  // Draws a condition from every comparison of a column with a constant (the
  // root or a child of a root AND) for each index whose first column is the
  // column's field.
  void CreateIndexScanConditions(TZDXIndexDefs& IndexDefs, TZDXScanSearchConditionArray& List,
                                 std::int32_t) override {
    for (Operator* node : Comparisons()) {
      // Comparisons yields only operators with a Column first and a Constant second, which both
      // casts rely on.
      const Column& column = *static_cast<Column*>(node->Children[0].get());
      const std::string& field = column.Defs().GetDef(column.FieldNo())->Name();
      for (std::int32_t i = 0; i < IndexDefs.Count(); ++i) {
        TZDXIndexDef& def = *IndexDefs.GetIndexDef(i);
        // Only each index's first column is matched, and indexes without columns are skipped.
        if (def.ColumnCount() == 0 || def.GetIndexColumn(0)->FieldName != field) continue;
        TZDXScanSearchCondition c;
        // The direction is flipped for a descending first column.
        c.Condition = ConditionOf(node->Op(), def.GetIndexColumn(0)->Descending);
        // The key buffer has the size of a whole memory record, so the constant lands at the same
        // offset it has in a record.
        const std::int32_t size = column.Defs().GetMemoryRecordBufferSize();
        PutConstant(*node, c.AllocateKeyRecordBuffer(size));
        c.KeyFieldCount = 1;
        c.IndexID = def.ObjectID();
        c.CreatedFromExpression = true;
        // Records which expression and node produced the key, for RemoveExtractedNodes to find and
        // detach.
        c.KeyParts.push_back({this, node});
        List.AddCondition(c);
        // One is counted per comparison and index pair, so a comparison matching two indexes adds
        // two conditions.
        ++Drawn;
      }
    }
  }
  bool ExtendMultiFieldIndexCondition(TZDXScanSearchCondition& Condition,
                                      TZDXIndexDef& Def) override {
    // Only equality conditions with index columns still unkeyed are extended.
    if (Condition.Condition != scEqual || Condition.KeyFieldCount >= Def.ColumnCount())
      return false;
    // The wanted field is the index column just after those already keyed; for an index (A, B)
    // keyed by A = 1, an expression holding B = 2 fills B and raises KeyFieldCount to 2.
    const std::string& want = Def.GetIndexColumn(Condition.KeyFieldCount)->FieldName;
    for (Operator* node : Comparisons()) {
      const Column& column = *static_cast<Column*>(node->Children[0].get());
      if (node->Op() != doEQ || column.Defs().GetDef(column.FieldNo())->Name() != want) continue;
      PutConstant(*node, Condition.KeyRecordBuffer);
      ++Condition.KeyFieldCount;
      Condition.KeyParts.push_back({this, node});
      // At most one column is added per call.
      return true;
    }
    return false;
  }
  void RemoveExtractedNodes(TZDXScanSearchConditionArray& List, std::int32_t Start,
                            std::int32_t End) override {
    // One-shot: the failure is raised before any node moves, so the tree is left whole.
    if (FailNextExtraction) {
      FailNextExtraction = false;
      throw EZDXException(99997, "Injected extraction failure");
    }
    // Only the conditions at Start and End are visited, and a negative number is skipped; when
    // both are equal the second visit finds its nodes already gone and changes nothing.
    for (const std::int32_t no : {Start, End}) {
      if (no < 0) continue;
      const TZDXScanSearchCondition& c = *List.Item(no);
      for (std::size_t k = 0; k < c.KeyParts.size(); ++k) {
        // Key parts built from other expressions are left to them.
        if (c.KeyParts[k].Expression != this) continue;
        Node* node = FromPart(c.KeyParts[k].Node);
        // When the root itself was used, the whole tree moves to detached_ and the expression
        // becomes empty.
        if (Root.get() == node) {
          detached_.push_back(std::move(Root));
          continue;
        }
        auto* root = dynamic_cast<Operator*>(Root.get());
        // Only direct children of a root AND can be taken out.
        if (root == nullptr || root->Op() != doAND) continue;
        for (auto it = root->Children.begin(); it != root->Children.end(); ++it)
          if (it->get() == node) {
            detached_.push_back(std::move(*it));
            // The child was moved first, then erased; break leaves the loop before the now invalid
            // iterator is reused.
            root->Children.erase(it);
            break;
          }
      }
    }
  }
  void AddNode(TZDXExpressionPart* Part) override {
    Node* node = FromPart(Part);
    auto it = std::find_if(detached_.begin(), detached_.end(),
                           [&](const std::unique_ptr<Node>& n) { return n.get() == node; });
    // Each node can be given back only once, and only after it was detached.
    if (it == detached_.end()) throw std::logic_error("node given back twice");
    std::unique_ptr<Node> owned = std::move(*it);
    detached_.erase(it);
    // An empty expression takes the node as its root.
    if (!Root) {
      Root = std::move(owned);
      return;
    }
    auto* root = dynamic_cast<Operator*>(Root.get());
    if (root == nullptr || root->Op() != doAND) throw std::logic_error("root takes no children");
    // The node returns at the end, so detaching A from A = 1 AND B = 2 and giving it back leaves B
    // = 2 AND A = 1.
    root->Children.push_back(std::move(owned));
  }
  // Nodes taken out and not yet given back.
  std::size_t DetachedCount() const { return detached_.size(); }
  // Conditions drawn by CreateIndexScanConditions, over the object's life.
  int Drawn = 0;
  // Set by a test to make the next RemoveExtractedNodes raise 99997.
  bool FailNextExtraction = false;

 private:
  // Marked noreturn so that callers can treat a failed check as the end of their path; each parse
  // error carries code 30119 and the text at fault.
  [[noreturn]] static void Syntax(const std::string& Text) {
    throw EZDXException(30119, "Syntax error in '" + Text + "'");
  }
  static std::unique_ptr<Node> Compare(const TZDXFieldDefs& Defs, const std::string& Field,
                                       TZDXDataOperator Op, const TZDXVariant& Value) {
    // An unknown field name is a syntax error.
    const std::int32_t no = Defs.GetDefNumberByName(Field);
    if (no == -1) Syntax(Field);
    // Builds the shape Comparisons looks for: the Column first, then the Constant.
    auto op = std::make_unique<Operator>(Op);
    op->Children.push_back(std::make_unique<Column>(Defs, no));
    auto c = std::make_unique<Constant>();
    c->Value.Assign(Value, true);
    // Constants fit their column, as the SQL engine's binding makes them.
    if (!c->Value.IsNull()) c->Value.Cast(Defs.GetDef(no)->BaseFieldType());
    op->Children.push_back(std::move(c));
    return op;
  }
  static std::unique_ptr<Node> ParseTerm(const TZDXFieldDefs& Defs, const std::string& Text) {
    // The first space ends the field name and the second ends the operator; the value is all that
    // follows, so for "NAME <> 'x y'" a is 4, b is 7, the operator "<>" and the value "'x y'".
    const std::size_t a = Text.find(' ');
    const std::size_t b = a == std::string::npos ? a : Text.find(' ', a + 1);
    if (b == std::string::npos) Syntax(Text);
    const std::string op = Text.substr(a + 1, b - a - 1);
    const std::string v = Text.substr(b + 1);
    static const std::pair<const char*, TZDXDataOperator> kOps[] = {
        {"=", doEQ}, {"<>", doNE}, {">", doGT}, {"<", doLT}, {">=", doGE}, {"<=", doLE}};
    TZDXDataOperator code = doUNDEFINED;
    for (const auto& [word, o] : kOps)
      if (op == word) code = o;
    // An unknown operator, including the empty one that two spaces in a row give, or a missing
    // value, raises.
    if (code == doUNDEFINED || v.empty()) Syntax(Text);
    TZDXVariant value;
    if (v.front() == '\'') {
      // A lone quote or an unclosed text raises; the text between the quotes is taken without any
      // escapes.
      if (v.size() < 2 || v.back() != '\'') Syntax(Text);
      value.SetAsAnsiString(v.substr(1, v.size() - 2));
    } else {
      try {
        // std::stoll raises std::invalid_argument or std::out_of_range, both caught and turned
        // into 30119.
        value.SetAsInt64(std::stoll(v));
      } catch (const std::exception&) {
        Syntax(Text);
      }
    }
    return Compare(Defs, Text.substr(0, a), code, value);
  }
  static std::unique_ptr<Node> Conjunction(std::vector<std::unique_ptr<Node>> Terms) {
    // A single term stays unwrapped, which keeps a lone comparison at the root.
    if (Terms.size() == 1) return std::move(Terms.front());
    auto root = std::make_unique<Operator>(doAND);
    root->Children = std::move(Terms);
    return root;
  }
  // The engine holds nodes only as opaque parts and hands them back.
  static Node* FromPart(TZDXExpressionPart* Part) { return static_cast<Node*>(Part); }
  // Column-constant comparisons at the root or under a root AND.
  std::vector<Operator*> Comparisons() const {
    std::vector<Operator*> out;
    const auto consider = [&](Node* n) {
      auto* op = dynamic_cast<Operator*>(n);
      // doNE is not among the accepted operators, so ConditionOf never sees it, and nodes below a
      // child of the root AND are not visited.
      if (op == nullptr || op->Children.size() != 2) return;
      if (op->Op() != doEQ && op->Op() != doGT && op->Op() != doLT && op->Op() != doGE &&
          op->Op() != doLE)
        return;
      if (dynamic_cast<Column*>(op->Children[0].get()) == nullptr ||
          dynamic_cast<Constant*>(op->Children[1].get()) == nullptr)
        return;
      out.push_back(op);
    };
    auto* root = dynamic_cast<Operator*>(Root.get());
    if (root != nullptr && root->Op() == doAND)
      for (auto& c : root->Children) consider(c.get());
    else
      consider(Root.get());
    return out;
  }
  static TZDXSearchCondition ConditionOf(TZDXDataOperator Op, bool Descending) {
    switch (Op) {
      case doEQ: return scEqual;
      // A descending index reverses ranges: doGT on a descending column becomes scLower.
      case doGT: return Descending ? scLower : scGreater;
      case doLT: return Descending ? scGreater : scLower;
      case doGE: return Descending ? scLowerEqual : scGreaterEqual;
      // Only doLE reaches this branch, being the one operator left from Comparisons.
      default: return Descending ? scGreaterEqual : scLowerEqual;
    }
  }
  // The comparison's constant into its column's place of a key record buffer.
  static void PutConstant(Operator& Node, std::uint8_t* Key) {
    const Column& column = *static_cast<Column*>(Node.Children[0].get());
    const TZDXFieldDef& f = *column.Defs().GetDef(column.FieldNo());
    const TZDXVariant& value = static_cast<Constant*>(Node.Children[1].get())->Value;
    // The null bit always follows the constant; data is copied only for a non-null constant, at
    // the column's offset, as in a record buffer.
    SetNullBit(value.IsNull(), column.FieldNo(), Key);
    if (!value.IsNull()) value.CopyDataToAddress(Key + f.MemoryOffset(), f.MemoryDataSize());
  }
  const std::uint8_t* record_ = nullptr;
  std::vector<std::unique_ptr<Node>> detached_;
};

// Creates Expression objects and counts them in Created.
class Services : public TZDXExpressionServices {
 public:
  std::unique_ptr<TZDXExpression> CreateExpression() override {
    ++Created;
    return std::make_unique<Expression>();
  }
  bool DefaultValueIsExpression(const TZDXVariant& Value) override {
    // Only a non-null, non-empty string can be an expression.
    if (!Value.IsStringDataType() || Value.IsNull() || Value.AsAnsiString().empty()) return false;
    Expression e;
    // True only when the text parses and its value differs from the text itself; the constant is
    // evaluated twice.
    return e.ParseForDefaultValueExpression(Value.AsWideString()) && e.GetValue(true) &&
           e.GetValue(true)->AsWideString() != Value.AsWideString();
  }
  int Created = 0;
};

// Registers the fake services for the life of the object, then the services that
// were registered before: the tests of one process run one after another, and each
// finds the services as the process had them.
class ScopedServices {
 public:
  // The old services are saved before the new ones are set, and the destructor body restores them
  // before the services member is destroyed; copying is deleted so the restore happens once.
  ScopedServices() : previous_(GetExpressionServices()) { SetExpressionServices(&services); }
  ~ScopedServices() { SetExpressionServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;
  Services services;

 private:
  TZDXExpressionServices* previous_;
};

}  // namespace fake
