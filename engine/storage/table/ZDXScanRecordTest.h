// TZDXScanRecordTest: what a full scan tests its records with before it converts
// them whole - the runs of the fields its conditions read and the conditions'
// stored tests in their order - together with what it was made from, so that a
// cursor's kept plan makes it once for all the scans it serves instead of at
// every one (a scan that stops at each match starts once per match).
//
// It stands while every condition's expression is the one it was made from at the
// same revision (see TZDXExpression::Revision), the table's field definitions are
// those it was made with, and the fields read still lie in the table's memory
// records where the cursor has them. The stored tests are the expressions' own
// (owned by them): an expression at the same revision compiles the same test for
// the same cursor, so another scan compiling it meanwhile leaves the test as it was
// (compiled for another cursor it decides nothing, which is never wrong).
//
// A plain value of fixed size: making it again allocates nothing.
// Thread safety: one thread at a time, as the cursor that keeps it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/table/ZDXRecordFieldRuns.h"
#include "engine/storage/values/ZDXExpressionServices.h"
#include "engine/storage/values/ZDXStoredRecordTest.h"

class TZDXScanRecordTest final : public TZDXStoredRecordTest {
 public:
  // Stored tests asked in turn; the conditions a test is kept for.
  static constexpr std::int32_t Capacity = 4;
  static constexpr std::int32_t SourceCapacity = 8;

  // Made from nothing yet: holds for no scan.
  void Clear() {
    FKept = false;
    FSourceCount = 0;
    FCount = 0;
    Complete = true;
    HaveRuns = false;
  }

  // The conditions' first stored tests in their order: the first that does not
  // pass gives the answer, as the first condition that does not hold ends their
  // evaluation.
  void Add(const TZDXStoredRecordTest* Test) { FTests[static_cast<std::size_t>(FCount++)] = Test; }
  std::int32_t Count() const { return FCount; }
  const TZDXStoredRecordTest* First() const { return FTests[0]; }
  TZDXStoredVerdict Test(const std::uint8_t* Stored) const override {
    for (std::int32_t i = 0; i < FCount; ++i) {
      const TZDXStoredVerdict v = FTests[static_cast<std::size_t>(i)]->Test(Stored);
      if (v != TZDXStoredVerdict::Passes) return v;
    }
    return Complete ? TZDXStoredVerdict::Passes : TZDXStoredVerdict::Undecided;
  }

  // Notes a condition the test is made from (its expression, nullptr for none);
  // False when there are more than can be noted, and the test is then not kept.
  bool AddSource(const TZDXExpression* Expression, bool IndexCondition) {
    if (FSourceCount == SourceCapacity) return false;
    FSources[static_cast<std::size_t>(FSourceCount++)] = {
        Expression, Expression != nullptr ? Expression->Revision() : 0, IndexCondition};
    return true;
  }
  // The test was made whole from the sources noted; it may be kept.
  void Keep(std::uint64_t FieldDefsVersion, std::int32_t IndexID) {
    FFieldDefsVersion = FieldDefsVersion;
    FIndexID = IndexID;
    FKept = true;
  }
  // Kept, made with these field definitions for a scan along this index (-1: in
  // physical order) from this many conditions.
  bool KeptFor(std::uint64_t FieldDefsVersion, std::int32_t IndexID, std::int32_t Conditions) const {
    return FKept && FFieldDefsVersion == FieldDefsVersion && FIndexID == IndexID &&
           FSourceCount == Conditions;
  }
  // Condition I is the one noted: the same expression, still at the same revision.
  bool SameSource(std::int32_t I, const TZDXExpression* Expression, bool IndexCondition) const {
    const TSource& s = FSources[static_cast<std::size_t>(I)];
    return Expression == s.Expression && IndexCondition == s.IndexCondition &&
           (Expression == nullptr || Expression->Revision() == s.Revision);
  }

  // Every condition has its stored test here.
  bool Complete = true;
  // The conditions read only Fields, converted by Runs; without them each record is
  // converted whole and no stored test is asked.
  bool HaveRuns = false;
  TZDXRecordFieldRuns Runs;
  TZDXFieldsRead Fields;
  // The places in the cursor's memory records of Fields, as the test was made for.
  struct TPlace {
    std::int32_t Offset;
    std::int32_t Size;
  };
  // Only the first Fields.Count are ever read (the arrays here are left unset
  // beyond their counts: every cursor keeps a test, most never use it).
  std::array<TPlace, TZDXFieldsRead::Capacity> CursorPlaces;
  // Tests made so far (made again after a Clear too).
  std::uint32_t Makes = 0;

 private:
  struct TSource {
    const TZDXExpression* Expression;
    std::uint64_t Revision;
    bool IndexCondition;
  };
  std::array<const TZDXStoredRecordTest*, Capacity> FTests;
  std::int32_t FCount = 0;
  std::array<TSource, SourceCapacity> FSources;
  std::int32_t FSourceCount = 0;
  std::uint64_t FFieldDefsVersion = 0;
  std::int32_t FIndexID = -1;
  bool FKept = false;
};
