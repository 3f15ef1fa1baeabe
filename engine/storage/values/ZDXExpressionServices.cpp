/*
 * Keeps the process-wide pointer to the registered expression services and forwards creation and
 * default-value checks to it, answering nullptr or False when none is registered. Revision numbers
 * come from one shared atomic counter.
 */
#include "engine/storage/values/ZDXExpressionServices.h"

#include <atomic>

namespace {

std::atomic<TZDXExpressionServices*> g_services{nullptr};

}  // namespace

std::uint64_t TZDXExpression::NextRevision() {
  static std::atomic<std::uint64_t> revisions{0};
  // Starts at 1, so zero is never handed out. Each call gets a distinct value.
  return revisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SetExpressionServices(TZDXExpressionServices* Services) {
  g_services.store(Services, std::memory_order_release);
}

TZDXExpressionServices* GetExpressionServices() {
  return g_services.load(std::memory_order_acquire);
}

std::unique_ptr<TZDXExpression> CreateExpression() {
  TZDXExpressionServices* services = GetExpressionServices();
  return services ? services->CreateExpression() : nullptr;
}

bool DefaultValueIsExpression(const TZDXVariant& Value) {
  TZDXExpressionServices* services = GetExpressionServices();
  if (!services) return false;
  // Catches everything so that this function never raises, whatever the services throw.
  try {
    return services->DefaultValueIsExpression(Value);
  } catch (...) {
    return false;
  }
}
