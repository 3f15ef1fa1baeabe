// The item's special members live here, where the expression type is complete.
#include "engine/sql/expr/ZDXSelectListItem.h"

#include "engine/sql/expr/ZDXExpr.h"

TZDXSelectListItem::TZDXSelectListItem() = default;
TZDXSelectListItem::~TZDXSelectListItem() = default;
TZDXSelectListItem::TZDXSelectListItem(TZDXSelectListItem&&) noexcept = default;
TZDXSelectListItem& TZDXSelectListItem::operator=(TZDXSelectListItem&&) noexcept = default;
