// A scan's conditions as a test on the bytes of a record where it is stored, run
// before any of it is converted: a record such a test turns away costs its reader
// neither the conversion nor a walk of the expression tree.
//
// A stored record (the disk record buffer) starts with the null bitmap of the
// memory record buffer, bit for bit (bit n of byte n div 8 set for a NULL field
// n); a field's bytes follow at its disk offset, and its memory bytes are those
// bytes with zeros behind them. The table that stores the records says where each
// field lies (TZDXStoredLayout); whoever compiles a test asks it, so that the test
// reads the stored record as the expression reads the converted one.
//
// The SQL engine compiles its expressions into such tests; the storage engine
// runs them. Thread safety: a test belongs to the expression that made it.
#pragma once

#include <cstdint>

// Where the bytes of a field lie in a stored record.
struct TZDXStoredField {
  std::int32_t Offset = 0;
  std::int32_t Size = 0;
};

// The places of a table's fields in its stored records, by the field numbers of
// the cursor whose expressions are compiled.
class TZDXStoredLayout {
 public:
  // False when the field is not stored as the cursor reads it in memory (another
  // layout, a field the table has not).
  virtual bool FieldPlace(std::int32_t FieldNo, TZDXStoredField& Place) const = 0;

 protected:
  ~TZDXStoredLayout() = default;
};

// What a stored test says of a record.
enum class TZDXStoredVerdict : std::uint8_t {
  Fails,      // the conditions turn the record away
  Passes,     // the conditions hold for it
  Undecided,  // the conditions must be evaluated on the converted record
};

// A test that gives exactly what the expression it was compiled from gives: it
// answers Fails or Passes only where evaluating the expression would have had no
// effect beyond its answer (no error raised, nothing counted), so that the record
// need not be evaluated at all.
class TZDXStoredRecordTest {
 public:
  // Stored: a whole stored record of the layout the test was compiled for.
  virtual TZDXStoredVerdict Test(const std::uint8_t* Stored) const = 0;

 protected:
  ~TZDXStoredRecordTest() = default;
};
