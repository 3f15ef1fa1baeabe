// The expression services that the storage engine calls and the SQL engine
// provides: parsed expressions used as dataset filters, Locate and record-match
// tests, column default values and sources of index scan conditions.
//
// The storage engine sees an expression only through the abstract TZDXExpression
// below and creates one only through the registered TZDXExpressionServices, so it
// builds and runs without the SQL engine (tests register a small fake). Without
// registered services no expression is ever created and no default value is an
// expression.
//
// Thread safety: the services are registered once at start-up, before any engine
// work; an expression belongs to one owner and is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TZDXAOColumns;
class TZDXCursor;
class TZDXIndexDef;
class TZDXIndexDefs;
class TZDXScanSearchCondition;
class TZDXScanSearchConditionArray;
class TZDXStoredLayout;
class TZDXStoredRecordTest;
class TZDXVariant;
namespace rtl {
class Variant;
}

// An operator of the expression language, opaque here: the storage engine only
// passes one through to the expression that is to test it.
enum TZDXDataOperator : std::uint8_t;

// A node of an expression's tree, opaque to the storage engine: an index
// condition remembers the node a part of its key came from only to give it back to
// its expression (RemoveExtractedNodes, AddNode). Never destroyed through here.
class TZDXExpressionPart {
 protected:
  TZDXExpressionPart() = default;
  ~TZDXExpressionPart() = default;
};

// The fields of a record buffer an evaluation reads, by field number; a few at
// most (a scan converts only these before it tests a record, and a test that
// reads more than a few fields gains nothing from that).
struct TZDXFieldsRead {
  static constexpr std::int32_t Capacity = 16;
  std::array<std::int32_t, Capacity> FieldNos{};
  std::int32_t Count = 0;
  // False when FieldNo does not fit any more; a field already there is kept once.
  bool Add(std::int32_t FieldNo) {
    for (std::int32_t i = 0; i < Count; ++i)
      if (FieldNos[static_cast<std::size_t>(i)] == FieldNo) return true;
    if (Count == Capacity) return false;
    FieldNos[static_cast<std::size_t>(Count++)] = FieldNo;
    return true;
  }
};

// A parsed expression: a tree of nodes under one root, or empty. Destroying it
// destroys its nodes, except those taken out by RemoveExtractedNodes.
class TZDXExpression {
 public:
  TZDXExpression() = default;
  virtual ~TZDXExpression() = default;
  TZDXExpression(const TZDXExpression&) = delete;
  TZDXExpression& operator=(const TZDXExpression&) = delete;

  // A dataset filter over Cursor's fields; raises the SQL engine's syntax errors
  // (30119 "Blank SQL command" for an empty text).
  virtual void ParseForFilter(TZDXCursor* Cursor, const std::string& Filter, bool CaseInsensitive,
                              bool PartialKey) = 0;
  // Equality of each ';'-separated field with its key value (AND of them), two-valued;
  // 30112 when the counts differ.
  virtual void ParseForLocate(TZDXCursor* Cursor, const std::string& FieldNames,
                              const rtl::Variant& KeyValues, bool CaseInsensitive,
                              bool PartialKey) = 0;
  // One comparison of the field with a copy of Value, two-valued.
  virtual void ParseForIsAnyRecordMatchCondition(TZDXCursor* Cursor, const std::string& FieldName,
                                                 TZDXDataOperator Operator,
                                                 const TZDXVariant& Value) = 0;
  // One value expression; False (never an error) when the text is not exactly one.
  virtual bool ParseForDefaultValueExpression(const std::u16string& DefaultValue) = 0;

  // The root's value, owned by the expression and valid until the next evaluation;
  // nullptr without a root. Without TrueFalseNullLogic a NULL becomes False.
  virtual TZDXVariant* GetValue(bool TrueFalseNullLogic) = 0;
  // GetValue(false) read as a Boolean, NULL counting as False; 30110 without a root.
  virtual bool GetResult() = 0;

  // Binds the column nodes to Cursor's fields (correlated ones to the parent query).
  virtual void AssignCursor(TZDXCursor* Cursor, TZDXAOColumns* ParentQueryAO,
                            TZDXCursor* ParentCursor) = 0;
  // Makes the column nodes read a memory record buffer of the table; Buffer must
  // stay valid while the expression is evaluated on it.
  virtual void AssignCursorBuffer(const std::uint8_t* Buffer, bool ApplyToParentQueryFields) = 0;
  // No root, or a root AND/OR without children.
  virtual bool IsEmpty() const = 0;
  // Adds to Fields every field of Cursor's record buffers that an evaluation on a
  // buffer given by AssignCursorBuffer(Buffer, false) reads, as the tree stands
  // now (nodes taken out read nothing). False when that cannot be told: a node
  // that reads the record some other way, a BLOB, a column bound to another
  // cursor's layout, or more fields than Fields holds. Whoever keeps the answer
  // keeps it only while Version and the tree's nodes stay as they were.
  virtual bool FieldsRead(const TZDXCursor* /*Cursor*/, TZDXFieldsRead& /*Fields*/) const {
    return false;
  }

