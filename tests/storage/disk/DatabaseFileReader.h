// Reads a whole database file the way a user would: opens it single-user, opens
// every listed table through a local cursor, reads every record with its BLOB
// values, then walks the page accounting. The damaged-file mutation test, the
// corpus replay and the libFuzzer target over database files share it: for any
// file it must end with data or an EZDXException, never a crash, a hang or another
// kind of error.
//
// Thread safety: one call at a time (it installs the fake expression services).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/disk/ZDXDiskEngineConsistency.h"
#include "engine/storage/disk/ZDXDiskEngineDatabase.h"
#include "engine/storage/local/ZDXLocalSession.h"
#include "tests/storage/local/LocalCursorSupport.h"
#include "tests/storage/values/FakeExpression.h"

namespace databasefile {

// What one read came to: records and BLOB bytes read, and whether (and where) an
// engine error ended a part of it.
struct TReadResult {
  std::int64_t Records = 0;
  std::int64_t BlobBytes = 0;
  std::int32_t Errors = 0;
};

// Reads the file at Path (see above); every EZDXException is counted and the read
// goes on with the next part. Other exceptions propagate.
inline TReadResult ReadDatabaseFile(const std::string& Path) {
  fake::ScopedServices services;
  TReadResult result;
  lc::Session s;
  s.SetDatabaseName("damaged");
  s.SetDatabaseFileName(Path);
  s.SetSessionName("damaged-reader");
  s.SetMultiUser(false);
  try {
    s.SetConnected(true);
  } catch (const EZDXException&) {
    ++result.Errors;
    return result;
  }
  std::vector<std::string> tables;
  try {
    s.GetTablesList(tables);
  } catch (const EZDXException&) {
    ++result.Errors;
  }
  for (const std::string& name : tables) {
    try {
      lc::Cursor c(s, name);
      c.Open();
      c->InternalFirst();
      while (c->GetRecordBuffer(grmNext) == grrOK) {
        ++result.Records;
        for (std::int32_t f = 0; f < c->FieldDefs().Count(); ++f) {
          if (!IsBlobBaseFieldType(c->FieldDefs().GetDef(f)->BaseFieldType())) continue;
          try {
            if (auto blob = c.Blob(f)) result.BlobBytes += static_cast<std::int64_t>(blob->size());
          } catch (const EZDXException&) {
            ++result.Errors;
          }
        }
      }
    } catch (const EZDXException&) {
      ++result.Errors;
    }
  }
  try {
    if (auto* disk = dynamic_cast<TZDXDiskDatabaseData*>(s.DatabaseData()))
      if (!CheckPageAccounting(*disk).Sound()) ++result.Errors;
  } catch (const EZDXException&) {
    ++result.Errors;
  }
  try {
    s.SetConnected(false);
  } catch (const EZDXException&) {
    ++result.Errors;
  }
  return result;
}

}  // namespace databasefile
