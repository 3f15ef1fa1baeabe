// The SQL engine's expression services for the storage engine: expressions are
// TZDXSQLExpression objects, and a column's stored default is an expression when
// it parses as exactly one value expression that is not a column and whose value
// prints differently from the stored text ('abc' in quotes, NOW, 1+1; not 5).
//
// ZDXStartExpressionServices registers them; the engine's start does so
// (ZDXEngineStart.cpp) before any session exists, so every table opened through them sees expression
// defaults and can filter. Programs that use the storage engine directly (tests,
// benchmarks) call it themselves.
//
// Thread safety: registration is idempotent and safe from any thread; the services
// object holds no state.
#pragma once

#include <memory>

#include "engine/storage/values/ZDXExpressionServices.h"

class TZDXSQLExpressionServices final : public TZDXExpressionServices {
 public:
  std::unique_ptr<TZDXExpression> CreateExpression() override;
  bool DefaultValueIsExpression(const TZDXVariant& Value) override;
};

// Registers the process's one TZDXSQLExpressionServices, which lives until the end.
void ZDXStartExpressionServices();
