/*
 * Holds the registered services in a function-local static, made on first use and replaced whole
 * by each registration.
 */
#include "engine/access/base/ZDXSQLServices.h"

namespace {

TZDXSQLServices& Registered() {
  static TZDXSQLServices services;
  return services;
}

}  // namespace

void ZDXSetSQLServices(const TZDXSQLServices& Services) { Registered() = Services; }

const TZDXSQLServices& ZDXSQLServices() { return Registered(); }
