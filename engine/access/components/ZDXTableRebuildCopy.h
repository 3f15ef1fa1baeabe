// The table component's copy of one table into a rebuilt database, registered
// with the database component by the engine's start (ZDXRebuildTableCopy.h).
#pragma once

#include <string>

#include "engine/access/session/ZDXRebuildTableCopy.h"

void ZDXCopyTableForRebuild(const TZDXRebuildTableCopy& Copy, std::string& Log, bool& Continue);
