/*
 * Keeps the table copier registered at start-up and hands it to rebuilds.
 */
#include "engine/access/session/ZDXRebuildTableCopy.h"

namespace {

TZDXRebuildTableCopier registered = nullptr;

}  // namespace

void ZDXSetRebuildTableCopier(TZDXRebuildTableCopier Copier) { registered = Copier; }

TZDXRebuildTableCopier ZDXRebuildTableCopier() { return registered; }
