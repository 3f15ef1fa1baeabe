// Scopes that put a cursor's state back when they end, also when an exception
// leaves them: the dataset moves and points its cursor for a look-up (a bookmark
// check, a record number, a BLOB stream) and the cursor must not show it.
//
// Not thread-safe: a scope works on its dataset's cursor on its dataset's thread.
#pragma once

#include <cstdint>

#include "engine/storage/table/ZDXBaseCursor.h"

// Restores the cursor's position, and frees the saved one, when it goes.
class TZDXSavedPosition {
 public:
  explicit TZDXSavedPosition(TZDXCursor& Cursor)
      : FCursor(Cursor), FPosition(Cursor.SavePosition()) {}
  ~TZDXSavedPosition() {
    FCursor.RestorePosition(FPosition);
    FCursor.FreePosition(FPosition);
  }
  TZDXSavedPosition(const TZDXSavedPosition&) = delete;
  TZDXSavedPosition& operator=(const TZDXSavedPosition&) = delete;

 private:
  TZDXCursor& FCursor;
  void* FPosition;  // the cursor's, freed through it
};

// Puts the cursor's current record buffer back when it goes.
class TZDXSavedRecordBuffer {
 public:
  explicit TZDXSavedRecordBuffer(TZDXCursor& Cursor)
      : FCursor(Cursor), FBuffer(Cursor.CurrentRecordBuffer()) {}
  ~TZDXSavedRecordBuffer() { FCursor.SetCurrentRecordBuffer(FBuffer); }
  TZDXSavedRecordBuffer(const TZDXSavedRecordBuffer&) = delete;
  TZDXSavedRecordBuffer& operator=(const TZDXSavedRecordBuffer&) = delete;

 private:
  TZDXCursor& FCursor;
  std::uint8_t* FBuffer;  // not owned
};
