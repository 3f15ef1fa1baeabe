// TZDXStoredCondition: an expression's condition compiled into a flat AND of
// simple tests on a stored record, for a scan to turn records away before it
// converts them (see ZDXStoredRecordTest.h).
//
// Compiled are the parts of the expression's AND - the root and the children of
// ANDs reached from it, in evaluation order - up to the first part that is not
// one of these, on columns of the scanned cursor read where they are stored:
//   - an integer column compared (=, <>, <, >, <=, >=) with an integer or double
//     constant, either side;
//   - an integer column [NOT] BETWEEN two integer constants;
//   - a date column compared with a date constant, or [NOT] BETWEEN two of them
//     (by the day numbers stored, as dates compare);
//   - column IS [NOT] NULL;
//   - an 8-bit text column [NOT] LIKE a constant 8-bit pattern.
// Each of these evaluates without an error and without an effect but its answer,
// so the compiled parts may be tested in any order (the cheapest first), and a
// part that is False decides the whole: the tree would stop there too, having
// evaluated only compiled parts before it. Anything else (a function, ROWNUM or
// RAND, a subquery, an OR, a column of another cursor) ends the compiled prefix;
// the record is then Undecided unless a compiled part is False. Every answer is
// made by the same functions the tree uses, so NULLs, the logic mode, numeric
// promotion and the pattern's case rules are the tree's.
//
// Compiling walks the tree and reads its constants again; what it gives depends
// on the tree, its columns' binding and the layout alone, so a cursor's kept scan
// plan keeps the compiled test while the expression's revision and the table's
// field definitions stay (see TZDXScanRecordTest). Once made, compiling allocates
// nothing for the same shapes.
//
// Thread safety: one thread at a time, as the tree it was compiled from.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/values/ZDXStoredRecordTest.h"
#include "engine/storage/values/ZDXVariant.h"

class TZDXCursor;
class TZDXExprNode;
class TZDXExprNodeField;
class TZDXLikePattern;

class TZDXStoredCondition final : public TZDXStoredRecordTest {
 public:
  TZDXStoredCondition() = default;
  virtual ~TZDXStoredCondition() = default;
  TZDXStoredCondition(const TZDXStoredCondition&) = delete;
  TZDXStoredCondition& operator=(const TZDXStoredCondition&) = delete;

  // Compiles the condition under Root for records of Cursor's table placed by
  // Layout; False when not even its first part compiles.
  bool Compile(TZDXExprNode* Root, const TZDXCursor* Cursor, const TZDXStoredLayout& Layout);
  TZDXStoredVerdict Test(const std::uint8_t* Stored) const override;

  // Whether the whole condition compiled (Test then never answers Undecided).
  bool Complete() const { return FComplete; }
  std::int32_t PartCount() const { return FCount; }

 private:
  // In the order of their cost per record. skInt32: skInteger on a signed 32-bit
  // column, the most common, read without asking its type.
  enum TKind : std::uint8_t { skIsNull, skInt32, skInteger, skBetween, skIntegerAsDouble, skLike };
  struct TPart {
    TKind Kind = skIsNull;
    bool Negate = false;      // IS NOT NULL, NOT BETWEEN, NOT LIKE
    std::int8_t NullTruth = 0;  // the part's truth for a NULL column (before Negate)
    std::uint8_t Holds = 0;   // comparisons: bit 0/1/2 holds for column lower/equal/greater
    TZDXBaseFieldType Type = bftUnknown;
    std::int32_t FieldNo = 0;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::int64_t Low = 0;   // the integer constant; BETWEEN's lower bound
    std::int64_t High = 0;  // BETWEEN's upper bound
    double Real = 0;        // the double constant
    const TZDXLikePattern* Pattern = nullptr;  // not owned: the LIKE node's
  };
  static constexpr std::int32_t Capacity = 16;

  // Adds Node's parts in evaluation order; False where the compiled prefix ends.
  bool AddParts(TZDXExprNode* Node);
  bool CompilePart(TZDXExprNode* Node, TPart& Part);
  bool CompileComparison(TZDXExprNode* Node, TPart& Part);
  // The column of Node when it is one of the scanned cursor's, with its place.
  const TZDXExprNodeField* StoredColumn(const TZDXExprNode* Node, TPart& Part) const;
  // A part's truth on a stored record: the kinds before skLike, and skLike (which
  // is never NULL: a NULL value is matched as the empty text).
  static int NumberTruth(const TPart& Part, const std::uint8_t* Stored);
  static int TextTruth(const TPart& Part, const std::uint8_t* Stored);
  // The answer once no part is False; Null: one was NULL.
  TZDXStoredVerdict Verdict(bool Null) const;
  // Every part in turn; out of line, so that a record the first part turns away
  // costs Test no registers saved and restored.
  [[gnu::noinline]] TZDXStoredVerdict TestParts(const std::uint8_t* Stored) const;
  // The text parts, asked once the number parts have not turned the record away;
  // out of line, so that Test's loop over the numbers makes no call.
  [[gnu::noinline]] TZDXStoredVerdict TestTexts(const std::uint8_t* Stored, bool Null) const;

  std::array<TPart, Capacity> FParts{};
  std::int32_t FCount = 0;
  std::int32_t FNumbers = 0;  // the parts before the first skLike
  bool FComplete = false;
  const TZDXCursor* FCursor = nullptr;           // during Compile
  const TZDXStoredLayout* FLayout = nullptr;     // during Compile
  TZDXVariant FNull;  // a NULL of a column's type, for the tree's answer to one
};
