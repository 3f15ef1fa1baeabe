// TZDXKeptScanPlan: what a kept statement's leaf keeps of its scan plan from one
// run to the next. Each run opens the leaf's table with a new cursor and a filter
// expression built anew, so the plan its cursor keeps (TZDXScanPlanCache) dies at
// every close. What the plan was chosen from outlives the run only where no key
// value had a say in the choice: a unique key's equality, drawn from the filter
// alone, starts the scan whatever the key is. That is kept here as the index and
// the numbers of the filter's parts that gave the key, and the next cursor draws
// the key from those parts again instead of trying every part on every index.
//
// The choice stands only for the very definitions it was made from: the field
// and index definitions' versions. Each is drawn once in the process; it moves at
// every change this process makes and at every load, and every new set of
// managers starts with a new one. An open takes the managers of the table's last
// close back (their versions with them) only while the committed definitions are
// those they hold: when the definition bytes it reads under its open lock equal
// those they were loaded from, or, without reading them, when this process holds
// the file alone (a single-user connection) and has thrown away no change since,
// or when no commit of any process has ended since they were loaded (the file's
// commit counter, taken as final for that load, unchanged once the open lock is
// granted). Any other open makes new managers. So another process's change of the
// definitions (an index, a column, its name, the table made anew) has the next
// run plan anew.
//
// The versions say nothing of the run's values: drawing the key again asks each
// part anew whether it gives that key on that index with the value it holds now
// (a NULL, a text longer than the column, a number the column cannot hold
// exactly give none), and only then is the part left to the index. That question
// is what makes a kept plan right for new values; it also makes a plan kept too
// long at worst a slower one, never one that answers wrongly.
//
// Thread safety: none; used by the one run of its statement at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZDXSearchCondition.h"

class TZDXScanSearchConditionArray;

// Everything besides the filter's parts a kept plan's choice depended on.
struct TZDXScanPlanMadeFor {
  const void* Table = nullptr;
  std::uint64_t FieldDefsVersion = 0;
  std::uint64_t IndexDefsVersion = 0;
  std::int32_t SessionID = 0;
  // The cursor's order.
  std::int32_t OrderIndexID = -1;
  bool GoForward = true;
  bool operator==(const TZDXScanPlanMadeFor&) const = default;
};

class TZDXKeptScanPlan {
 public:
  TZDXKeptScanPlan();
  ~TZDXKeptScanPlan();
  TZDXKeptScanPlan(const TZDXKeptScanPlan&) = delete;
  TZDXKeptScanPlan& operator=(const TZDXKeptScanPlan&) = delete;

  bool Holds(const TZDXScanPlanMadeFor& For) const { return FValid && FMadeFor == For; }
  void Keep(const TZDXScanPlanMadeFor& For, std::int32_t IndexID, TZDXSearchCondition Condition,
            std::vector<std::int32_t>& Parts);
  void Forget() { FValid = false; }

  std::int32_t IndexID() const { return FIndexID; }
  TZDXSearchCondition Condition() const { return FCondition; }
  const std::vector<std::int32_t>& Parts() const { return FParts; }
  // Plans drawn again from a kept one, in all.
  std::uint32_t Redrawn() const { return FRedrawn; }
  void CountRedrawn() { ++FRedrawn; }

  // The conditions of the last cursor's plan, when they have the shape a plan drawn
  // from this one has (an index condition with a key buffer of its own, then an
  // expression), for the next to fill instead of allocating its own; what they
  // point at is never read before they are filled again.
  void KeepSpare(TZDXScanSearchConditionArray& Conditions) noexcept;
  // Conditions (empty) takes the spare ones, if any.
  void TakeSpare(TZDXScanSearchConditionArray& Conditions) noexcept;

 private:
  bool FValid = false;
  TZDXScanPlanMadeFor FMadeFor;
  std::int32_t FIndexID = -1;
  TZDXSearchCondition FCondition = scNone;
  std::vector<std::int32_t> FParts;
  std::unique_ptr<TZDXScanSearchConditionArray> FSpare;
  std::uint32_t FRedrawn = 0;
};
