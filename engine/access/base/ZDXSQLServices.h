// What the access components use of the SQL engine, which stands above them: the
// query component's statement driver and the reserved words the SQL export quotes.
// The access components never name the SQL engine; the engine's start registers
// its services here.
//
// ZDXStartEngine is that start: the one registration point, and the one function
// declared below the SQL engine that the SQL engine's side defines
// (engine/start/ZDXEngineStart.cpp). The access components' start calls it once,
// before any session exists; it registers the expression services with the
// storage engine, the query factory of the provider support, the table copy of a
// database's rebuild (session/ZDXRebuildTableCopy.h) and the services below.
//
// Thread safety: registered once, by the sessions' start (the first use of
// ZDXSessions()), and never written again. That first use must not race with
// another thread's (session/ZDXSessions.h): a host starts the sessions before it
// starts threads. A reader that finds a service unset is itself that first use and
// starts them; every other reader runs after the start and reads without a lock.
#pragma once

#include <memory>
#include <string_view>

class IZDXQueryDriver;
class TZDXDataSet;

// A new statement driver for the query dataset Query (not owned; it must outlive
// the driver).
using TZDXQueryDriverFactory = std::unique_ptr<IZDXQueryDriver> (*)(TZDXDataSet* Query);
// True when Word is one of the SQL dialect's reserved words, its ASCII letters
// compared upper-cased.
using TZDXReservedWordTest = bool (*)(std::string_view Word);

struct TZDXSQLServices {
  TZDXQueryDriverFactory CreateQueryDriver = nullptr;
  TZDXReservedWordTest IsReservedWord = nullptr;
};

// Registers the services; they stay registered until the end of the process.
void ZDXSetSQLServices(const TZDXSQLServices& Services);
// The registered services; members are nullptr before the engine's start.
const TZDXSQLServices& ZDXSQLServices();

// The engine's start: registers every service a lower layer uses of a higher one.
// Idempotent.
void ZDXStartEngine();
