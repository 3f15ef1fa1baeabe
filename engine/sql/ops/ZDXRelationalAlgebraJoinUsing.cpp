// TZDXAOJoin: the using columns of a USING or natural join, and the names and
// the star that find them.
#include <algorithm>
#include <memory>
#include <utility>

#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/ops/ZDXRelationalAlgebraJoin.h"
#include "platform/rtl/Component.h"

namespace {

// A column node that reads link LinkNo of Join, bound to it by number: the name
// of a key would find the using column it stands for.
TZDXExprNodePtr KeyNode(TZDXAOJoin& Join, std::int32_t LinkNo) {
  auto node = std::make_unique<TZDXExprNodeField>(nullptr, Join.FieldLink(LinkNo).FieldName, "");
  node->LAO = &Join;
  node->FFieldNo = LinkNo;
  node->FFieldNameInAO = node->FFieldName;
  node->FFieldType = Join.GetFieldType(LinkNo);
  node->FBaseFieldType = AdvancedToBaseFieldType(node->FFieldType);
  node->FFieldSize = Join.GetFieldSize(LinkNo);
  node->FFieldPrecision = Join.GetFieldPrecision(LinkNo);
  return node;
}

}  // namespace

void TZDXAOJoin::MakeUsingColumns(bool Natural) {
  FKeysAreOneColumn = true;
  FUsingColumns.clear();
  std::vector<std::size_t> pairs(std::min(FFields1.size(), FFields2.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = i;
  if (Natural) {
    // The left input's star tells the order it shows its columns in (a derived
    // table's select list need not follow the order of its links).
    std::vector<std::int32_t> shown;
    TZDXAO::FieldExists("*", "", false, &shown, false, false);
    const auto at = [&](std::size_t Pair) {
      return std::find(shown.begin(), shown.end(), FFields1[Pair]) - shown.begin();
    };
    std::stable_sort(pairs.begin(), pairs.end(), [&](std::size_t A, std::size_t B) { return at(A) < at(B); });
  }
  for (const std::size_t i : pairs) {
    const std::int32_t left = FFields1[i];
    const std::int32_t right = FFields2[i];
    // The name the left input shows its key under (its link here may have
    // taken another, beside a column of that name before it).
    const std::int32_t leftNo = FFieldLinks[static_cast<std::size_t>(left)].FieldNo;
    const std::string* derived = LeftAO()->DerivedColumnName(leftNo);
    const std::string name = derived != nullptr ? *derived : LeftAO()->FieldLink(leftNo).FieldName;
    std::int32_t column = left;
    if (FJoinType == ajtRightOuter) {
      column = right;
    } else if (FJoinType == ajtFullOuter) {
      std::vector<TZDXExprNodePtr> keys;
      keys.push_back(KeyNode(*this, left));
      keys.push_back(KeyNode(*this, right));
      auto coalesce = std::make_unique<TZDXSQLExpression>(TZDXExprNodeCase::CreateCoalesce(std::move(keys)));
      TZDXFieldLink& l = FFieldLinks.emplace_back();
      l.FieldName = name;
      l.FieldType = coalesce->GetDataType();
      l.FieldSize = coalesce->GetDataSize();
      l.FieldPrecision = coalesce->GetPrecision();
      l.AO = this;
      l.IsExpression = true;
      // Computed only once a name or a star asks for it.
      l.IsHidden = true;
      l.Expr = std::move(coalesce);
      FExpressionsExists = true;
      column = FieldCount() - 1;
    }
    // The using column is known by the pair's name; a link that had it takes
    // another.
    FFieldLinks[static_cast<std::size_t>(column)].FieldName = name;
    for (std::int32_t j = 0; j < FieldCount(); ++j)
      if (j != column && rtl::SameText(FFieldLinks[static_cast<std::size_t>(j)].FieldName, name))
        MakeNameUnique(j, FieldCount());
    // A qualified star shows each key under the pair's name, whatever name it
    // took among the links.
    for (const std::int32_t key : {left, right}) {
      TZDXFieldLink& l = FFieldLinks[static_cast<std::size_t>(key)];
      if (l.DisplayName.empty()) l.DisplayName = name;
    }
    FUsingColumns.push_back({column, left, right, AsciiUpperCase(name)});
  }
}

std::int32_t TZDXAOJoin::FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                     std::vector<std::int32_t>* FieldNumbers, bool UnhideChildrenOnly,
                                     bool ScanOnlyVisibleFields) {
  const bool star = FieldName == "*";
  // A qualified name finds an input's own column; a join whose output columns
  // are set (a derived table's root) shows them as they are set. A logged lookup
  // comes through here again once its log is taken away.
  if (FUsingColumns.empty() || !TableName.empty() || ColumnProbeLog() != nullptr ||
      (FHasSetResultFields && (star || FAskedFromOutside)))
    return TZDXAO::FieldExists(FieldName, TableName, Unhide, FieldNumbers, UnhideChildrenOnly,
                               ScanOnlyVisibleFields);
  std::vector<std::int32_t> found;
  TZDXAO::FieldExists(FieldName, TableName, Unhide, &found, UnhideChildrenOnly, ScanOnlyVisibleFields);
  const auto pairOf = [this](std::int32_t LinkNo) -> const TUsingColumn* {
    for (const TUsingColumn& u : FUsingColumns)
      if (LinkNo == u.Link || LinkNo == u.Left || LinkNo == u.Right) return &u;
    return nullptr;
  };
  std::vector<std::int32_t> shown;
  shown.reserve(found.size() + FUsingColumns.size());
  const auto show = [&](std::int32_t LinkNo) {
    if (std::find(shown.begin(), shown.end(), LinkNo) != shown.end()) return;
    shown.push_back(LinkNo);
    if (Unhide && !UnhideChildrenOnly) FFieldLinks[static_cast<std::size_t>(LinkNo)].IsHidden = false;
  };
  if (star) {
    for (const TUsingColumn& u : FUsingColumns) show(u.Link);
    for (const std::int32_t n : found)
      if (pairOf(n) == nullptr) show(n);
  } else {
    // The keys of a pair found by its name are its using column (a name such as
    // the one a key was renamed to stays that key's).
    const std::string name = AsciiUpperCase(FieldName);
    for (const std::int32_t n : found) {
      const TUsingColumn* u = pairOf(n);
      show(u != nullptr && u->Name == name ? u->Link : n);
    }
  }
  if (FieldNumbers != nullptr) FieldNumbers->insert(FieldNumbers->end(), shown.begin(), shown.end());
  return static_cast<std::int32_t>(shown.size());
}
