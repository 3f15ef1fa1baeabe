/*
 * Stores the chosen index, condition and filter part numbers together with what they were chosen
 * for, and parks the previous cursor's pair of plan conditions so that the next plan can reuse
 * them.
 */
#include "engine/storage/table/ZDXKeptScanPlan.h"

#include "engine/storage/table/ZDXBaseEngineScanConditions.h"

TZDXKeptScanPlan::TZDXKeptScanPlan() = default;

TZDXKeptScanPlan::~TZDXKeptScanPlan() = default;

void TZDXKeptScanPlan::Keep(const TZDXScanPlanMadeFor& For, std::int32_t IndexID,
                            TZDXSearchCondition Condition, std::vector<std::int32_t>& Parts) {
  FMadeFor = For;
  FIndexID = IndexID;
  FCondition = Condition;
  // The swap takes the caller's part numbers without a copy and hands back the parts kept before.
  FParts.swap(Parts);
  FValid = true;
}

void TZDXKeptScanPlan::KeepSpare(TZDXScanSearchConditionArray& Conditions) noexcept {
  // A spare that still holds conditions is left as it is, and only a pair of conditions is parked.
  if ((FSpare != nullptr && FSpare->Count() != 0) || Conditions.Count() != 2) return;
  const TZDXScanSearchCondition& start = *Conditions.Item(0);
  const TZDXScanSearchCondition& whole = *Conditions.Item(1);
  // The expression item is taken as AddExpression makes it: only its expression is
  // set again.
  if (!start.IsIndexCondition() || start.ExternalKeyRecordBuffer() || whole.IsIndexCondition() ||
      whole.KeyRecordBuffer != nullptr || whole.IndexID != -1 || whole.CreatedFromExpression ||
      whole.Condition != scNone || whole.KeyFieldCount != 0 || whole.PartialCompare ||
      whole.KeyDecidesPart || whole.NullKeysDecided || whole.RefusesNullKeys ||
      whole.ExternalKeyRecordBuffer() || !whole.KeyParts.empty())
    return;
  if (FSpare == nullptr) {
    // When this allocation fails, the conditions simply stay with the caller, and nothing throws.
    FSpare.reset(new (std::nothrow) TZDXScanSearchConditionArray);
    if (FSpare == nullptr) return;
  }
  // The spare is empty here, so Conditions is left empty after the swap.
  FSpare->Swap(Conditions);
}

void TZDXKeptScanPlan::TakeSpare(TZDXScanSearchConditionArray& Conditions) noexcept {
  // With no spare, Conditions is left untouched.
  if (FSpare != nullptr) Conditions.Swap(*FSpare);
}