  // A test on the stored records of Cursor's table (their fields placed by Layout)
  // that gives what GetResult gives on such a record converted and bound by
  // AssignCursorBuffer(Buffer, false), as the tree stands now; nullptr when no part
  // of the expression can be tested that way. Owned by the expression and valid
  // while it lives; a later call compiles into the same test, which for the same
  // cursor and layout at the same Revision answers as before. Made without
  // allocating once made for the same tree.
  virtual const TZDXStoredRecordTest* StoredTest(const TZDXCursor* /*Cursor*/,
                                                 const TZDXStoredLayout& /*Layout*/) {
    return nullptr;
  }

  // Appends a scan condition for every (comparison, index) pair that can use the index.
  virtual void CreateIndexScanConditions(TZDXIndexDefs& IndexDefs,
                                         TZDXScanSearchConditionArray& ScanConditions,
                                         std::int32_t SessionID) = 0;
  // Extends an equality condition by the next column of IndexDef; True when it did.
  virtual bool ExtendMultiFieldIndexCondition(TZDXScanSearchCondition& ScanCondition,
                                              TZDXIndexDef& IndexDef) = 0;
  // The numbers of the parts Condition was drawn from by CreateIndexScanConditions
  // and its extensions, in the order they gave its key columns; parts are numbered
  // in the order CreateIndexScanConditions meets them in the tree as it stands now.
  // False when a part is not this expression's or not in its tree.
  virtual bool IndexPartNumbers(const TZDXScanSearchCondition& /*Condition*/,
                                std::vector<std::int32_t>& /*Parts*/) const {
    return false;
  }
  // Condition := the condition on IndexDef that the parts so numbered give now (the
  // first starts it, each further one extends it by the next column), as
  // CreateIndexScanConditions and its extensions would draw it from them with the
  // current values; its key buffer is reused when it has one of the size. False,
  // leaving Condition unusable, when a part is missing or no longer gives it.
  virtual bool RedrawIndexScanCondition(TZDXIndexDef& /*IndexDef*/,
                                        const std::vector<std::int32_t>& /*Parts*/,
                                        TZDXScanSearchCondition& /*Condition*/,
                                        std::int32_t /*SessionID*/) {
    return false;
  }
  // Takes out of the tree the nodes that the two chosen conditions (-1: none) cover;
  // they are not destroyed and come back through AddNode.
  virtual void RemoveExtractedNodes(TZDXScanSearchConditionArray& ScanConditions,
                                    std::int32_t ScanConditionNo,
                                    std::int32_t ScanEndConditionNo) = 0;
  // Node becomes the root's last child, or the root of an empty expression.
  virtual void AddNode(TZDXExpressionPart* Node) = 0;

  // Moves on whenever what the expression tests changes (a new parse, other
  // constants or parameter values); taking nodes out and giving them back does not
  // count. Scan plans drawn from the expression are made again once it has moved.
  // Whoever changes an expression in place after handing it to a cursor calls
  // Changed; the Parse methods of an implementation call it themselves.
  std::uint64_t Version() const { return FVersion; }
  void Changed() {
    ++FVersion;
    Revised();
  }
  // Moves on at every change Version counts and at those it leaves out: nodes taken
  // out or given back (which may change the order of the AND parts) and columns
  // bound anew. What is compiled from the tree as it stands (a scan's stored test,
  // the fields it reads) is kept only while the revision stays. Each revision is
  // drawn once in the process, so an expression made later at the same address
  // never shows the revision of one gone before it. Binding the columns to another
  // record buffer of the same layout (AssignCursorBuffer) does not count: what is
  // compiled from the tree reads stored records, never the bound buffer.
  std::uint64_t Revision() const { return FRevision; }

 protected:
  // A change the implementation makes that Version leaves out.
  void Revised() { FRevision = NextRevision(); }

 private:
  static std::uint64_t NextRevision();

  std::uint64_t FVersion = 0;
  std::uint64_t FRevision = NextRevision();
};

// What creates expressions; the SQL engine registers one at start-up.
class TZDXExpressionServices {
 public:
  virtual ~TZDXExpressionServices() = default;
  // A new empty expression (no root, three-valued logic).
  virtual std::unique_ptr<TZDXExpression> CreateExpression() = 0;
  // True when a column's stored default is an expression to evaluate for every new
  // record rather than a constant; never raises.
  virtual bool DefaultValueIsExpression(const TZDXVariant& Value) = 0;
};

// Registers the services (nullptr: none); they must outlive every engine use.
void SetExpressionServices(TZDXExpressionServices* Services);
TZDXExpressionServices* GetExpressionServices();

// A new expression from the registered services; nullptr when none are registered.
std::unique_ptr<TZDXExpression> CreateExpression();
// DefaultValueIsExpression of the registered services; False when none are registered.
bool DefaultValueIsExpression(const TZDXVariant& Value);
